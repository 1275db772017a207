// Reading a long program's body in parts, in parallel. Every part reads its
// lines as quick_line would: its entries into its own stretch of the entry
// list, the rest into storage of its own (the instructions' words, the
// position keys, the places of those that wait for the label table, the
// labels).
// A part stops at the first line the quick lane leaves (anything the
// general path or the host must see), so nothing it did can depend on what
// came before it except the address and entry count it starts at, which
// are added when the parts are taken in order. Taking stops at the first
// part that stopped early; reading then goes on line by line from there,
// and the parts after it are dropped.
#include <cstring>

#include "assembler/assembly/native_encoding.hpp"
#include "assembler/assembly/program_assembler.hpp"
#include "assembler/core/ascii_text.hpp"
#include "assembler/core/line_feeds.hpp"

namespace orrery::assembly {
namespace {

// The table's section labels alone.
class NamedLabels final : public LabelLookup {
public:
    explicit NamedLabels(const LabelTable& table) : table_(table) {}
    Result find(std::string_view key) const override {
        if (!key.empty() && key[0] == '$') return {Status::missing, 0};
        return table_.find(key);
    }

private:
    const LabelTable& table_;
};

}  // namespace

// Aligned to a cache line: parts read on different threads never share one.
struct alignas(64) ProgramAssembler::Part {
    Part(const char* from, const char* to, std::size_t first, std::size_t lines)
        : begin(from), end(to), first_entry(first), capacity(lines) {}

    const char* begin;
    const char* end;          // just past a line feed: the part holds whole lines
    std::size_t first_entry;  // its stretch of the entry list starts here
    std::size_t capacity;     // and holds one entry per line

    // What reading it gave, every count and address from the part's start.
    const char* stop = nullptr;  // the first line it left, or null
    std::int64_t lines = 0;      // lines read
    std::int64_t words = 0;      // the address it ends at
    std::size_t entries = 0;
    std::vector<std::int64_t> positions;  // position keys: `entries` of them or one more
    asmcore::UnfilledVector<std::uint8_t> code;  // code_size bytes used
    std::size_t code_size = 0;
    std::vector<Reserved> reserved;  // offsets in code
    struct Label {
        std::string key;       // lower-cased
        std::size_t hash;      // LabelTable::label_hash
        std::size_t position;  // the position key written just before it
        std::int64_t words;
    };
    std::vector<Label> labels;

    // Where a part taken in parallel goes in the program's arrays.
    std::size_t base_entry = 0;
    std::int64_t base_address = 0;
    std::size_t base_offset = 0;    // in the machine code
    std::size_t base_reserved = 0;  // in reserved_
    std::size_t positions_taken = 0;

    void write_position(std::int64_t address) {
        if (positions.size() == entries)
            positions.push_back(address);
        else
            positions.back() = address;  // a label and the line after it write the same key
    }
    std::uint8_t* extend_code(std::size_t n) {
        if (code_size + n > code.size()) code.resize(2 * code.size() + n);
        std::uint8_t* at = code.data() + code_size;
        code_size += n;
        return at;
    }
    void release() {
        std::vector<std::int64_t>().swap(positions);
        decltype(code)().swap(code);
        decltype(reserved)().swap(reserved);
        decltype(labels)().swap(labels);
    }
    void forget() {
        stop = begin;
        lines = words = 0;
        entries = 0;
        positions.clear();
        code_size = 0;
        reserved.clear();
        labels.clear();
    }
};

std::size_t ProgramAssembler::count_in_pieces(std::string_view body) {
    const char* begin = body.data();
    const char* last = begin + body.size();
    while (last > begin && last[-1] != '\n') --last;
    pieces_.clear();
    pieces_end_ = last;
    feeds_ = 0;
    std::size_t count = std::max<std::size_t>(parts_, 1);
    for (const char* from = begin; from < last;) {
        // The line feed at or after the next fraction of the text, when it
        // lies before the last one.
        std::size_t k = pieces_.size() + 1;
        const char* to = last;
        const char* target = std::max(from, begin + body.size() / count * k);
        if (k < count && target < last) {
            auto feed = static_cast<const char*>(std::memchr(target, '\n', static_cast<std::size_t>(last - target)));
            if (feed) to = feed + 1;
        }
        std::size_t feeds = asmcore::count_line_feeds(std::string_view(from, static_cast<std::size_t>(to - from)));
        pieces_.push_back({from, feeds});
        feeds_ += feeds;
        from = to;
    }
    return feeds_;
}

const char* ProgramAssembler::read_in_parts(std::string_view body, std::int64_t& line, asmcore::MachineCode& out) {
    const char* begin = body.data();
    std::size_t count = std::min(parts_, pieces_.size());
    if (part_lines_ > 0) count = std::min(count, feeds_ / part_lines_);
    if (count < 2 || pieces_.empty() || pieces_.front().begin != begin) return begin;
    // The piece after the last line feed is a line for the general loop.
    const char* last = pieces_end_;

    // Part k is made of pieces [n*k/count, n*(k+1)/count).
    std::vector<Part> parts;
    parts.reserve(count);
    std::size_t entry = entries_.size(), n = pieces_.size();
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t first = n * k / count, end = n * (k + 1) / count;
        if (first == end) continue;
        std::size_t lines = 0;
        for (std::size_t i = first; i < end; ++i) lines += pieces_[i].feeds;
        const char* to = end < n ? pieces_[end].begin : last;
        parts.emplace_back(pieces_[first].begin, to, entry, lines);
        entry += lines;
    }
    // Each part writes its entries into its own stretch of the list (room
    // for them was reserved with the line count).
    entries_.resize(entry);

    const char* body_end = begin + body.size();
    auto read = [&](std::size_t k) noexcept { read_part(parts[k], entries_.data() + parts[k].first_entry, body_end); };
    asmcore::WorkerPool::shared().run(parts.size(), read);
    std::size_t labels = 0;
    for (const Part& part : parts) labels += part.labels.size();
    labels_.reserve_labels(labels);

    // Every part is taken up to the first one that stopped, that one included.
    std::size_t taken = 0;
    const char* resume = last;
    while (taken < parts.size()) {
        line += parts[taken].lines;
        if (const char* stop = parts[taken++].stop) {
            resume = stop;
            break;
        }
    }
    place_parts(parts, taken, out);
    return resume;
}

void ProgramAssembler::place_parts(std::vector<Part>& parts, std::size_t count, asmcore::MachineCode& out) {
    // Entries keep their place in their part's stretch; the rest of a
    // stretch is marked unused, but for the last part's, which is cut off.
    const Part& last_part = parts[count - 1];
    const std::size_t list_end = last_part.first_entry + last_part.entries;
    auto mark_unused = [&](const Part& part) {
        if (&part == &last_part) return;
        for (std::size_t i = part.entries; i < part.capacity; ++i)
            entries_[part.first_entry + i] = {nullptr, 0, kUnused, false};
    };
    const std::size_t first_entry = entry_count_;
    if (!labels_.positions_from(first_entry)) {
        std::size_t taken = first_entry;
        for (std::size_t k = 0; k < count; ++k) {
            mark_unused(parts[k]);
            take_part(parts[k], taken, out);
            taken += parts[k].entries;
        }
        entries_.resize(list_end);
        entry_count_ = taken;
        return;
    }

    // Where each part goes. Its position keys are one per entry, and one
    // more when it ends in a label: the key of the next instruction, which
    // the next part that writes any key writes again with the same address;
    // only the last such key is written here.
    std::size_t entry = first_entry, offset = out.size(), reserved = reserved_.size();
    std::int64_t address = address_;
    Part* last_key = nullptr;
    for (std::size_t k = 0; k < count; ++k) {
        Part& part = parts[k];
        part.base_entry = entry;
        part.base_address = address;
        part.base_offset = offset;
        part.base_reserved = reserved;
        part.positions_taken = part.entries;
        if (!part.positions.empty()) last_key = part.positions.size() > part.entries ? &part : nullptr;
        // A label's writes follow the position key written just before it.
        for (Part::Label& label : part.labels)
            labels_.write_label(std::move(label.key), label.hash, address + label.words,
                                static_cast<std::int64_t>(entry + label.position + 1));
        entry += part.entries;
        address += part.words;
        offset += part.code_size;
        reserved += part.reserved.size();
    }
    if (last_key) ++last_key->positions_taken;
    entries_.resize(list_end);
    entry_count_ = entry;
    std::int64_t* positions = labels_.extend_positions(entry - first_entry + (last_key ? 1 : 0));
    out.extend(offset - out.size());
    std::uint8_t* code = out.at(0);
    reserved_.resize(reserved);
    address_ = address;

    // Each part copies its own outcome into place, fills the places that
    // wait for a section label (every label of the parts is written now),
    // and gives its memory back. Those fills stand unless the lines after
    // the parts write labels too (parts_fills_stand); position keys are
    // still being written by other parts, so places that read one are
    // filled later.
    label_writes_when_filled_ = labels_.label_writes().size();
    const NamedLabels named(labels_);
    auto place = [&](std::size_t k) noexcept {
        Part& part = parts[k];
        std::int64_t* to = positions + (part.base_entry - first_entry);
        for (std::size_t i = 0; i < part.positions_taken; ++i) to[i] = part.base_address + part.positions[i];
        if (part.code_size) std::memcpy(code + part.base_offset, part.code.data(), part.code_size);
        mark_unused(part);
        Reserved* places = reserved_.data() + part.base_reserved;
        for (std::size_t i = 0; i < part.reserved.size(); ++i)
            places[i] = {part.first_entry + part.reserved[i].entry, part.base_offset + part.reserved[i].offset, false};
        try {
            QuickLane lane;
            for (std::size_t i = 0; i < part.reserved.size(); ++i)
                places[i].filled = fill_quickly(lane, entries_[places[i].entry], code + places[i].offset, named);
        } catch (...) {  // out of memory: the places not filled yet are filled later
        }
        part.release();
    };
    asmcore::WorkerPool::shared().run(count, place);
}

// Runs on a worker thread: writes only to the part.
void ProgramAssembler::read_part(Part& part, Entry* entries, const char* body_end) const noexcept {
    try {
        QuickLane lane;
        const char comment = comment_tag_[0], section = section_tag_[0];
        const bool comments_native = native(set_.at(set_.comment_flag()));
        const bool sections_native = native(set_.at(set_.section_flag()));
        // Room for a word per line of 24 characters; more is made as needed.
        auto length = static_cast<std::size_t>(part.end - part.begin);
        part.positions.reserve(part.capacity + 1);
        part.code.resize(length / 3 + 64);
        const char* p = part.begin;
        while (p < part.end) {
            auto read = lane.read(p, body_end, comment, section);
            if (read.kind == QuickLane::Kind::declined) break;
            if (read.kind == QuickLane::Kind::comment) {
                if (!comments_native) break;
            } else if (read.kind == QuickLane::Kind::section) {
                if (!sections_native) break;
                std::string key = asmcore::ascii_lower(read.label);
                if (LabelTable::position_of(key)) break;  // a position key: the table's own rules
                part.write_position(part.words);
                std::size_t hash = LabelTable::label_hash(key);
                part.labels.push_back({std::move(key), hash, part.entries, part.words});
            } else {
                const isa::InstructionClass& cls = *read.cls;
                if (!native(cls) || part.entries == part.capacity) break;
                std::size_t start = part.code_size;
                std::uint8_t* slot = part.extend_code(encoded_size(cls));
                bool encoded = false;
                if (!cls.uses_labels) {
                    if (!lane.encode(slot)) {
                        part.code_size = start;
                        break;
                    }
                    encoded = true;
                } else {
                    part.reserved.push_back({part.entries, start, false});
                }
                part.write_position(part.words);
                entries[part.entries++] = {p, static_cast<std::uint32_t>(read.end - p),
                                           static_cast<std::int16_t>(cls.index), encoded};
                part.words += cls.abi_count;
            }
            ++part.lines;
            p = read.end + 1;
        }
        if (p < part.end) part.stop = p;
    } catch (...) {  // out of memory: read again line by line, where it is reported
        part.forget();
    }
}

// The part's outcome, as quick_line would have left it line by line.
void ProgramAssembler::take_part(Part& part, std::size_t base_entry, asmcore::MachineCode& out) {
    const std::int64_t base_address = address_;
    const std::size_t base_offset = out.size();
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
    for (const Reserved& r : part.reserved) reserved_.push_back({part.first_entry + r.entry, base_offset + r.offset, false});
    part.release();  // its memory back before the next part is taken
}

std::size_t ProgramAssembler::encode_reserved_in_parts(std::size_t count, const LabelLookup& lookup,
                                                      asmcore::MachineCode& out) {
    // Most places may have been filled by their parts already.
    const bool fills_stand = parts_fills_stand(lookup);
    std::size_t waiting = count;
    if (fills_stand)
        for (std::size_t i = 0; i < count; ++i) waiting -= reserved_[i].filled;
    std::size_t parts = parts_;
    // Filling a place reads its line again and looks its targets up: half
    // as many of them make a part worth a thread.
    if (part_lines_ > 0) parts = std::min(parts, waiting / std::max<std::size_t>(1, part_lines_ / 2));
    if (parts < 2) return 0;
    // Where each part stopped: its end when it encoded all of its places.
    std::vector<std::size_t> stops(parts);
    auto encode = [&](std::size_t k) noexcept {
        std::size_t i = count * k / parts, end = count * (k + 1) / parts;
        try {
            QuickLane lane;
            for (; i < end; ++i) {
                auto [index, offset, filled] = reserved_[i];
                const Entry& entry = entries_[index];
                if (host_ && !host_->is_native(set_.at(entry.cls))) break;
                if (filled && fills_stand) continue;
                if (!fill_quickly(lane, entry, out.at(offset), lookup)) break;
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
