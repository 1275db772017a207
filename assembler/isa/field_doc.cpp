// Word layouts and operand ranges of the built-in classes, worded from
// their formats.
#include "assembler/isa/field_doc.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "assembler/core/word_layout.hpp"
#include "assembler/isa/class_reading.hpp"
#include "assembler/isa/packing_fault.hpp"

namespace orrery::isa {

namespace {

using asmcore::Number;

std::string hex(unsigned long long v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", v);
    return text;
}

std::string decimal(Number v) { return std::to_string(static_cast<long long>(v)); }

// The step that resolves slot `slot`, or -1.
int step_of_slot(const Format& f, int slot) {
    for (std::size_t i = 0; i < f.step_count; ++i)
        if (f.steps[i].slot == slot) return static_cast<int>(i);
    return -1;
}

long long constant_value(const InstructionClass& cls, Constant k) {
    const auto& v = cls.constants[static_cast<std::size_t>(k)];
    return v ? *v : 0;
}

// `in_sum`: the term is added to others, so a shift is bracketed (in C, as
// in Python, + binds tighter than a shift).
std::string term_text(const InstructionClass& cls, const Format& f, const Term& t, bool in_sum) {
    if (t.step < 0) return constant_text(t.literal);
    const Step& step = f.steps[static_cast<std::size_t>(t.step)];
    std::string text = step.slot >= 0 ? std::string(operand_name(cls, step.slot))
                                      : kConstantNames[static_cast<std::size_t>(step.constant)];
    if (t.masked) text = (in_sum || t.shift) ? "(" + text + " & " + hex(t.mask) + ")" : text + " & " + hex(t.mask);
    if (t.shift > 0) text += " << " + std::to_string(t.shift);
    if (t.shift < 0) text += " >> " + std::to_string(-t.shift);
    return in_sum && t.shift != 0 ? "(" + text + ")" : text;
}

// The value a term adds when no operand is in it: literals and constants.
std::optional<Number> fixed_value(const InstructionClass& cls, const Format& f, const Term& t) {
    Number v = t.literal;
    if (t.step >= 0) {
        const Step& step = f.steps[static_cast<std::size_t>(t.step)];
        if (step.slot >= 0) return std::nullopt;
        v = constant_value(cls, step.constant);
    }
    if (t.masked) v &= static_cast<Number>(t.mask);
    return t.shift >= 0 ? v << t.shift : v >> -t.shift;
}

std::string field_text(const InstructionClass& cls, const Format& f, const FieldValue& value) {
    if (value.count == 0) return "0";
    std::string text;
    bool fixed = true, named_constant = false;
    Number sum = 0;
    for (std::size_t i = 0; i < value.count; ++i) {
        const Term& t = value.terms[i];
        text += (i ? " + " : "") + term_text(cls, f, t, value.count > 1);
        if (auto v = fixed_value(cls, f, t)) sum += *v;
        else fixed = false;
        named_constant |= t.step >= 0 && f.steps[static_cast<std::size_t>(t.step)].slot < 0;
    }
    if (fixed && named_constant) text += " = " + constant_text(static_cast<long long>(sum));
    return text;
}

std::string bits_text(std::uint64_t mask) {
    int count = std::popcount(mask);
    if ((mask & (mask + 1)) == 0) return "masked to " + std::to_string(count) + " bit" + (count == 1 ? "" : "s");
    int low = std::countr_zero(mask), high = 63 - std::countl_zero(mask);
    if (count == high - low + 1)
        return low == high ? "masked to bit " + std::to_string(low)
                           : "masked to bits " + std::to_string(low) + "-" + std::to_string(high);
    return "masked to the bits of " + hex(mask);
}

}  // namespace

std::vector<FieldDoc> field_docs(const InstructionSet& set, const InstructionClass& cls) {
    std::vector<FieldDoc> out;
    if (cls.binding->style == BindStyle::unsupported || cls.abi_count <= 0) return out;
    const InstructionClass& resolving = resolving_class(set, cls);
    const asmcore::WordLayout& layout = cls.layout;
    for (int word = 0; word < cls.abi_count; ++word) {
        int offset = 0;
        for (std::size_t i = 0; i < layout.count; ++i) {
            const asmcore::FieldLetter& letter = *layout.fields[i];
            std::size_t index = static_cast<std::size_t>(word) * layout.count + i;
            std::string value = "0";
            if (word < resolving.abi_count && index < resolving.format->field_count)
                value = field_text(cls, *resolving.format, resolving.format->fields[index]);
            out.push_back({word, offset, offset + letter.width - 1, letter.letter, value});
            offset += letter.width;
        }
    }
    return out;
}

std::optional<long long> operation_code(const InstructionSet& set, const InstructionClass& cls) {
    if (cls.binding->style == BindStyle::unsupported || cls.abi_count <= 0) return std::nullopt;
    const Format& format = *resolving_class(set, cls).format;
    const asmcore::WordLayout& layout = cls.layout;
    if (layout.count == 0 || layout.fields[layout.count - 1]->width != 1) return std::nullopt;
    const FieldValue& top = format.fields[layout.count - 1];
    Number sum = 0;
    for (std::size_t i = 0; i < top.count; ++i)
        if (auto v = fixed_value(cls, format, top.terms[i])) sum += *v;
    return static_cast<long long>(sum);
}

std::string operand_range(const InstructionSet& set, const InstructionClass& cls, std::size_t operand) {
    const Binding& b = *cls.binding;
    if (b.style != BindStyle::store) return "never read: the instruction is refused";
    int slot = -1;
    for (std::size_t s = 0; s < b.slot_count; ++s)
        if (b.slots[s].operand == static_cast<int>(operand)) slot = static_cast<int>(s);
    const Format& f = *resolving_class(set, cls).format;
    const int step = step_of_slot(f, slot);
    if (step < 0) return "never read";
    const Resolve kind = f.steps[static_cast<std::size_t>(step)].kind;
    if (kind == Resolve::reg)
        return std::string("%A0..%A7 or a named register") + (b.slots[static_cast<std::size_t>(slot)].upper ? ", in any case" : "");
    if (kind == Resolve::event) return "event names joined by |";

    // The bounds every unmasked term leaves, and the bits the masked ones keep.
    Number low = 0, high = 0;
    bool bounded = false;
    std::uint64_t kept = 0;
    std::string shared;
    const asmcore::WordLayout& layout = cls.layout;
    for (std::size_t index = 0; index < f.field_count; ++index) {
        const asmcore::FieldLetter& letter = *layout.fields[index % layout.count];
        const FieldValue& value = f.fields[index];
        bool here = false;
        for (std::size_t i = 0; i < value.count; ++i) {
            const Term& t = value.terms[i];
            if (t.step != step) continue;
            if (t.masked) {
                kept |= t.mask;
                continue;
            }
            const TermReach reach = term_reach(t.shift, letter);
            low = bounded ? std::max<Number>(low, reach.low) : reach.low;
            high = bounded ? std::min<Number>(high, reach.high) : reach.high;
            bounded = here = true;
        }
        if (!here || value.count < 2) continue;
        // Other operands share the field: the sum must fit as well.
        bool others = false;
        for (std::size_t i = 0; i < value.count; ++i)
            others |= value.terms[i].step >= 0 && value.terms[i].step != step &&
                      f.steps[static_cast<std::size_t>(value.terms[i].step)].slot >= 0;
        if (others)
            shared = " alone; " + field_text(cls, f, value) + " must lie in " + decimal(letter.low) + ".." +
                     decimal(letter.high);
    }
    if (!bounded) return bits_text(kept);
    std::string range = decimal(low) + ".." + decimal(high);
    if (kind == Resolve::target) range = "word address " + range;
    return range + shared;
}

}  // namespace orrery::isa
