// The instruction table's own checks, run when the table is compiled: a
// table that breaks one does not build, and the compiler's message names
// the row (see kInstructionTable's static_assert).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "assembler/core/word_layout.hpp"
#include "assembler/isa/class_rows.hpp"

namespace orrery::isa {

// A fault's text, short enough to stand in a template argument, which is
// how the compiler shows it.
struct TableFault {
    char text[160] = {};
    constexpr bool found() const { return text[0] != '\0'; }
    constexpr std::string_view view() const { return text; }
};

namespace table_check {

constexpr TableFault fault(std::initializer_list<std::string_view> pieces) {
    TableFault f;
    std::size_t n = 0;
    for (std::string_view piece : pieces)
        for (char c : piece)
            if (n + 1 < sizeof f.text) f.text[n++] = c;
    return f;
}

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}
template <std::size_t N>
constexpr std::string_view key(const ClassRows<N>& t, std::size_t i) {
    return t[i].mnemonic ? t[i].mnemonic : t[i].name;
}

constexpr bool reads_constant(const Format& f, Constant k) {
    for (std::size_t s = 0; s < f.step_count; ++s)
        if (f.steps[s].slot < 0 && f.steps[s].constant == k) return true;
    return false;
}

// The field widths of a layout, in bits, and whether every letter is known.
struct Widths {
    std::array<unsigned, asmcore::kMaxLettersPerWord> bits{};
    std::size_t count = 0;
    std::size_t bytes = 0;
    bool known = true;
};
constexpr Widths widths(std::string_view layout) {
    Widths w;
    for (char c : layout) {
        // By index: with UBSan's null checks GCC cannot compare a pointer
        // into the letter table with null at compile time.
        const int letter = asmcore::letter_index(c);
        if (letter < 0 || w.count == w.bits.size()) {
            w.known = false;
            return w;
        }
        const std::uint8_t width = asmcore::kLetters[static_cast<std::size_t>(letter)].width;
        w.bits[w.count++] = 8u * width;
        w.bytes += width;
    }
    return w;
}

// A class refused before it is encoded: its constants are attributes only.
template <std::size_t N>
constexpr bool refused(const ClassRows<N>& t, std::size_t i) {
    return t.binding(i).style == BindStyle::unsupported;
}

// Whether two classes give equal words for equal operands: the same format
// over the same binding and layout, and the same value of every constant
// that format reads.
template <std::size_t N>
constexpr bool same_words(const ClassRows<N>& t, std::size_t a, std::size_t b) {
    if (t.format_row(a) != t.format_row(b) ||
        t.format_row(t.encoder_base_row(a)) != t.format_row(t.encoder_base_row(b)) ||
        t.binding_row(a) != t.binding_row(b) || t.abi_count(a) != t.abi_count(b) ||
        t.bytes_fmt(a) != t.bytes_fmt(b) || t.abi_count(a) == 0 || refused(t, a))
        return false;
    const Format& f = t.first_word_format(a);
    for (std::size_t k = 0; k < kConstantCount; ++k) {
        const auto constant = static_cast<Constant>(k);
        if (reads_constant(f, constant) && t.constant(a, constant) != t.constant(b, constant)) return false;
    }
    return true;
}

template <std::size_t N>
constexpr TableFault row_fault(const ClassRows<N>& t, std::size_t i) {
    const InstructionRow& row = t[i];
    const std::string_view name = row.name;
    if (row.base && t.base_row(i) == i) return fault({name, ": its base ", row.base, " is not defined before it"});
    if (!row.base && !(row.mnemonic && row.abi_count && row.bytes_fmt && row.binding && row.format))
        return fault({name, ": the root must set every fact a class inherits"});
    if (row.family && !has_title(*row.family)) return fault({name, ": its family has no title in kFamilyTitles"});
    // A class derived from NopAbi itself starts a family of its own: one
    // that named none would silently join NopAbi's.
    if (!row.family && row.base && std::string_view(row.base) == "NopAbi")
        return fault({name, ": a class derived from NopAbi names its family"});
    static_assert(kMaxKeyLength == 15, "the message below names the length");
    if (key(t, i).size() > kMaxKeyLength) return fault({name, ": its key is longer than 15 characters"});
    for (std::size_t j = 0; j < i; ++j)
        if (same_key(key(t, i), key(t, j))) return fault({name, ": its key is taken by ", t[j].name});

    const Widths layout = widths(t.bytes_fmt(i));
    const int words = t.abi_count(i);
    if (!layout.known) return fault({name, ": its layout has a letter the assembler does not know"});
    if (words < 0 || static_cast<std::size_t>(words) > kMaxWords) return fault({name, ": too many words"});
    if (words > 0 && layout.bytes != asmcore::kWordBytes) return fault({name, ": its layout does not fill 8 bytes"});
    const Format& own = t.format(i);
    const Format& first = t.first_word_format(i);
    const std::size_t letters = layout.count * static_cast<std::size_t>(own.extends_base ? 1 : words);
    if (words > 0 && first.field_count != letters)
        return fault({name, ": its format does not fill each field of its words"});
    for (std::size_t k = 0; k < first.field_count && layout.count; ++k) {
        const FieldValue& sum = first.fields[k];
        const unsigned width = layout.bits[k % layout.count];
        for (std::size_t a = 0; a < sum.count; ++a)
            for (std::size_t b = 0; b < a; ++b)
                if (term_bits(sum, a, width).bits & term_bits(sum, b, width).bits)
                    return fault({name, ": two terms of one field overlap"});
        for (std::size_t a = 0; a < sum.count; ++a) {
            const Term& term = sum.terms[a];
            const std::uint64_t moved = term.shift >= 0 ? term.mask << term.shift : term.mask >> -term.shift;
            if (term.masked && (moved != term_bits(sum, a, width).bits ||
                                (term.shift >= 0 ? moved >> term.shift : moved << -term.shift) != term.mask))
                return fault({name, ": a masked term's bits leave its field"});
            // Shifted past the field's top, an operand would be dropped whole.
            if (term.step >= 0 && !term_bits(sum, a, width).bits)
                return fault({name, ": a term's operand lies outside its field"});
        }
    }
    for (std::size_t k = 0; k < kConstantCount; ++k)
        if (row.constants[k] && !row.format && !row.same_encoding_as && !refused(t, i) &&
            !reads_constant(first, static_cast<Constant>(k)))
            return fault({name, " sets ", kConstantNames[k], ", which its format does not read: it encodes as ",
                          t[t.format_row(i)].name});

    // Equal words for equal operands: allowed where both name the same class.
    for (std::size_t j = 0; j < i; ++j)
        if (same_words(t, i, j) && t.printed_name(i) != t.printed_name(j))
            return fault({name, " encodes as ", t[j].name, ": set .same_encoding_as = \"", t.printed_name(j),
                          "\" if meant"});
    if (row.same_encoding_as) {
        bool found = false;
        for (std::size_t j = 0; j < i; ++j)
            if (std::string_view(t[j].name) == row.same_encoding_as) found = same_words(t, i, j);
        if (!found) return fault({name, ": same_encoding_as names ", row.same_encoding_as,
                                  ", an earlier class it does not encode as"});
    }
    return {};
}

struct Hex {
    char text[5] = {'0', 'x', '0', '0', '\0'};
    constexpr explicit Hex(unsigned v) {
        constexpr char digits[] = "0123456789ABCDEF";
        text[2] = digits[(v >> 4) & 15];
        text[3] = digits[v & 15];
    }
    constexpr std::string_view view() const { return text; }
};

// Byte 7 of the class's first word with every operand zero: the literals
// and constants of the field that ends the word.
template <std::size_t N>
constexpr long long byte_7(const ClassRows<N>& t, std::size_t i) {
    const Format& f = t.first_word_format(i);
    const std::size_t letters = widths(t.bytes_fmt(i)).count;
    if (letters == 0 || letters > f.field_count) return -1;
    const FieldValue& sum = f.fields[letters - 1];
    long long value = 0;
    for (std::size_t k = 0; k < sum.count; ++k) {
        const Term& term = sum.terms[k];
        long long v = 0;
        if (term.step < 0) {
            v = term.literal;
        } else if (const Step& step = f.steps[static_cast<std::size_t>(term.step)]; step.slot < 0) {
            v = t.constant(i, step.constant).value_or(0);
        }
        if (term.masked) v &= static_cast<long long>(term.mask);
        v = term.shift >= 0 ? v << term.shift : v >> -term.shift;
        value += v;
    }
    return value;
}

template <std::size_t N>
constexpr TableFault code_fault(const ClassRows<N>& t, std::span<const FamilyCodes> families) {
    for (std::size_t a = 0; a < families.size(); ++a)
        for (std::size_t x = 0; x < families[a].count; ++x) {
            const OpCode& one = families[a].codes[x];
            if (one.value <= kSecondWord && kSecondWord < one.value + one.span)
                return fault({families[a].family, "'s ", one.name, " takes 0xC0, the second words' mark"});
            if (one.value <= kDdrSecondWord && kDdrSecondWord < one.value + one.span)
                return fault({families[a].family, "'s ", one.name, " takes 0xF0, the DDR second word's mark"});
            for (std::size_t b = 0; b <= a; ++b)
                for (std::size_t y = 0; y < (b == a ? x : families[b].count); ++y) {
                    const OpCode& other = families[b].codes[y];
                    if (one.value < other.value + other.span && other.value < one.value + one.span)
                        return fault({"operation codes overlap: ", families[a].family, "'s ", one.name, " ",
                                      Hex(one.value).view(), " and ", families[b].family, "'s ", other.name, " ",
                                      Hex(other.value).view()});
                }
        }
    for (std::size_t i = 0; i < N; ++i) {
        if (t.abi_count(i) == 0 || refused(t, i)) continue;
        const long long code = byte_7(t, i);
        bool named = false;
        for (const FamilyCodes& family : families)
            for (std::size_t x = 0; x < family.count; ++x)
                named |= family.codes[x].value <= code && code < family.codes[x].value + family.codes[x].span;
        if (!named)
            return fault({t[i].name, ": byte 7 of its first word holds ",
                          code >= 0 && code < 256 ? Hex(static_cast<unsigned>(code)).view() : "no byte",
                          ", which no family's kOpCodes names"});
    }
    return {};
}

}  // namespace table_check

// The first fault of the table and its families' operation codes, or none.
template <std::size_t N>
constexpr TableFault first_table_fault(const ClassRows<N>& t, std::span<const FamilyCodes> codes) {
    for (std::size_t i = 0; i < N; ++i)
        if (TableFault f = table_check::row_fault(t, i); f.found()) return f;
    return table_check::code_fault(t, codes);
}

// Instantiated with the table's first fault; a fault stops the build here,
// the compiler showing the fault's text as the template argument.
template <TableFault Fault>
struct instruction_table_fault {
    static_assert(!Fault.found(), "the instruction table has a fault, shown in the argument above");
};

}  // namespace orrery::isa
