// Decoding by candidate classes: which classes can start with a given byte 7
// is found once by decoding and encoding each class's own words, so the
// operation numbers are stated in the rows and formats only.
#include "assembler/isa/decode.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "assembler/core/word_layout.hpp"
#include "assembler/isa/encode.hpp"

namespace orrery::isa {
namespace {

using asmcore::Number;

// Values are indexed by slot, not by operand. A fixed slot gives its own text's value and ignores
// the bits that were decoded, so words with other bits there fail the re-encoding check. That is
// how plyiddr and lodiddr, alike in op_id, are told apart.
Number slot_value(const InstructionClass& cls, const DecodedInstruction& in, int slot) {
    const Slot& s = cls.binding->slots[static_cast<std::size_t>(slot)];
    if (s.operand >= 0) return in.values[static_cast<std::size_t>(slot)];
    // A fixed text of the binding step ("0", "0b1"): always a plain literal.
    auto read = asmcore::read_immediate(s.fixed);
    return read.status == asmcore::ReadStatus::ok ? read.value : 0;
}

// The encoding context that resolves each slot to a decoded value instead of
// an operand text, and notes which resolver the encoder asked for.
class ValueEncoding {
public:
    using Int = Number;

    ValueEncoding(const InstructionClass& cls, DecodedInstruction& io, bool check_kinds)
        : cls_(cls), io_(io), check_kinds_(check_kinds) {}

    Int lit(long long v) const { return v; }
    Int lit_unsigned(unsigned long long v) const { return static_cast<Number>(v); }

    // The ranges are those a decoded value must keep to when kinds are checked: a register is 0 to
    // 15, and an event cannot be 0. Immediates and cache addresses have no range here and are
    // limited by their fields alone.
    Int reg(int slot) { return take(slot, Resolve::reg, 0, 15); }
    Int event(int slot) { return take(slot, Resolve::event, 1, 0xFFFF); }
    Int imm(int slot) { return take(slot, Resolve::imm); }
    Int cache(int slot) { return take(slot, Resolve::cache); }
    Int target(int slot) { return take(slot, Resolve::target, 0, Number(1) << 62); }

    Int constant(Constant k) const {
        const auto& v = cls_.constants[static_cast<std::size_t>(k)];
        // A constant the class does not set counts as 0.
        return v ? *v : 0;
    }

    void fields(std::span<const Int> values) {
        for (Int v : values) {
            // count_ goes on rising when the array is full, so words() compares the number of
            // fields the encoder gave, not the number kept.
            if (count_ < values_.size()) values_[count_] = v;
            ++count_;
        }
    }

    void extend_with_zero_words() {
        // The base's format runs in this context, so slots and constants still come from cls_, the
        // derived class. The zeros then fill the remaining words: with three words of five fields,
        // 5 * 2 = 10 of them.
        encode(InstructionSet::builtin().at(cls_.encoder_base), *this);
        std::size_t zeros = cls_.layout.count * static_cast<std::size_t>(cls_.abi_count - 1);
        const Int zero = 0;
        for (std::size_t i = 0; i < zeros; ++i) fields({&zero, 1});
    }

    // Packs the field values by the class's layout, as the assembler does.
    std::optional<std::array<std::uint64_t, kMaxWords>> words() const {
        if (!fits_) return std::nullopt;
        const auto& layout = cls_.layout;
        // A count that does not fill the class's words exactly cannot be packed by its layout.
        if (count_ != layout.count * static_cast<std::size_t>(cls_.abi_count)) return std::nullopt;
        std::array<std::uint8_t, kMaxWords * asmcore::kWordBytes> bytes{};
        std::uint8_t* p = bytes.data();
        for (std::size_t i = 0; i < count_; ++i) {
            // The layout describes one word and repeats for each further one, hence the remainder.
            const asmcore::FieldLetter& letter = *layout.fields[i % layout.count];
            if (!asmcore::pack_field(letter, values_[i], p)) return std::nullopt;
            p += letter.width;
        }
        // Byte 0 becomes the lowest byte of a word, whatever the byte order of the host. Words
        // past the class's own stay zero.
        std::array<std::uint64_t, kMaxWords> out{};
        for (std::size_t w = 0; w < kMaxWords; ++w)
            for (std::size_t b = 0; b < asmcore::kWordBytes; ++b)
                out[w] |= std::uint64_t{bytes[w * asmcore::kWordBytes + b]} << (8 * b);
        return out;
    }

private:
    // The default range is empty (low above high) and means no limit. The kind is noted even when
    // ranges are not checked, and a value out of range only clears fits_, so the encoder runs to
    // its end and words() then gives nothing.
    Int take(int slot, Resolve kind, Number low = 0, Number high = -1) {
        io_.kinds[static_cast<std::size_t>(slot)] = kind;
        Number v = slot_value(cls_, io_, slot);
        if (check_kinds_ && low <= high && (v < low || v > high)) fits_ = false;
        return v;
    }

    const InstructionClass& cls_;
    DecodedInstruction& io_;
    bool check_kinds_;
    bool fits_ = true;
    std::array<Number, kMaxClassFields> values_{};
    std::size_t count_ = 0;
};

// The value of field `index` of the words, as the class's layout reads it
// (a signed letter's field as signed).
Number field_value(const InstructionClass& cls, std::span<const std::uint64_t> words, std::size_t index) {
    const auto& layout = cls.layout;
    // In a layout of iBBBB, index 7 is field 2 of word 1; the fields before it take 4 + 1 bytes,
    // so its bits start at 40.
    std::size_t word = index / layout.count;
    std::size_t k = index % layout.count;
    unsigned offset = 0;
    for (std::size_t i = 0; i < k; ++i) offset += layout.fields[i]->width;
    const asmcore::FieldLetter& letter = *layout.fields[k];
    unsigned bits = 8u * letter.width;
    // A field of a word that was not given reads as 0.
    std::uint64_t raw = word < words.size() ? words[word] >> (8 * offset) : 0;
    // A full 64-bit field is left alone, since shifting by 64 is undefined.
    if (bits < 64) raw &= (std::uint64_t{1} << bits) - 1;
    Number v = static_cast<Number>(raw);
    // Only a letter whose range goes below zero is signed: 0xFFFFFFFF read through i becomes -1.
    if (letter.low < 0 && bits < 64 && (raw >> (bits - 1)) != 0) v -= Number(1) << bits;
    return v;
}

// Undoes a term's shift: a term stored with >> 8 has shift -8, so a field of 0x12 comes back as
// 0x1200.
Number shift_back(Number v, int shift) { return shift >= 0 ? v >> shift : v << -shift; }

// Each operand's value from the terms that carry it: for each, its bits back
// from the field, put together. Constants and literals are left to the
// re-encoding check.
void read_operands(const InstructionClass& cls, std::span<const std::uint64_t> words, DecodedInstruction& out) {
    const Format& format = cls.encoder_base >= 0 ? *InstructionSet::builtin().at(cls.encoder_base).format : *cls.format;
    for (std::size_t step = 0; step < format.step_count; ++step) {
        auto slot = format.steps[step].slot;
        if (slot < 0 || static_cast<std::size_t>(slot) >= kMaxSlots) continue;
        Number value = 0;
        // Highest operand bit that any term carries; it decides below whether the value is signed.
        int top = -1;
        for (std::size_t k = 0; k < format.field_count; ++k) {
            const FieldValue& sum = format.fields[k];
            unsigned width = 8u * cls.layout.fields[k % cls.layout.count]->width;
            for (std::size_t t = 0; t < sum.count; ++t) {
                const Term& term = sum.terms[t];
                if (term.step != static_cast<int>(step)) continue;
                TermBits place = term_bits(sum, t, width);
                Number field = field_value(cls, words, k);
                // A term that runs to the top of its field keeps the field's sign, which masking
                // would lose: -1 would turn into 0xFFFFFFFF. Any lower neighbour's bits fall away
                // in the shift back.
                if (!place.to_top) field &= static_cast<Number>(place.bits);
                Number bits = shift_back(field, term.shift);
                if (term.masked) bits &= static_cast<Number>(term.mask);
                // Parts of a split operand join here. In capi16 a cap_len of 100 is stored as 0x24
                // << 2 and 1; these come back as 0x24 and 0x40, together 100.
                value |= bits;
                top = std::max(top, place.operand_top);
            }
        }
        // An operand that reaches bit 63 is a signed 64-bit value.
        if (top >= 63 && value >= (Number(1) << 63)) value -= Number(1) << 64;
        out.values[static_cast<std::size_t>(slot)] = value;
    }
}

// Runs the class's own encoder over the values. It gives nothing when a value leaves its range or
// field, but io has its kinds filled in either way.
std::optional<std::array<std::uint64_t, kMaxWords>> encode_checked(const InstructionClass& cls,
                                                                   DecodedInstruction& io, bool check_kinds) {
    ValueEncoding ctx(cls, io, check_kinds);
    encode(cls, ctx);
    return ctx.words();
}

// A first guess only: the values are read without any check, and the kinds stay unset until
// encodes_back() runs.
DecodedInstruction decode_as(const InstructionClass& cls, std::span<const std::uint64_t> words) {
    DecodedInstruction d;
    d.cls = &cls;
    read_operands(cls, words, d);
    return d;
}

// The words must number at least cls.abi_count; both callers see to that. Words after those are
// not compared, so a longer stream may follow.
bool encodes_back(const InstructionClass& cls, DecodedInstruction& d, std::span<const std::uint64_t> words,
                  bool check_kinds) {
    auto again = encode_checked(cls, d, check_kinds);
    if (!again) return false;
    for (std::size_t w = 0; w < static_cast<std::size_t>(cls.abi_count); ++w)
        if ((*again)[w] != words[w]) return false;
    return true;
}

// A class whose row says it encodes as another is printed as that one.
bool decodable(const InstructionClass& cls) {
    return !cls.row->same_encoding_as && cls.abi_count >= 1 && cls.abi_count <= static_cast<int>(kMaxWords) && cls.binding &&
           cls.binding->style != BindStyle::unsupported && cls.binding->style != BindStyle::section;
}

using Candidates = std::array<std::vector<const InstructionClass*>, 256>;

// For every byte 7, the classes whose first word may carry it: a class's
// all-zero encoding with only byte 7 changed must decode and encode back.
Candidates find_candidates() {
    std::vector<const InstructionClass*> order;
    for (const auto& cls : InstructionSet::builtin().classes())
        if (decodable(cls)) order.push_back(&cls);
    // Longer forms go first, because a three-word form starts with the same word as its base and
    // the base would match it too. The stable sort keeps the set's order among equal lengths, so
    // there the earlier class wins.
    std::stable_sort(order.begin(), order.end(), [](const InstructionClass* a, const InstructionClass* b) {
        return a->abi_count > b->abi_count;
    });
    Candidates out;
    for (const InstructionClass* cls : order) {
        DecodedInstruction zero;
        zero.cls = cls;
        // Ranges are not checked here: a zero would fail the event range, and a class with such an
        // operand would never become a candidate.
        auto base_words = encode_checked(*cls, zero, false);
        if (!base_words) continue;
        for (unsigned op = 0; op < 256; ++op) {
            auto words = *base_words;
            words[0] = (words[0] & 0x00FFFFFFFFFFFFFFULL) | (std::uint64_t{op} << 56);
            DecodedInstruction d = decode_as(*cls, words);
            // Operand bits in byte 7 give a class several entries: cap stores 144 + (mode & 15)
            // there, so it is listed under 0x90 to 0x9F.
            if (encodes_back(*cls, d, words, false)) out[op].push_back(cls);
        }
    }
    return out;
}

}  // namespace

DecodeResult decode_instruction(std::span<const std::uint64_t> words) {
    // Built on the first call and kept; the lists point into the built-in set, which must live as
    // long.
    static const Candidates candidates = find_candidates();
    DecodeResult result{DecodeResult::Status::unknown_operation, {}};
    if (words.empty()) return result;
    const auto& classes = candidates[words[0] >> 56];
    if (classes.empty()) return result;
    // From here on the operation is known, so a failure means that no candidate fits, including
    // when too few words were given for it.
    result.status = DecodeResult::Status::not_encodable;
    for (const InstructionClass* cls : classes) {
        if (words.size() < static_cast<std::size_t>(cls->abi_count)) continue;
        DecodedInstruction d = decode_as(*cls, words);
        // The full check with ranges also fills in the kinds of the instruction returned.
        if (encodes_back(*cls, d, words, true)) return {DecodeResult::Status::decoded, d};
    }
    return result;
}

DecodedInstruction decode_known(const InstructionClass& cls, std::span<const std::uint64_t> words) {
    DecodedInstruction d = decode_as(cls, words);
    encode_checked(cls, d, false);  // notes the kind of every slot
    return d;
}

std::optional<std::array<std::uint64_t, kMaxWords>> encode_values(const InstructionClass& cls,
                                                          const DecodedInstruction& values) {
    DecodedInstruction copy = values;
    return encode_checked(cls, copy, true);
}

}  // namespace orrery::isa
