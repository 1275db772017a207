#include "assembler/assembly/line_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "assembler/core/ascii_text.hpp"
#include "assembler/core/number.hpp"
#include "assembler/core/operands.hpp"
#include "assembler/core/tokens.hpp"
#include "assembler/core/word_layout.hpp"
#include "assembler/isa/encode.hpp"
#include "assembler/isa/instruction_table.hpp"

namespace orrery::assembly {
namespace {

using asmcore::Number;

using isa::kMaxClassFields;
using isa::kMaxOperands;
using isa::kMaxSlots;
using isa::kMaxWords;

// Operand values are taken below 2**40 in magnitude, and literals that fit
// 63 bits: the families shift by at most 16 bits and add a few fields, so
// their arithmetic stays far inside 64 bits and gives what exact integers
// would. Anything else is the general path's.
using LaneInt = std::int64_t;
constexpr LaneInt kLaneLimit = LaneInt{1} << 40;

enum class Read : std::uint8_t { skip, reg, reg_upper, imm, event, cache, target };

// A field's place in its word and its letter.
struct PackedField {
    std::uint8_t word;
    std::uint8_t shift;   // bits from the word's lowest byte
    std::uint8_t letter;  // into asmcore::kLetters
};

}  // namespace

using Pack = bool (*)(const LinePlan&, const std::string_view* operands, const LabelLookup* labels,
                     std::int64_t header_length, std::uint8_t* out);

// How a class's operands are read and its fields packed, worked out once by
// running its encoder on a probe that notes what each binding slot is
// resolved as.
struct LinePlan {
    bool usable = false;
    bool reads_labels = false;  // the class's uses_labels
    Pack pack = nullptr;
    const isa::InstructionClass* cls = nullptr;
    std::uint8_t named = 0;
    std::uint8_t operands = 0;  // operand texts read: the highest one read, plus one
    std::uint8_t needed = 0;    // operand texts a line must have: named ones and those read
    std::array<Read, kMaxOperands> reads{};
    std::uint8_t words = 0;
    std::array<LaneInt, isa::kConstantCount> constants{};  // 0 where the class has none
    std::array<LaneInt, kMaxSlots> slot_fixed{};  // last: read by few classes
};

namespace {

// The encoder's context while a plan is made: notes each slot's kind.
class Probe {
public:
    using Int = Number;
    Probe(const isa::InstructionClass& cls, LinePlan& plan) : cls_(cls), plan_(plan) {}

    Int lit(long long v) const { return v; }
    Int lit_unsigned(unsigned long long v) {
        if (v > static_cast<unsigned long long>(kLaneLimit)) wide_ = true;
        return static_cast<Number>(v);
    }
    Int reg(int slot) {
        return note(slot, cls_.binding->slots[static_cast<std::size_t>(slot)].upper ? Read::reg_upper : Read::reg);
    }
    Int imm(int slot) { return note(slot, Read::imm); }
    Int event(int slot) { return note(slot, Read::event); }
    Int cache(int slot) { return note(slot, Read::cache); }
    Int target(int slot) { return note(slot, Read::target); }
    Int constant(isa::Constant) const { return 0; }
    void fields(std::span<const Int> values) { count_ += values.size(); }
    void extend_with_zero_words() {
        isa::encode(isa::InstructionSet::builtin().at(cls_.encoder_base), *this);
        count_ += cls_.layout.count * static_cast<std::size_t>(cls_.abi_count - 1);
    }

    bool ok() const { return ok_; }
    // Some literal is too wide for the lane's integers.
    bool wide() const { return wide_; }
    std::size_t field_count() const { return count_; }

private:
    Int refuse() {
        ok_ = false;
        return 0;
    }
    Int note(int slot_index, Read read) {
        auto index = static_cast<std::size_t>(slot_index);
        if (index >= kMaxSlots) return refuse();
        const isa::Slot& slot = cls_.binding->slots[index];
        if (slot.operand < 0) {
            // A fixed text ("0", "0b1"): a plain literal, read now.
            if (read != Read::imm || !slot.fixed || slot.upper) return refuse();
            auto value = asmcore::read_immediate(slot.fixed);
            if (value.status != asmcore::ReadStatus::ok || value.value >= kLaneLimit || value.value <= -kLaneLimit)
                return refuse();
            plan_.slot_fixed[index] = static_cast<LaneInt>(value.value);
            return 0;
        }
        // Upper-casing changes only registers here; any other operand
        // stored upper-cased is the general path's.
        auto operand = static_cast<std::size_t>(slot.operand);
        if (operand >= kMaxOperands || (slot.upper && read != Read::reg_upper)) return refuse();
        if (plan_.reads[operand] != Read::skip && plan_.reads[operand] != read) return refuse();
        plan_.reads[operand] = read;
        if (operand + 1 > plan_.operands) plan_.operands = static_cast<std::uint8_t>(operand + 1);
        return 0;
    }

    const isa::InstructionClass& cls_;
    LinePlan& plan_;
    std::size_t count_ = 0;
    bool ok_ = true;
    bool wide_ = false;
};

Pack packer(const isa::InstructionClass& cls);

LinePlan make_plan(const isa::InstructionClass& cls, const isa::InstructionSet& set) {
    LinePlan plan;
    auto style = cls.binding->style;
    // Section and comment markers and refused lines are the general path's.
    if ((style != isa::BindStyle::store && style != isa::BindStyle::ignore) || cls.index == set.comment_flag() ||
        cls.index == set.section_flag() || cls.abi_count < 0 || cls.abi_count > static_cast<int>(kMaxWords))
        return plan;
    plan.named = cls.binding->named;
    Probe probe(cls, plan);
    isa::encode(cls, probe);
    const std::size_t count = cls.layout.count * static_cast<std::size_t>(cls.abi_count);
    if (!probe.ok() || probe.wide() || probe.field_count() != count || count > kMaxClassFields) return plan;
    // Each word's fields fill its eight bytes exactly, so that a field lies
    // within its word.
    if (cls.abi_count > 0 && cls.layout.bytes != asmcore::kWordBytes) return plan;
    for (std::size_t k = 0; k < isa::kConstantCount; ++k) {
        const auto& constant = cls.constants[k];
        if (constant && (*constant >= kLaneLimit || *constant <= -kLaneLimit)) return plan;
        plan.constants[k] = constant ? static_cast<LaneInt>(*constant) : 0;
    }
    plan.words = static_cast<std::uint8_t>(cls.abi_count);
    plan.pack = packer(cls);
    plan.cls = &cls;
    plan.reads_labels = cls.uses_labels;
    plan.needed = std::max(plan.named, plan.operands);
    plan.usable = true;
    return plan;
}

const LinePlan* plans() {
    static const std::vector<LinePlan> all = [] {
        const auto& set = isa::InstructionSet::builtin();
        std::vector<LinePlan> made;
        made.reserve(set.classes().size());
        for (const auto& cls : set.classes()) made.push_back(make_plan(cls, set));
        return made;
    }();
    return all.data();
}

// The lane reads operands by the core's readers and keeps what they give
// within kLaneLimit. Called rather than copied into every slot of every
// packer: the packers stay small.
[[gnu::noinline]] bool read_number(std::string_view text, LaneInt& value) {
    std::uint64_t magnitude;
    if (asmcore::read_short_immediate(text, magnitude) && magnitude < static_cast<std::uint64_t>(kLaneLimit)) {
        value = text[0] == '-' ? -static_cast<LaneInt>(magnitude) : static_cast<LaneInt>(magnitude);
        return true;
    }
    const asmcore::NumberRead read = asmcore::read_immediate(text);
    if (read.status != asmcore::ReadStatus::ok || read.value >= kLaneLimit || read.value <= -kLaneLimit) return false;
    value = static_cast<LaneInt>(read.value);
    return true;
}

// An event expression of one token (a token holds no blank), by the core's
// reader inlined: each term is read where it stands.
[[gnu::noinline]] bool read_events(std::string_view text, LaneInt& value) {
    std::uint32_t mask = 0;
    if (asmcore::failing_event_term(text, asmcore::event_mask_into(mask))) return false;
    value = mask;
    return true;
}

bool read_target(std::string_view text, const LabelLookup* labels, std::int64_t header_length, LaneInt& value) {
    if (!labels) return false;
    auto lookup = [labels](std::string_view key) {
        const auto found = labels->find(key);
        return asmcore::NumberRead{found.status == LabelLookup::Status::found ? asmcore::ReadStatus::ok
                                                                              : asmcore::ReadStatus::unreadable,
                                   found.address};
    };
    const asmcore::NumberRead read = asmcore::read_jump_target(text, lookup, header_length);
    if (read.status != asmcore::ReadStatus::ok || read.value >= kLaneLimit || read.value <= -kLaneLimit) return false;
    value = static_cast<LaneInt>(read.value);
    return true;
}

// What packing a class's words needs, known where its packer is compiled:
// each field's word, place and letter. The plan refuses a class these
// cannot describe.
struct ClassWords {
    std::uint8_t words = 0;
    std::uint8_t field_count = 0;
    std::array<PackedField, kMaxClassFields> fields{};
};


constexpr ClassWords class_words(std::size_t index) {
    ClassWords w;
    const std::string_view layout = isa::class_bytes_fmt(index);
    const int words = isa::class_abi_count(index);
    if (words < 0 || static_cast<std::size_t>(words) > kMaxWords || layout.size() * words > kMaxClassFields) return w;
    for (int word = 0; word < words; ++word) {
        std::size_t offset = 0;
        for (char letter : layout) {
            w.fields[w.field_count++] = PackedField{static_cast<std::uint8_t>(word),
                                                    static_cast<std::uint8_t>(8 * offset),
                                                    static_cast<std::uint8_t>(asmcore::letter_index(letter))};
            offset += asmcore::kLetters[asmcore::letter_index(letter)].width;
        }
    }
    w.words = static_cast<std::uint8_t>(words);
    return w;
}

// The encoder's context on the lane: each resolver reads its slot's operand
// text as it is asked for, and the fields are packed as they come. The
// first text that does not read, or value that does not fit, declines the
// line; the general path then words that failure. One per packer (below),
// so that the fields' places and every slot's operand are constants where
// they are packed; the class's constants come from its plan.
template <std::size_t I>
class Values {
    static constexpr ClassWords kWords = class_words(I);
    static constexpr const isa::Format& kBaseFormat = isa::class_format(isa::encoder_base_row(I));
    static constexpr const isa::Binding& kBinding = isa::class_binding(I);

public:
    using Int = LaneInt;
    Values(const LinePlan& plan, const std::string_view* operands, const LabelLookup* labels,
           std::int64_t header_length)
        : plan_(plan), operands_(operands), labels_(labels), header_length_(header_length) {
        words_[0] = words_[1] = words_[2] = 0;
    }

    LaneInt lit(long long v) const { return v; }
    LaneInt lit_unsigned(unsigned long long v) const { return static_cast<LaneInt>(v); }  // the probe saw it fit
    LaneInt reg(int slot) {
        int n = 0;
        ok_ &= asmcore::read_register(text(slot), kBinding.slots[static_cast<std::size_t>(slot)].upper, n);
        return n;
    }
    LaneInt imm(int slot) {
        if (operand(slot) < 0) return plan_.slot_fixed[static_cast<std::size_t>(slot)];
        std::string_view t = text(slot);
        LaneInt v = 0;
        ok_ &= t[0] == '!' ? read_events(t, v) : read_number(t, v);
        return v;
    }
    LaneInt event(int slot) {
        LaneInt v = 0;
        ok_ &= read_events(text(slot), v);
        return v;
    }
    LaneInt cache(int slot) {
        std::string_view t = text(slot);
        LaneInt v = 0;
        ok_ &= t.size() > 1 && t[0] == asmcore::kCacheAddressTag && read_number(t.substr(1), v);
        return v;
    }
    LaneInt target(int slot) {
        LaneInt v = 0;
        ok_ &= read_target(text(slot), labels_, header_length_, v);
        return v;
    }
    LaneInt constant(isa::Constant k) const { return plan_.constants[static_cast<std::size_t>(k)]; }
    // A value in its letter's range, cut to its width, in its place in the
    // word. With the format a constant, the count is known where the format
    // is inlined and the loop unrolls.
    void fields(std::span<const LaneInt> values) {
        const std::size_t N = values.size();
#pragma GCC unroll 16
        for (std::size_t i = 0; i < N; ++i) {  // the probe counted them: no more than field_count
            const PackedField& f = kWords.fields[count_ + i];
            const asmcore::FieldLetter& range = asmcore::kLetters[f.letter];
            ok_ &= static_cast<std::uint64_t>(values[i] - range.low) <= range.span;
            words_[f.word] |= (static_cast<std::uint64_t>(values[i]) & range.mask) << f.shift;
        }
        count_ += N;
    }
    void extend_with_zero_words() {
        if constexpr (isa::class_format(I).extends_base) {
            isa::encode(kBaseFormat, *this);
            count_ = kWords.field_count;  // the rest are zeros
        }
    }
    bool ok() const { return ok_; }
    // The words, little-endian, at `out`.
    void write(std::uint8_t* out) const {
        for (std::size_t w = 0; w < kWords.words; ++w) {
            std::uint64_t bits = words_[w];
            if constexpr (std::endian::native != std::endian::little) bits = __builtin_bswap64(bits);
            std::memcpy(out + 8 * w, &bits, 8);
        }
    }

private:
    // Each slot's operand and case, from the class's binding: constants where they are read.
    static constexpr std::int8_t operand(int slot) { return kBinding.slots[static_cast<std::size_t>(slot)].operand; }
    std::string_view text(int slot) const { return operands_[operand(slot)]; }

    const LinePlan& plan_;
    const std::string_view* operands_;
    const LabelLookup* labels_;
    std::int64_t header_length_;
    std::uint64_t words_[kMaxWords];
    std::size_t count_ = 0;
    bool ok_ = true;
};

// One packer per word format: with the format and fields constants, the
// steps and terms fold away, every operand's kind is known where it is read
// and every field's place and range where it is packed. Classes that differ
// in their constants alone (add, sub, and, ...) share one, so that the
// packers of a program's many classes stay few and small enough to be found
// in the processor's caches, line after line.
template <std::size_t I>
[[gnu::flatten]] bool pack_as(const LinePlan& plan, const std::string_view* operands, const LabelLookup* labels,
             std::int64_t header_length, std::uint8_t* out) {
    static constexpr const isa::Format& kFormat = isa::class_format(I);
    Values<I> ctx(plan, operands, labels, header_length);
    isa::encode(kFormat, ctx);
    if (!ctx.ok()) return false;
    ctx.write(out);
    return true;
}

constexpr std::size_t kClasses = std::size(isa::kInstructionTable);

// Whether two classes differ in nothing but their constants: they take
// their format, their base's and their binding from the same rows. (Rows,
// not the objects' addresses: with UBSan on, GCC cannot compare those at
// compile time.)
constexpr bool same_packing(std::size_t a, std::size_t b) {
    return isa::format_row(a) == isa::format_row(b) &&
           isa::format_row(isa::encoder_base_row(a)) == isa::format_row(isa::encoder_base_row(b)) &&
           isa::binding_row(a) == isa::binding_row(b) && isa::class_abi_count(a) == isa::class_abi_count(b) &&
           isa::class_bytes_fmt(a) == isa::class_bytes_fmt(b);
}
constexpr std::size_t packer_class(std::size_t index) {
    std::size_t first = 0;
    while (!same_packing(first, index)) ++first;
    return first;
}

template <std::size_t... I>
constexpr std::array<Pack, kClasses> packers(std::index_sequence<I...>) {
    return {&pack_as<packer_class(I)>...};
}
constexpr auto kPackers = packers(std::make_index_sequence<kClasses>{});

Pack packer(const isa::InstructionClass& cls) { return kPackers[static_cast<std::size_t>(cls.index)]; }

}  // namespace

// The registration keys of up to eight characters by their bytes, lower
// case: one load, a few operations and one compare find nearly every
// mnemonic. Longer ones are the instruction set's to find.
struct LineReader::ShortKeys {
    // A perfect hash: the multiplier is the first one that sends every key
    // to a slot of its own, so that a lookup probes one slot only. With
    // twelve slots a key, a few multipliers are tried when the module loads.
    static constexpr std::size_t kSlots = 1024;
    std::array<std::int16_t, kSlots> slots;  // class index, -1 for none
    // By class index: the key's bytes and length ("nop" and "nop\0" have
    // the same bytes); length 0 for a class without a short key.
    std::vector<std::uint64_t> bits;
    std::vector<std::uint8_t> lengths;
    std::uint64_t multiplier = 0;

    std::size_t slot_of(std::uint64_t key) const { return static_cast<std::size_t>((key * multiplier) >> 54); }
    // The bytes of a key as a little-endian word, the rest zero.
    static std::uint64_t bits_of(std::string_view key) {
        unsigned char bytes[8] = {};
        std::memcpy(bytes, key.data(), key.size());
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < 8; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
        return word;
    }

    ShortKeys() {
        const auto classes = isa::InstructionSet::builtin().classes();
        bits.assign(classes.size(), 0);
        lengths.assign(classes.size(), 0);
        for (const auto& cls : classes) {
            if (cls.key.empty() || cls.key.size() > 8) continue;
            bits[static_cast<std::size_t>(cls.index)] = bits_of(cls.key);
            lengths[static_cast<std::size_t>(cls.index)] = static_cast<std::uint8_t>(cls.key.size());
        }
        // Multipliers from a mixing sequence: neighbouring odd numbers would
        // move the top bits, and so the slots, hardly at all.
        for (std::uint64_t seed = 1;; ++seed) {
            std::uint64_t z = seed * 0x9E3779B97F4A7C15ULL;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            multiplier = (z ^ (z >> 31)) | 1;
            slots.fill(-1);
            bool distinct = true;
            for (std::size_t i = 0; i < bits.size() && distinct; ++i) {
                if (!lengths[i]) continue;
                std::int16_t& slot = slots[slot_of(bits[i])];
                distinct = slot < 0;
                slot = static_cast<std::int16_t>(i);
            }
            if (distinct) return;
        }
    }
};

LineReader::LineReader() : plans_(plans()) {
    static const ShortKeys keys;
    short_keys_ = &keys;
}

bool LineReader::takes(const isa::InstructionClass& cls, std::size_t operand_count) const {
    const LinePlan& plan = plans_[cls.index];
    return plan.usable && operand_count >= plan.named;
}

// The class index of a key of one to eight characters, or -1.
[[gnu::always_inline]] inline int LineReader::find_short(std::string_view token, const char* readable_end) const {
    const std::size_t n = token.size();
    std::uint64_t bits;
    if (std::endian::native == std::endian::little && readable_end - token.data() >= 8) {
        std::memcpy(&bits, token.data(), 8);
        bits &= ~std::uint64_t{0} >> (64 - 8 * n);
    } else {
        bits = ShortKeys::bits_of(token);
    }
    bits = asmcore::ascii_lower_bytes(bits);
    int index = short_keys_->slots[short_keys_->slot_of(bits)];
    if (index < 0) return -1;
    auto i = static_cast<std::size_t>(index);
    return short_keys_->bits[i] == bits && short_keys_->lengths[i] == n ? index : -1;
}

const isa::InstructionClass* LineReader::find_mnemonic(std::string_view token, const char* readable_end) const {
    const auto& set = isa::InstructionSet::builtin();
    if (token.size() - 1 >= 8) return set.find_mnemonic(token);
    int index = find_short(token, readable_end);
    return index >= 0 ? &set.at(index) : nullptr;
}

bool LineReader::encode(const isa::InstructionClass& cls, const std::string_view* operands, std::size_t operand_count,
                        std::uint8_t* out, const LabelLookup* labels, std::int64_t header_length) const {
    const LinePlan& plan = plans_[cls.index];
    if (!plan.usable || operand_count < plan.named || operand_count < plan.operands) return false;
    return plan.pack(plan, operands, labels, header_length, out);
}

LineReader::Line LineReader::read(const char* p, const char* text_end, char comment_tag, char section_tag,
                                  const char* native, bool encode, bool carriage_returns,
                                  asmcore::MachineCode& out) const {
    using Kind = Line::Kind;
    asmcore::LineWindow window = asmcore::line_window(p, text_end, carriage_returns);
    if (!window.line_end) {
        // A comment longer than the window (some are hundreds of
        // characters): only its end is looked for, not its tokens.
        const char* first = p;
        while (first < text_end && (*first == ' ' || *first == ',')) ++first;
        if (first < text_end && *first == comment_tag)
            if (const void* line_feed = std::memchr(first, '\n', static_cast<std::size_t>(text_end - first)))
                return {Kind::comment, static_cast<const char*>(line_feed), nullptr, {}, false};
        return {Kind::declined, nullptr, nullptr, {}, false};
    }
    std::uint64_t starts = window.starts, ends = window.ends;
    if (!starts) return {Kind::comment, window.line_end, nullptr, {}, false};
    auto next = [&](std::string_view& text) {
        if (!starts) return false;
        const char* begin = p + __builtin_ctzll(starts);
        text = std::string_view(begin, static_cast<std::size_t>(p + __builtin_ctzll(ends) - begin));
        starts &= starts - 1;
        ends &= ends - 1;
        return true;
    };
    std::string_view first;
    next(first);
    if (first[0] == comment_tag) return {Kind::comment, window.line_end, nullptr, {}, false};
    if (first[0] == section_tag) return {Kind::section, window.line_end, nullptr, first, false};
    // Longer mnemonics, and tokens that are none, are the general path's.
    int index = first.size() <= 8 ? find_short(first, text_end) : -1;
    if (index < 0 || (native && !native[index])) return {Kind::declined, nullptr, nullptr, {}, false};
    const LinePlan& plan = plans_[index];
    if (!plan.usable) return {Kind::declined, nullptr, nullptr, {}, false};
    const isa::InstructionClass* cls = plan.cls;
    if (plan.reads_labels || !encode) {
        // Read once the labels are known; here only counted.
        std::string_view text;
        for (std::size_t k = 0; k < plan.needed; ++k)
            if (!next(text)) return {Kind::declined, nullptr, nullptr, {}, false};
        return {Kind::instruction, window.line_end, cls, {}, false};
    }
    // Left unwritten past the texts the plan reads: a string_view array
    // would be cleared first, a cost as large as the rest of a short line.
    union Texts {
        Texts() {}
        std::string_view views[kMaxOperands];
    } texts;
    std::string_view* operands = texts.views;
    for (std::size_t k = 0; k < plan.needed; ++k)
        if (!next(operands[k])) return {Kind::declined, nullptr, nullptr, {}, false};
    std::size_t start = out.size();
    if (!plan.pack(plan, operands, nullptr, 0, out.extend(static_cast<std::size_t>(plan.words) * asmcore::kWordBytes))) {
        out.truncate(start);
        return {Kind::declined, nullptr, nullptr, {}, false};
    }
    return {Kind::instruction, window.line_end, cls, {}, true};
}

}  // namespace orrery::assembly
