// Reading a long program's body in parts, in parallel. Every part reads its
// lines as quick_line would, into storage of its own (the entries, the
// instructions' words, the position keys, the places of those that wait
// for the label table, the labels), and looks for carriage returns in
// passing: the body holding one goes the general way as a whole.
// A part stops at the first line the quick lane leaves (anything the
// general path or the host must see), so nothing it did can depend on what
// came before it except the address and entry count it starts at, which
// are added when the parts are taken in order. Taking stops at the first
// part that stopped early; reading then goes on line by line from there,
// and the parts after it are dropped.
#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

#include "assembler/assembly/native_encoding.hpp"
#include "assembler/assembly/program_assembler.hpp"
#include "assembler/core/ascii_text.hpp"
#include "assembler/core/kept_memory.hpp"
#include "assembler/core/ticks.hpp"

namespace orrery::assembly {

// Where a part taken in parallel goes in the program's arrays. Kept apart
// from the part: the caller writes these, and writing into lines the
// part's thread wrote last waits for each line to come over.
struct ProgramAssembler::Placement {
    std::size_t base_entry = 0;
    std::int64_t base_address = 0;
    std::size_t base_offset = 0;    // in the machine code
    std::size_t base_reserved = 0;  // in reserved_
    std::size_t positions_taken = 0;
};

// What the parts placed in parallel share.
struct ProgramAssembler::Placing {
    explicit Placing(const LabelTable& labels) : table(labels) {}
    std::vector<Placement> placements;  // by part
    std::size_t first_entry = 0;
    std::size_t labels_written = 0;  // the first parts whose labels are in the table already
    std::size_t first_reserved = 0, end_reserved = 0;  // the parts' places in reserved_
    std::int64_t* positions = nullptr;  // the first part's first position key
    std::uint8_t* code = nullptr;       // the program's machine code
    const LabelTable& table;
    bool labels_once = false;  // no label is written twice (PartLabels)
};

// A section label a part read.
struct PartLabel {
    std::string key;       // lower-cased
    std::size_t hash;      // LabelTable::label_hash
    std::size_t position;  // the position key written just before it
    std::int64_t words;
};

// A part's arrays, kept from one program to the next for the part of the
// same number, which as a rule the same thread reads: its memory is then
// warm in that processor's cache, and nothing is allocated. Taken and
// given back by the threads that read and place the part, never by the
// caller, whose reading them would wait for each line to come over.
struct alignas(64) ProgramAssembler::PartMemory {
    asmcore::UnfilledVector<Entry> entry_list;
    asmcore::UnfilledVector<std::int64_t> positions;
    asmcore::UnfilledVector<std::uint8_t> code;
    std::vector<Reserved> reserved;
    std::vector<PartLabel> labels;
    std::vector<std::uint32_t> label_index;
};

namespace {

// Beyond this many bytes a part's array goes back to the C library rather
// than wait for the next program: a long program's parts are given back as
// soon as they are placed.
constexpr std::size_t kKeptPartBytes = std::size_t{256} << 10;

// to[i] = from[i] + base for the `count` keys of a part placed: the arrays
// are apart, which the compiler is told, so that it adds several at once.
void add_to_each(std::int64_t* __restrict to, const std::int64_t* __restrict from, std::size_t count, std::int64_t base) {
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i] + base;
}

// `from` emptied into `into`, which is empty.
template <class Vector>
void keep_or_release(Vector& from, Vector& into) {
    asmcore::empty_keeping_room(from, kKeptPartBytes);
    from.swap(into);
}

}  // namespace

ProgramAssembler::ProgramAssembler(HostLines* host)
    : host_(host), set_(isa::InstructionSet::builtin()), parts_(parts_for(asmcore::WorkerPool::shared().threads())) {}

ProgramAssembler::~ProgramAssembler() = default;

// Aligned to a cache line: parts read on different threads never share one.
struct alignas(64) ProgramAssembler::Part {
    Part(const char* from, const char* to, PartMemory* kept) : begin(from), end(to), memory(kept) {}

    const char* begin;
    const char* end;  // just past a line feed: the part holds whole lines

    // What reading it gave, every count and address from the part's start.
    const char* stop = nullptr;    // the first line it left, or null
    bool carriage_return = false;  // it holds one: nothing was read
    std::int64_t lines = 0;        // lines read
    std::int64_t words = 0;        // the address it ends at
    std::size_t entries = 0;
    std::int64_t read_ticks = 0;   // how long reading it took
    asmcore::UnfilledVector<Entry> entry_list;  // `entries` of them used
    asmcore::UnfilledVector<std::int64_t> positions;  // position keys: `entries` of them or one more
    asmcore::UnfilledVector<std::uint8_t> code;  // code_size bytes used
    std::size_t code_size = 0;
    std::vector<Reserved> reserved;  // entries and offsets in the part's own lists
    std::size_t unfilled = 0;        // of those, once placed: how many it could not fill
    using Label = PartLabel;
    std::vector<Label> labels;
    // Its labels by key, open addressing over 1 + an index into labels (0:
    // free); a power of two in size, at most half full.
    std::vector<std::uint32_t> label_index;
    PartMemory* memory;  // where its arrays come from and go back to, or null

    // Its arrays, from the last program's part of its number.
    void take_memory() noexcept {
        if (!memory) return;
        entry_list.swap(memory->entry_list);
        positions.swap(memory->positions);
        code.swap(memory->code);
        reserved.swap(memory->reserved);
        labels.swap(memory->labels);
        label_index.swap(memory->label_index);
    }
    // Its arrays back for the next program, once it is placed.
    void give_memory_back() noexcept {
        if (!memory) return release();
        keep_or_release(entry_list, memory->entry_list);
        keep_or_release(positions, memory->positions);
        keep_or_release(code, memory->code);
        keep_or_release(reserved, memory->reserved);
        keep_or_release(labels, memory->labels);
        keep_or_release(label_index, memory->label_index);
    }

    // Room for more entries (and a position key past the last of them) or
    // for `code_bytes` more bytes of code; past the loop's fast path.
    [[gnu::noinline]] void make_room(std::size_t code_bytes) {
        if (entries == entry_list.size()) {
            entry_list.resize(2 * entry_list.size() + 16);
            positions.resize(entry_list.size() + 1);
        }
        if (code_size + code_bytes > code.size()) code.resize(2 * code.size() + code_bytes);
    }
    void release() {
        decltype(entry_list)().swap(entry_list);
        decltype(positions)().swap(positions);
        decltype(code)().swap(code);
        decltype(reserved)().swap(reserved);
        decltype(labels)().swap(labels);
        decltype(label_index)().swap(label_index);
    }
    void forget() {
        stop = begin;
        lines = words = 0;
        entries = 0;
        positions.clear();
        code_size = 0;
        reserved.clear();
        labels.clear();
        label_index.clear();
    }

    // Indexes its labels, once read; a label written again in the part is
    // found at its last write.
    void index_labels() {
        label_index.clear();
        if (labels.empty()) return;
        std::size_t size = 16;
        while (size < 2 * labels.size()) size *= 2;
        label_index.resize(size);
        const std::size_t mask = size - 1;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            std::size_t at = labels[i].hash & mask;
            while (label_index[at] && labels[label_index[at] - 1].key != labels[i].key) at = (at + 1) & mask;
            label_index[at] = static_cast<std::uint32_t>(i + 1);
        }
    }
    const Label* find_label(std::string_view key, std::size_t hash) const {
        if (label_index.empty()) return nullptr;
        const std::size_t mask = label_index.size() - 1;
        for (std::size_t at = hash & mask; label_index[at]; at = (at + 1) & mask)
            if (const Label& label = labels[label_index[at] - 1]; label.key == key) return &label;
        return nullptr;
    }
};

// The section labels a placed part's jumps are filled from. While no label
// is written twice, one that the part wrote itself is where the part put it,
// and finding it among the part's own labels reads memory in this
// processor's cache, rather than a slot of the table the caller has just
// written; any other is the table's.
class ProgramAssembler::PartLabels final : public LabelLookup {
public:
    PartLabels(const Part& part, std::int64_t base_address, const LabelTable& table, bool own)
        : part_(part), base_address_(base_address), table_(table), own_(own) {}
    Result find(std::string_view key) const override {
        if (!key.empty() && key[0] == '$') return {Status::missing, 0};  // position keys are placed later
        const std::size_t hash = LabelTable::label_hash(key);
        if (own_)
            if (const Part::Label* label = part_.find_label(key, hash)) return {Status::found, base_address_ + label->words};
        return table_.find_label(key, hash);
    }

private:
    const Part& part_;
    std::int64_t base_address_;
    const LabelTable& table_;
    bool own_;
};

void ProgramAssembler::note_carriage_returns(std::string_view text) {
    if (!std::memchr(text.data(), '\r', text.size())) return;
    has_carriage_returns_ = true;
    quick_lane_ = false;
}

const char* ProgramAssembler::read_in_parts(std::string_view body, std::int64_t& line, asmcore::MachineCode& out) {
    const char* begin = body.data();
    const char* body_end = begin + body.size();
    // The text after the last line feed is a line for the general loop.
    const char* last = body_end;
    while (last > begin && last[-1] != '\n') --last;
    const auto length = static_cast<std::size_t>(last - begin);
    std::size_t count = parts_;
    if (part_length_ > 0) count = std::min(count, length / part_length_);
    if (count < 2) {
        note_carriage_returns(body);
        return begin;
    }

    // Cut at the line feed at or after each part's share of the text, the
    // shares weighed by how the parts of the programs before went (PartPaces).
    double ends[PartPaces::kKnown];
    const bool paced = count <= PartPaces::kKnown;
    if (paced) paces_.cut(count, ends);
    while (keeps_part_memory_ && part_memory_.size() < count) part_memory_.push_back(std::make_unique<PartMemory>());
    std::vector<Part> parts;
    parts.reserve(count);
    for (const char* from = begin; from < last;) {
        const char* to = last;
        const std::size_t share = paced ? static_cast<std::size_t>(ends[parts.size()] * static_cast<double>(length))
                                        : length / count * (parts.size() + 1);
        const char* target = begin + std::min(share, length);
        if (parts.size() + 1 < count && target < last) {
            auto feed = static_cast<const char*>(std::memchr(std::max(from, target), '\n',
                                                              static_cast<std::size_t>(last - std::max(from, target))));
            if (feed) to = feed + 1;
        }
        parts.emplace_back(from, to, keeps_part_memory_ ? part_memory_[parts.size()].get() : nullptr);
        from = to;
    }

    // The parts are read, then (on this thread) taken up to the first one
    // that stopped, then placed: all in one piece of the pool's work.
    const std::thread::id caller = std::this_thread::get_id();
    auto read = [&](std::size_t k) noexcept {
        const std::int64_t start = asmcore::ticks();
        read_part(parts[k], body_end);
        parts[k].read_ticks = asmcore::ticks() - start;
        // The caller reads the first part and then, as a rule, waits for
        // the others: meanwhile it makes room in the label table, in its
        // own cache, for as many labels as the first part's share suggests.
        if (k == 0 && std::this_thread::get_id() == caller) make_room_for_labels(parts[0], length);
    };
    bool carriage_return = false;
    const char* resume = last;
    Placing placing(labels_);
    std::exception_ptr failure;  // out of memory on this thread, rethrown once the threads are done
    // The parts are taken as they come in, in order, up to the first one
    // that stopped (that one included); the caller writes the labels of
    // those it took while it waits for the rest, unless the table's keys
    // are not written in order from the parts' first entry (then they are
    // taken one by one, see prepare_places). A carriage return found after
    // all takes them back.
    const LabelTable::LabelMark mark = labels_.label_mark();
    const bool labels_early = labels_.positions_from(entry_count_);
    std::size_t taken = 0;
    bool taking = true;
    std::int64_t labels_address = address_;
    std::size_t labels_entry = entry_count_;
    auto each_done = [&](std::size_t k) noexcept {
        const Part& part = parts[k];
        if (!part.stop) paces_.note(k, static_cast<std::size_t>(part.end - part.begin), part.read_ticks);
        if (!taking) return;
        taking = !part.carriage_return && !part.stop;
        if (part.carriage_return) return;
        ++taken;
        if (!labels_early) return;
        try {
            // One part's labels a program are timed: the caller's pace
            // changes little from part to part.
            const bool timed = k == parts.size() / 2;
            const std::int64_t start = timed ? asmcore::ticks() : 0;
            write_labels(part, labels_address, labels_entry);
            if (timed) paces_.note_labels(static_cast<std::size_t>(part.end - part.begin), asmcore::ticks() - start);
        } catch (...) {
            failure = std::current_exception();
            taking = false;
            return;
        }
        labels_address += part.words;
        labels_entry += part.entries;
    };
    auto take = [&]() noexcept -> std::size_t {
        if (failure) return 0;
        try {
            // A carriage return anywhere sends the whole body the general way.
            carriage_return = std::memchr(last, '\r', static_cast<std::size_t>(body_end - last)) != nullptr;
            for (const Part& part : parts) carriage_return |= part.carriage_return;
            if (carriage_return) {
                if (labels_early) labels_.forget_labels_since(mark);
                return 0;
            }
            placing.labels_written = labels_early ? taken : 0;
            std::size_t labels = 0;
            for (std::size_t k = placing.labels_written; k < taken; ++k) labels += parts[k].labels.size();
            labels_.reserve_labels(labels);
            for (std::size_t k = 0; k < taken; ++k) line += parts[k].lines;
            if (const char* stop = parts[taken - 1].stop) resume = stop;
            return prepare_places(parts, taken, out, placing);
        } catch (...) {
            failure = std::current_exception();
            return 0;
        }
    };
    std::size_t placed = 0;
    auto place = [&](std::size_t k) noexcept { place_part(parts[k], placing.placements[k], placing); };
    auto take_then_count = [&]() noexcept { return placed = take(); };
    asmcore::WorkerPool::shared().run_in_two_steps(parts.size(), read, each_done, take_then_count, place);
    if (failure) std::rethrow_exception(failure);
    if (carriage_return) {
        has_carriage_returns_ = true;
        quick_lane_ = false;
        return begin;
    }
    // Encoding the rest skips the parts' places when every one is filled.
    bool all_filled = placed > 0;
    for (std::size_t k = 0; k < placed; ++k) all_filled &= parts[k].unfilled == 0;
    if (all_filled) {
        filled_from_ = placing.first_reserved;
        filled_to_ = placing.end_reserved;
    }
    return resume;
}

// A label's writes follow the position key written just before it.
void ProgramAssembler::write_labels(const Part& part, std::int64_t base_address, std::size_t base_entry) {
    for (const Part::Label& label : part.labels)
        labels_.write_label(std::string(label.key), label.hash, base_address + label.words,
                            static_cast<std::int64_t>(base_entry + label.position + 1));
}

void ProgramAssembler::make_room_for_labels(const Part& first, std::size_t length) noexcept {
    const auto read = static_cast<std::size_t>(first.end - first.begin);
    if (first.stop || read == 0) return;
    const std::size_t expected = first.labels.size() * (length / read + 1);
    try {
        labels_.reserve_labels(expected + expected / 4 + 8);
    } catch (...) {  // out of memory: the labels are written as they come, where it is reported
    }
}

std::size_t ProgramAssembler::prepare_places(std::vector<Part>& parts, std::size_t count, asmcore::MachineCode& out,
                                             Placing& placing) {
    const std::size_t first_entry = entry_count_;
    if (!labels_.positions_from(first_entry)) {
        for (std::size_t k = 0; k < count; ++k) take_part(parts[k], out);
        return 0;
    }

    // Where each part goes. Its position keys are one per entry, and one
    // more when it ends in a label: the key of the next instruction, which
    // the next part that writes any key writes again with the same address;
    // only the last such key is written here.
    std::size_t entry = first_entry, offset = out.size(), reserved = reserved_.size();
    std::int64_t address = address_;
    std::vector<Placement>& placements = placing.placements;
    placements.resize(count);
    Placement* last_key = nullptr;
    // The parts' labels were written on other processors, and each write
    // below is long enough that reading them as it goes waits for one of
    // them after another: ask for all of them first. They are copied, not
    // moved from: moving writes to the part's memory, and every such write
    // waits for that line to come over before the next can be made.
    for (std::size_t k = placing.labels_written; k < count; ++k)
        for (const Part::Label& label : parts[k].labels) __builtin_prefetch(&label);
    for (std::size_t k = 0; k < count; ++k) {
        const Part& part = parts[k];
        placements[k] = {entry, address, offset, reserved, part.entries};
        if (!part.positions.empty()) last_key = part.positions.size() > part.entries ? &placements[k] : nullptr;
        if (k >= placing.labels_written) write_labels(part, address, entry);
        entry += part.entries;
        address += part.words;
        offset += part.code_size;
        reserved += part.reserved.size();
    }
    if (last_key) ++last_key->positions_taken;
    entries_.resize(entry);  // the list holds an entry per entry number
    entry_count_ = entry;
    placing.first_entry = first_entry;
    placing.positions = labels_.extend_positions(entry - first_entry + (last_key ? 1 : 0));
    out.extend(offset - out.size());
    placing.code = out.at(0);
    placing.first_reserved = reserved_.size();
    placing.end_reserved = reserved;
    reserved_.resize(reserved);
    address_ = address;
    // Every label of the parts is written now: the places that wait for
    // one are filled as the parts are placed. Those fills stand unless the
    // lines after the parts write labels too (parts_fills_stand).
    label_writes_when_filled_ = labels_.label_writes().size();
    placing.labels_once = labels_.labels_written_once();
    return count;
}

// Runs on a worker thread: copies the part's outcome into place, fills the
// places that wait for a section label and gives its memory back. Position
// keys are still being written by other parts, so places that read one are
// filled later.
void ProgramAssembler::place_part(Part& part, const Placement& at, const Placing& placing) noexcept {
    add_to_each(placing.positions + (at.base_entry - placing.first_entry), part.positions.data(), at.positions_taken,
                at.base_address);
    std::uint8_t* code = placing.code;
    if (part.code_size) std::memcpy(code + at.base_offset, part.code.data(), part.code_size);
    if (part.entries) std::memcpy(entries_.data() + at.base_entry, part.entry_list.data(), part.entries * sizeof(Entry));
    Reserved* places = reserved_.data() + at.base_reserved;
    for (std::size_t i = 0; i < part.reserved.size(); ++i)
        places[i] = {at.base_entry + part.reserved[i].entry, at.base_offset + part.reserved[i].offset, false,
                     part.reserved[i].kept};
    part.unfilled = part.reserved.size();
    const PartLabels labels(part, at.base_address, placing.table, placing.labels_once);
    try {
        QuickLane lane;
        for (std::size_t i = 0; i < part.reserved.size(); ++i) {
            places[i].filled =
                fill_quickly(lane, part.entry_list[part.reserved[i].entry], places[i].kept, code + places[i].offset, labels);
            part.unfilled -= places[i].filled;
        }
    } catch (...) {  // out of memory: the places not filled yet are filled later
    }
    part.give_memory_back();
}

// Runs on a worker thread: writes only to the part.
void ProgramAssembler::read_part(Part& part, const char* body_end) const noexcept {
    auto length = static_cast<std::size_t>(part.end - part.begin);
    if (std::memchr(part.begin, '\r', length)) {  // the whole body goes the general way
        part.carriage_return = true;
        part.stop = part.begin;
        return;
    }
    part.take_memory();
    try {
        QuickLane lane;
        const char comment = comment_tag_[0], section = section_tag_[0];
        const bool comments_native = native(set_.at(set_.comment_flag()));
        const bool sections_native = native(set_.at(set_.section_flag()));
        // Room for a line per kLineLength characters, a word per 24, a
        // label per 16 lines and a jump per 8; more is made as needed.
        const std::size_t lines = length / kLineLength + 16;
        part.entry_list.resize(lines);
        part.positions.resize(lines + 1);  // a key per entry, and one past the last
        part.code.resize(length / 3 + 64);
        part.labels.reserve(lines / 16 + 4);
        part.reserved.reserve(lines / 8 + 4);
        // The counts the loop keeps in registers rather than in the part,
        // whose arrays it would otherwise read their sizes from again for
        // every line: they go back to the part when it stops.
        std::size_t entries = 0, keys = 0, code_size = 0;
        std::int64_t words = 0, lines_read = 0;
        Entry* entry_list = part.entry_list.data();
        std::int64_t* positions = part.positions.data();
        std::uint8_t* code = part.code.data();
        std::size_t entry_room = part.entry_list.size(), code_room = part.code.size();
        auto make_room = [&](std::size_t code_bytes) {
            part.entries = entries;
            part.code_size = code_size;
            part.make_room(code_bytes);
            entry_list = part.entry_list.data();
            positions = part.positions.data();
            code = part.code.data();
            entry_room = part.entry_list.size();
            code_room = part.code.size();
        };
        const char* p = part.begin;
        while (p < part.end) {
            auto read = lane.read(p, body_end, comment, section);
            if (read.kind == QuickLane::Kind::declined) break;
            if (read.kind == QuickLane::Kind::comment) {
                if (!comments_native) break;
            } else if (read.kind == QuickLane::Kind::section) {
                if (!sections_native) break;
                std::string key = asmcore::ascii_lower(lane.label());
                if (LabelTable::position_of(key)) break;  // a position key: the table's own rules
                positions[entries] = words;  // the line after it writes the same key
                keys = entries + 1;
                std::size_t hash = LabelTable::label_hash(key);
                part.labels.push_back({std::move(key), hash, entries, words});
            } else {
                const isa::InstructionClass& cls = lane.cls();
                if (!native(cls)) break;
                const std::size_t size = encoded_size(cls);
                if (entries == entry_room || code_size + size > code_room) [[unlikely]]
                    make_room(size);
                bool encoded = false;
                if (!cls.uses_labels) {
                    if (!lane.encode(code + code_size)) break;
                    encoded = true;
                } else {
                    part.reserved.push_back({entries, code_size, false, lane.keep()});
                }
                code_size += size;
                positions[entries] = words;
                entry_list[entries] = {p, static_cast<std::uint32_t>(read.end - p), static_cast<std::int16_t>(cls.index), encoded};
                keys = ++entries;
                words += cls.abi_count;
            }
            ++lines_read;
            p = read.end + 1;
        }
        part.entries = entries;
        part.positions.resize(keys);
        part.code_size = code_size;
        part.words = words;
        part.lines = lines_read;
        if (p < part.end) part.stop = p;
        part.index_labels();
    } catch (...) {  // out of memory: read again line by line, where it is reported
        part.forget();
    }
}

// The part's outcome, as quick_line would have left it line by line.
void ProgramAssembler::take_part(Part& part, asmcore::MachineCode& out) {
    const std::int64_t base_address = address_;
    const std::size_t base_offset = out.size();
    const std::size_t base_entry = entry_count_;
    std::size_t written = 0;  // positions taken
    for (Part::Label& label : part.labels) {
        labels_.write_positions(base_entry + written, part.positions.data() + written, label.position + 1 - written,
                                base_address);
        written = label.position + 1;
        labels_.write_label(std::move(label.key), label.hash, base_address + label.words,
                            static_cast<std::int64_t>(labels_.position_count()));
    }
    labels_.write_positions(base_entry + written, part.positions.data() + written, part.positions.size() - written,
                            base_address);
    address_ += part.words;
    if (part.code_size) std::memcpy(out.extend(part.code_size), part.code.data(), part.code_size);
    for (std::size_t i = 0; i < part.entries; ++i) add_entry(part.entry_list[i]);
    for (const Reserved& r : part.reserved)
        reserved_.push_back({base_entry + r.entry, base_offset + r.offset, false, r.kept});
    part.release();  // its memory back before the next part is taken
}

std::size_t ProgramAssembler::encode_reserved_in_parts(std::size_t count, const LabelLookup& lookup,
                                                      asmcore::MachineCode& out) {
    // Most places may have been filled by their parts already.
    const bool fills_stand = parts_fills_stand(lookup);
    std::size_t waiting = count;
    if (fills_stand) {
        const std::size_t from = std::min(filled_from_, count), to = std::min(filled_to_, count);
        waiting -= to - from;
        for (std::size_t i = 0; i < from; ++i) waiting -= reserved_[i].filled;
        for (std::size_t i = to; i < count; ++i) waiting -= reserved_[i].filled;
    }
    std::size_t parts = parts_;
    // Filling a place reads its line again and looks its targets up: half
    // as many of them make a part worth a thread.
    if (part_length_ > 0) parts = std::min(parts, waiting / std::max<std::size_t>(1, part_length_ / kLineLength / 2));
    if (parts < 2) return 0;
    // Where each part stopped: its end when it encoded all of its places.
    std::vector<std::size_t> stops(parts);
    auto encode = [&](std::size_t k) noexcept {
        std::size_t i = count * k / parts, end = count * (k + 1) / parts;
        try {
            QuickLane lane;
            for (; i < end; ++i) {
                const Reserved& place = reserved_[i];
                const Entry& entry = entries_[place.entry];
                if (host_ && !host_->is_native(set_.at(entry.cls))) break;
                if (place.filled && fills_stand) continue;
                if (!fill_quickly(lane, entry, place.kept, out.at(place.offset), lookup)) break;
            }
        } catch (...) {  // what is left is encoded one by one, where a failure is reported
        }
        stops[k] = i;
    };
    asmcore::WorkerPool::shared().run(parts, encode);
    for (std::size_t k = 0; k < parts; ++k)
        if (stops[k] != count * (k + 1) / parts) return stops[k];
    return count;
}

}  // namespace orrery::assembly
