#include "assembler/isa/packing_fault.hpp"

#include "assembler/isa/class_reading.hpp"

namespace orrery::isa {

TermReach term_reach(int shift, const asmcore::FieldLetter& letter) {
    if (shift >= 0) {
        const std::int64_t unit = std::int64_t{1} << shift;
        // Rounded towards the inside of the range on both ends.
        const std::int64_t low = letter.low >= 0 ? (letter.low + unit - 1) / unit : -((-letter.low) / unit);
        return {low, letter.high / unit};
    }
    return {letter.low * (std::int64_t{1} << -shift), ((letter.high + 1) << -shift) - 1};
}

FieldOperands field_operands(const InstructionClass& cls, std::size_t field, const asmcore::FieldLetter& letter) {
    FieldOperands out;
    const Format& format = *resolving_class(InstructionSet::builtin(), cls).format;
    if (field >= format.field_count) return out;
    const FieldValue& sum = format.fields[field];
    for (std::size_t t = 0; t < sum.count; ++t) {
        const Term& term = sum.terms[t];
        if (term.step < 0 || term.masked) continue;
        const Step& step = format.steps[static_cast<std::size_t>(term.step)];
        if (step.slot >= 0) {
            const TermReach reach = term_reach(term.shift, letter);
            out.at[out.count++] = {step.slot, step.kind, reach.low, reach.high};
        }
    }
    return out;
}

std::string_view operand_name(const InstructionClass& cls, int slot) {
    const Slot& s = cls.binding->slots[static_cast<std::size_t>(slot)];
    return s.operand >= 0 ? cls.binding->names[static_cast<std::size_t>(s.operand)] : s.attribute;
}

}  // namespace orrery::isa
