// The one encoder: a class's word format evaluated over a context, which
// resolves operands, reads constants and takes the field values; see
// NativeEncoding (assembly/) and the host's ObjectEncoding.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "assembler/isa/instruction_set.hpp"
#include "assembler/isa/word_format.hpp"

namespace orrery::isa {

// A context C supplies `Int` and
//   reg/imm/event/cache/target(slot) -> Int   an operand slot resolved
//   constant(Constant) -> Int                 a class constant
//   lit(long long), lit_unsigned(unsigned long long) -> Int
//   fields(std::span<const Int>)              the values, in layout order
//   extend_with_zero_words()                  the base's fields, then zeros
// Every step runs, in order, before any field is worked out; a context that
// fails a step keeps its first error and lets the rest run on.
template <class C>
void encode(const Format& format, C& c) {
    using Int = typename C::Int;
    if (format.extends_base) {
        c.extend_with_zero_words();
        return;
    }
    // Where the format is a constant (a reader's packer for one format) the
    // loops unroll and every branch on the format folds away.
    const std::size_t steps = std::min<std::size_t>(format.step_count, kMaxSteps);
    const std::size_t count = std::min<std::size_t>(format.field_count, kMaxFormatFields);
    std::array<Int, kMaxSteps> values{};
#pragma GCC unroll 10
    for (std::size_t i = 0; i < steps; ++i) {
        const Step& s = format.steps[i];
        if (s.slot < 0) {
            values[i] = c.constant(s.constant);
            continue;
        }
        switch (s.kind) {
            case Resolve::reg: values[i] = c.reg(s.slot); break;
            case Resolve::imm: values[i] = c.imm(s.slot); break;
            case Resolve::event: values[i] = c.event(s.slot); break;
            case Resolve::cache: values[i] = c.cache(s.slot); break;
            case Resolve::target: values[i] = c.target(s.slot); break;
        }
    }
    auto term_value = [&](const Term& term) {
        Int v = term.step < 0 ? c.lit(term.literal) : values[static_cast<std::size_t>(term.step)];
        if (term.masked) v = v & c.lit_unsigned(term.mask);
        if (term.shift > 0) v = v << term.shift;
        if (term.shift < 0) v = v >> -term.shift;
        return v;
    };
    std::array<Int, kMaxFormatFields> fields{};
#pragma GCC unroll 10
    for (std::size_t k = 0; k < count; ++k) {
        const FieldValue& sum = format.fields[k];
        const std::size_t terms = std::min<std::size_t>(sum.count, kMaxTerms);
        fields[k] = term_value(sum.terms[0]);
#pragma GCC unroll 5
        for (std::size_t t = 1; t < terms; ++t) fields[k] = fields[k] + term_value(sum.terms[t]);
    }
    c.fields(std::span<const Int>(fields.data(), count));
}

template <class C>
void encode(const InstructionClass& cls, C& c) {
    encode(*cls.format, c);
}

}  // namespace orrery::isa
