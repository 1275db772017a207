// A word format as data: the steps that resolve a class's operands and read
// its constants, in order, and each field's value as a sum of terms
// `(value & mask) << shift`. Field positions come from the class's bytes_fmt.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>

namespace orrery::isa {

// What an operand text is resolved as.
enum class Resolve : std::uint8_t { reg, imm, event, cache, target };

enum class Constant : std::uint8_t { op_id, op_code, loop_reg, enable_judg };
inline constexpr std::size_t kConstantCount = 4;
inline constexpr const char* kConstantNames[kConstantCount] = {"op_id", "op_code", "loop_reg",
                                                               "enable_judg"};

// plyiddr resolves nine operands and reads op_id; plyi fills ten fields;
// plyiddr's control halfword is the widest sum.
inline constexpr std::size_t kMaxSteps = 10;
inline constexpr std::size_t kMaxFormatFields = 10;
inline constexpr std::size_t kMaxTerms = 5;

// One resolution step: a binding slot's operand resolved as `kind`, or
// (slot -1) a class constant read.
struct Step {
    std::int8_t slot = -1;
    Resolve kind = Resolve::imm;
    Constant constant = Constant::op_id;
};

// `(value & mask) << shift`, the value a step's or a literal. The mask is
// taken before the shift, so that a field's bits are read back by undoing
// the shift; a negative shift shifts right.
struct Term {
    std::int8_t step = -1;  // -1: `literal`
    std::int8_t shift = 0;
    bool masked = false;
    std::uint64_t mask = 0;
    long long literal = 0;
};

// Not constant expressions: a format written the other way round fails to compile.
inline void mask_before_shifting() {}
inline void one_mask_a_term() {}

constexpr Term operator&(Term t, std::uint64_t mask) {
    if (t.shift != 0) mask_before_shifting();
    if (t.masked) one_mask_a_term();
    t.masked = true;
    t.mask = mask;
    return t;
}
constexpr Term operator<<(Term t, int bits) {
    t.shift = static_cast<std::int8_t>(t.shift + bits);
    return t;
}
constexpr Term operator>>(Term t, int bits) {
    t.shift = static_cast<std::int8_t>(t.shift - bits);
    return t;
}

// One field's value: its terms added in order.
struct FieldValue {
    std::array<Term, kMaxTerms> terms{};
    std::uint8_t count = 0;

    constexpr FieldValue() = default;
    constexpr FieldValue(Term t) : terms{t}, count(1) {}
    constexpr FieldValue(long long literal) : terms{Term{.literal = literal}}, count(1) {}
};

inline void too_many_terms() {}

constexpr FieldValue operator+(FieldValue sum, Term t) {
    if (sum.count == kMaxTerms) too_many_terms();
    sum.terms[sum.count++] = t;
    return sum;
}

inline void too_many_steps() {}
inline void fields_do_not_match() {}

struct Format {
    std::array<Step, kMaxSteps> steps{};
    std::uint8_t step_count = 0;
    std::array<FieldValue, kMaxFormatFields> fields{};
    std::uint8_t field_count = 0;  // the layout's letters, repeated for each word
    // The base's format for its first word, then zero words up to abi_count;
    // the object path runs the base's own `_raw` for that word.
    bool extends_base = false;

    // Each adds the next step and gives its value as a term.
    constexpr Term reg(int slot) { return resolve(slot, Resolve::reg); }
    constexpr Term imm(int slot) { return resolve(slot, Resolve::imm); }
    constexpr Term event(int slot) { return resolve(slot, Resolve::event); }
    constexpr Term cache(int slot) { return resolve(slot, Resolve::cache); }
    constexpr Term target(int slot) { return resolve(slot, Resolve::target); }
    constexpr Term constant(Constant k) { return add(Step{.slot = -1, .constant = k}); }

    constexpr void fill(std::initializer_list<FieldValue> values) {
        if (values.size() > kMaxFormatFields) fields_do_not_match();
        for (const FieldValue& v : values) fields[field_count++] = v;
    }

private:
    constexpr Term resolve(int slot, Resolve kind) {
        return add(Step{.slot = static_cast<std::int8_t>(slot), .kind = kind});
    }
    constexpr Term add(Step s) {
        if (step_count == kMaxSteps) too_many_steps();
        steps[step_count] = s;
        return Term{.step = static_cast<std::int8_t>(step_count++)};
    }
};

// A format of fixed fields only: no operand, no constant.
constexpr Format fixed_fields(std::initializer_list<FieldValue> values) {
    Format f;
    f.fill(values);
    return f;
}

// Where one term of a field lies: its bits in the field (`width` bits
// wide); the bits of the operand they hold start at bit `-term.shift` of
// the field. A masked term holds its mask's bits; an unmasked one those from
// its shift up to the next term's shift in the same field, or up to the
// field's top (`to_top`: a signed field's sign carries over); a literal its
// own bits.
struct TermBits {
    std::uint64_t bits = 0;
    bool to_top = false;
    int operand_top = -1;  // the highest operand bit it holds
};

constexpr TermBits term_bits(const FieldValue& sum, std::size_t index, unsigned width) {
    auto below = [](int bit) { return bit >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bit) - 1; };
    auto forward = [](std::uint64_t v, int shift) { return shift >= 0 ? v << shift : v >> -shift; };
    const Term& term = sum.terms[index];
    const std::uint64_t field = below(static_cast<int>(width));
    TermBits out;
    if (term.step < 0) {
        out.bits = forward(static_cast<std::uint64_t>(term.literal), term.shift) & field;
        return out;
    }
    if (term.masked) {
        out.bits = forward(term.mask, term.shift) & field;
        out.operand_top = term.mask ? 63 - std::countl_zero(term.mask) : -1;
        return out;
    }
    int low = std::max<int>(term.shift, 0);
    int high = static_cast<int>(width);
    for (std::size_t t = 0; t < sum.count; ++t)
        if (t != index && sum.terms[t].shift > term.shift) high = std::min<int>(high, sum.terms[t].shift);
    out.to_top = high == static_cast<int>(width);
    if (low < high) out.bits = below(high) & ~below(low);
    out.operand_top = high - 1 - term.shift;
    return out;
}

// An operation code as its family names it: the value of byte 7 of an
// instruction's first word. `span` codes from `value` on are the family's
// where an operand is added into that byte (cap's mode). The families list
// theirs in kOpCodes, each code once; the table's checks see that no two
// codes overlap and that every class starts with one.
struct OpCode {
    const char* name;
    std::uint8_t value;
    std::uint8_t span = 1;
};

// One family's list of codes, for the table's checks.
struct FamilyCodes {
    const char* family;
    const OpCode* codes;
    std::size_t count;
};
template <std::size_t N>
constexpr FamilyCodes family_codes(const char* family, const OpCode (&codes)[N]) {
    return {family, codes, N};
}

// Not a constant expression: a name no list holds fails to compile.
inline void no_such_operation_code() {}

template <std::size_t N>
constexpr long long code_in(const OpCode (&codes)[N], const char* name) {
    for (const OpCode& c : codes) {
        std::size_t i = 0;
        while (c.name[i] && c.name[i] == name[i]) ++i;
        if (c.name[i] == name[i]) return c.value;
    }
    no_such_operation_code();
    return 0;
}

// Byte 7 of the second word of the two-word forms, and of DDR playback's.
inline constexpr long long kSecondWord = 0xC0, kDdrSecondWord = 0xF0;

// The format of a class that occupies no words.
inline constexpr Format kNoFields{};

// The format of the three-word jumps.
inline constexpr Format kBaseThenZeroWords{.extends_base = true};

}  // namespace orrery::isa
