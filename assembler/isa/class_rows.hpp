// What a class inherits, resolved over a table of rows when the table is
// compiled: the one rule of inheritance. Each fact is taken from the row of
// the class itself if it sets it, else from the nearest base that does.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {

template <std::size_t N>
struct ClassRows {
    const InstructionRow* rows;
    // The row of each row's base; the row itself for the root and for a
    // base not defined before its class (which the table's checks refuse).
    std::array<std::size_t, N> bases{};

    constexpr explicit ClassRows(const InstructionRow (&table)[N]) : rows(table) {
        for (std::size_t index = 0; index < N; ++index) {
            const char* base = table[index].base;
            std::size_t row = 0;
            while (base && row < index && std::string_view(table[row].name) != base) ++row;
            bases[index] = base && row < index ? row : index;
        }
    }

    static constexpr std::size_t size() { return N; }
    constexpr const InstructionRow& operator[](std::size_t index) const { return rows[index]; }
    constexpr std::size_t base_row(std::size_t index) const { return bases[index]; }

    // The row whose class body sets what `sets` asks of a row, for the class of row `index`.
    template <class Sets>
    constexpr std::size_t row_setting(std::size_t index, Sets sets) const {
        while (!sets(rows[index]) && base_row(index) != index) index = base_row(index);
        return index;
    }

    constexpr std::size_t format_row(std::size_t index) const {
        return row_setting(index, [](const InstructionRow& r) { return r.format.has_value(); });
    }
    constexpr std::size_t binding_row(std::size_t index) const {
        return row_setting(index, [](const InstructionRow& r) { return r.binding.has_value(); });
    }

    // The format the class of row `index` takes: its own, else its base's.
    constexpr const Format& format(std::size_t index) const {
        const InstructionRow& row = rows[format_row(index)];
        return row.format ? **row.format : kNoFields;
    }
    // For a format that extends its base: the row whose format fills the
    // first word (the base of the row that set the format); else `index`.
    constexpr std::size_t encoder_base_row(std::size_t index) const {
        const std::size_t row = format_row(index);
        return format(row).extends_base ? base_row(row) : index;
    }
    // The format that resolves the class's operands and fills its first word.
    constexpr const Format& first_word_format(std::size_t index) const { return format(encoder_base_row(index)); }

    constexpr const Binding& binding(std::size_t index) const {
        const InstructionRow& row = rows[binding_row(index)];
        return row.binding ? *row.binding : kIgnore;
    }
    constexpr int abi_count(std::size_t index) const {
        const auto& row = rows[row_setting(index, [](const InstructionRow& r) { return r.abi_count.has_value(); })];
        return row.abi_count.value_or(0);
    }
    constexpr std::string_view bytes_fmt(std::size_t index) const {
        const auto& row = rows[row_setting(index, [](const InstructionRow& r) { return r.bytes_fmt != nullptr; })];
        return row.bytes_fmt ? row.bytes_fmt : "";
    }
    constexpr const char* mnemonic(std::size_t index) const {
        const auto& row = rows[row_setting(index, [](const InstructionRow& r) { return r.mnemonic != nullptr; })];
        return row.mnemonic ? row.mnemonic : "";
    }
    constexpr Family family(std::size_t index) const {
        const auto& row = rows[row_setting(index, [](const InstructionRow& r) { return r.family.has_value(); })];
        return row.family.value_or(Family::none);
    }
    // Each constant is inherited on its own, as a class attribute is.
    constexpr const std::optional<long long>& constant(std::size_t index, Constant k) const {
        const auto at = static_cast<std::size_t>(k);
        return rows[row_setting(index, [at](const InstructionRow& r) { return r.constants[at].has_value(); })]
            .constants[at];
    }
    // The class whose name the disassembler prints for the words of row
    // `index`: the one its row says it encodes as, else itself.
    constexpr std::string_view printed_name(std::size_t index) const {
        return rows[index].same_encoding_as ? rows[index].same_encoding_as : rows[index].name;
    }
};

}  // namespace orrery::isa
