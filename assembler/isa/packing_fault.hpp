// Wording a value that does not fit its field: the operand whose value
// overfills the field, named with the range its term leaves it, or else
// the field itself. Both the native path and the host's packing use it, so
// a failure reads the same on either.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assembler/isa/instruction_set.hpp"

namespace orrery::isa {

// The values v for which (v << shift), or v >> -shift, lies in the
// letter's range: what an unmasked term leaves its operand.
struct TermReach {
    std::int64_t low;
    std::int64_t high;
};
TermReach term_reach(int shift, const asmcore::FieldLetter& letter);

// An operand that reaches a field unmasked, and the values that keep its
// term within the field's letter when the field holds nothing else.
struct FieldOperand {
    int slot;
    Resolve kind;
    std::int64_t low;
    std::int64_t high;
};

struct FieldOperands {
    std::array<FieldOperand, kMaxTerms> at{};
    std::size_t count = 0;
};

// Field `field` counted over all the instruction's words, laid out by
// `letter`; none for the zero words of the three-word forms, literals,
// constants and masked terms (a masked term always fits).
FieldOperands field_operands(const InstructionClass& cls, std::size_t field, const asmcore::FieldLetter& letter);

// The operand's name as the usage line gives it (the attribute for a fixed text).
std::string_view operand_name(const InstructionClass& cls, int slot);

struct PackingFault {
    std::string text;
    int slot;  // the binding slot at fault, -1 for none
};

// `value` is field `field`'s value as text; `out_of_range(operand)` gives
// that operand's value as text when it lies outside the operand's range.
template <class OutOfRange>
PackingFault field_fault(const InstructionClass& cls, std::size_t field, const asmcore::FieldLetter& letter,
                         std::string_view value, OutOfRange out_of_range) {
    const FieldOperands operands = field_operands(cls, field, letter);
    for (std::size_t i = 0; i < operands.count; ++i) {
        const FieldOperand& op = operands.at[i];
        if (std::optional<std::string> text = out_of_range(op))
            return {asmcore::operand_range_text(operand_name(cls, op.slot), *text, op.low, op.high), op.slot};
    }
    return {asmcore::field_range_text(field, value, letter), operands.count ? operands.at[0].slot : -1};
}

}  // namespace orrery::isa
