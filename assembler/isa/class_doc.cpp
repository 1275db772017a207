// Docstrings of the built-in instruction classes, worded from their rows.
#include "assembler/isa/class_doc.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "assembler/isa/class_reading.hpp"
#include "assembler/isa/field_doc.hpp"

namespace orrery::isa {

namespace {

// The slot that stores named operand `operand`, or -1.
int slot_of_operand(const Binding& b, std::size_t operand) {
    for (std::size_t s = 0; s < b.slot_count; ++s)
        if (b.slots[s].operand == static_cast<int>(operand)) return static_cast<int>(s);
    return -1;
}

const char* count_word(int n) {
    static const char* const words[] = {"no", "one", "two", "three", "four"};
    return n >= 0 && n < 5 ? words[n] : "several";
}

std::string words_text(const InstructionSet& set, const InstructionClass& cls) {
    std::string s = std::string(count_word(cls.abi_count)) + " machine word" + (cls.abi_count == 1 ? "" : "s");
    if (cls.encoder_base >= 0) {
        const InstructionClass& base = set.at(cls.encoder_base);
        return s + ": the word of " + base.mnemonic + " (layout " + base.bytes_fmt + "), then " +
               count_word(cls.abi_count - base.abi_count) + " zero words";
    }
    return s + " (layout " + cls.bytes_fmt + (cls.abi_count > 1 ? " each" : "") + ")";
}

// A paragraph broken at blanks into lines of at most 72 characters, as
// help() shows docstrings unwrapped.
std::string wrapped(const std::string& text) {
    std::string out;
    std::size_t line_start = 0, last_blank = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == ' ') last_blank = out.size() - 1;
        if (out.size() - line_start > 72 && last_blank != std::string::npos && last_blank > line_start) {
            out[last_blank] = '\n';
            line_start = last_blank + 1;
            last_blank = std::string::npos;
        }
    }
    return out;
}

// The word layout, a line a field, byte 7 (the most significant) last;
// the trailing words after the first that hold nothing but zeros are named
// together.
std::string layout_text(const InstructionSet& set, const InstructionClass& cls) {
    const std::vector<FieldDoc> fields = field_docs(set, cls);
    if (fields.empty()) return "";
    auto zero = [&fields](int word) {
        for (const FieldDoc& f : fields)
            if (f.word == word && f.value != "0") return false;
        return true;
    };
    int shown = cls.abi_count;  // the words before the trailing zero ones
    while (shown > 1 && zero(shown - 1)) --shown;
    std::string doc = "\nWord layout, byte 0 the least significant:\n";
    for (int word = 0; word < shown; ++word) {
        if (cls.abi_count > 1) doc += "  word " + std::to_string(word + 1) + ":\n";
        for (const FieldDoc& f : fields) {
            if (f.word != word) continue;
            std::string bytes = f.first_byte == f.last_byte
                                    ? "byte " + std::to_string(f.first_byte)
                                    : "bytes " + std::to_string(f.first_byte) + "-" + std::to_string(f.last_byte);
            bytes.resize(std::max<std::size_t>(bytes.size(), 10), ' ');
            doc += "    " + bytes + " " + f.letter + "  " + f.value + "\n";
        }
    }
    if (shown < cls.abi_count)
        doc += shown + 1 == cls.abi_count ? "  word " + std::to_string(cls.abi_count) + ": zero\n"
                                          : "  words " + std::to_string(shown + 1) + "-" +
                                                std::to_string(cls.abi_count) + ": zero\n";
    return doc;
}

}  // namespace

const char* kind_name(Resolve kind) {
    switch (kind) {
        case Resolve::reg: return "register";
        case Resolve::imm: return "immediate";
        case Resolve::event: return "event expression";
        case Resolve::cache: return "cache address";
        case Resolve::target: return "jump target";
    }
    return "";
}

bool operand_upper_cased(const InstructionClass& cls, std::size_t operand) {
    int slot = operand < cls.binding->named ? slot_of_operand(*cls.binding, operand) : -1;
    return slot >= 0 && cls.binding->slots[static_cast<std::size_t>(slot)].upper;
}

std::optional<Resolve> operand_kind(const InstructionSet& set, const InstructionClass& cls, std::size_t operand) {
    const Binding& b = *cls.binding;
    if (b.style != BindStyle::store || operand >= b.named) return std::nullopt;
    int slot = slot_of_operand(b, operand);
    const Format& format = *resolving_class(set, cls).format;
    for (std::size_t i = 0; i < format.step_count; ++i)
        if (format.steps[i].slot == slot) return format.steps[i].kind;
    return std::nullopt;
}

std::string class_doc(const InstructionSet& set, const InstructionClass& cls) {
    const Binding& b = *cls.binding;
    std::string doc = cls.mnemonic;
    for (std::size_t i = 0; i < b.named; ++i) doc += std::string(i ? ", " : " ") + b.names[i];
    doc += "\n\n";
    std::string summary = family_title(cls.family);
    if (b.style == BindStyle::unsupported) {
        summary += std::string(b.named ? ", refused: a line that gives its operands" : ", refused: every line") +
                   " fails with RuntimeError, the line diagnostic and then \"" + cls.mnemonic +
                   " is not supported\" on a second line.";
        if (b.named) summary += " A line short of them fails with the operand listing.";
    } else {
        summary += ", " + words_text(set, cls) + ".";
    }
    doc += wrapped(summary) + "\n";

    if (b.named) {
        doc += "\nOperands:\n";
        std::size_t width = 0;
        for (std::size_t i = 0; i < b.named; ++i) width = std::max(width, std::strlen(b.names[i]));
        for (std::size_t i = 0; i < b.named; ++i) {
            std::string line = std::string("    ") + b.names[i];
            line.append(width + 2 - std::strlen(b.names[i]), ' ');
            auto kind = operand_kind(set, cls, i);
            line += kind ? kind_name(*kind) : "checked for, never read";
            const Slot& slot = b.slots[static_cast<std::size_t>(slot_of_operand(b, i))];
            if (operand_upper_cased(cls, i)) line += ", upper-cased first";
            if (std::strcmp(slot.attribute, b.names[i]) != 0) line += std::string(", stored as ") + slot.attribute;
            if (kind && *kind != Resolve::reg && *kind != Resolve::event) line += ", " + operand_range(set, cls, i);
            doc += line + "\n";
        }
    } else if (b.style == BindStyle::ignore) {
        doc += "\nTakes no operands; operand texts given are kept in abi_param and never read.\n";
    }

    doc += layout_text(set, cls);

    std::string fixed;
    for (std::size_t s = 0; s < b.slot_count; ++s)
        if (b.slots[s].fixed)
            fixed += std::string(fixed.empty() ? "" : ", ") + b.slots[s].attribute + " " + b.slots[s].fixed;
    if (!fixed.empty()) doc += "\n" + wrapped("Fixed operand texts: " + fixed + ".") + "\n";

    std::string constants;
    for (std::size_t k = 0; k < kConstantCount; ++k)
        if (cls.constants[k])
            constants += std::string(constants.empty() ? "" : ", ") + kConstantNames[k] + " " +
                         constant_text(*cls.constants[k]);
    if (!constants.empty()) doc += "\nClass constants: " + constants + ".\n";
    if (cls.base >= 0) doc += std::string("\nDerived from ") + set.at(cls.base).name + ".";
    return doc;
}

std::string init_doc(const InstructionClass& cls) {
    const Binding& b = *cls.binding;
    switch (b.style) {
        case BindStyle::ignore: return "Bind nothing: any operand texts are accepted.";
        case BindStyle::section: return "Store the first operand text as flag, and -1 as idx.";
        case BindStyle::unsupported: return "Check that the named operands are given, then refuse the line.";
        case BindStyle::store: break;
    }
    std::string names;
    for (std::size_t i = 0; i < b.named; ++i) names += std::string(i ? ", " : "") + b.names[i];
    return "Bind the operand texts, in order, to " + names + "; further texts stay unbound.";
}

}  // namespace orrery::isa
