// One row per instruction class: what its own class body sets (constants,
// binding step, word format). Everything a class inherits is derived
// from its base's row by the instruction set, never written twice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "assembler/isa/word_format.hpp"

namespace orrery::isa {

enum class BindStyle : std::uint8_t {
    ignore,       // binds nothing, accepts any operand texts
    store,        // stores named operands (and fixed texts) as attributes
    section,      // a section marker: `flag` from the first text, `idx` -1
    unsupported,  // named operands are checked, then the line is refused
};

// One attribute that the binding step stores.
struct Slot {
    const char* attribute;
    std::int8_t operand = -1;      // index of the operand text, or -1 for `fixed`
    const char* fixed = nullptr;   // fixed operand text
    bool upper = false;            // stored upper-cased
};

struct Binding {
    BindStyle style;
    std::array<const char*, 8> names{};  // named operands, in declaration order
    std::uint8_t named = 0;
    std::array<Slot, 9> slots{};
    std::uint8_t slot_count = 0;
};

using Constants = std::array<std::optional<long long>, kConstantCount>;

struct InstructionRow {
    const char* name;
    const char* base;          // class name of the base, nullptr for the root
    int order;                 // definition order
    const char* mnemonic = nullptr;  // set in the class body, else inherited
    std::optional<int> abi_count{};
    const char* bytes_fmt = nullptr;
    std::array<std::optional<long long>, kConstantCount> constants{};
    const Binding* binding = nullptr;  // own binding step, else inherited
    const Format* format = nullptr;    // own `_raw`, else inherited
};

// Each family file contributes its rows.
std::span<const InstructionRow> basic_rows();
std::span<const InstructionRow> arith_rows();
std::span<const InstructionRow> memory_rows();
std::span<const InstructionRow> jump_rows();
std::span<const InstructionRow> loop_rows();
std::span<const InstructionRow> capture_setup_rows();
std::span<const InstructionRow> readout_rows();
std::span<const InstructionRow> synth_rows();
std::span<const InstructionRow> playback_rows();
std::span<const InstructionRow> ddr_rows();
std::span<const InstructionRow> capture_rows();

// Shorthands for the row tables.
constexpr std::array<std::optional<long long>, kConstantCount> op(long long op_id) {
    return {op_id, std::nullopt, std::nullopt, std::nullopt};
}
constexpr std::array<std::optional<long long>, kConstantCount> op(long long op_id, long long op_code) {
    return {op_id, op_code, std::nullopt, std::nullopt};
}
constexpr std::array<std::optional<long long>, kConstantCount> loop_reg(long long v) {
    return {std::nullopt, std::nullopt, v, std::nullopt};
}
constexpr std::array<std::optional<long long>, kConstantCount> enable_judg(long long v) {
    return {std::nullopt, std::nullopt, std::nullopt, v};
}

// A binding step that stores each named operand under its own name.
template <class... Names>
constexpr Binding store(Names... names) {
    Binding b{BindStyle::store};
    for (const char* n : {names...}) {
        b.names[b.named] = n;
        b.slots[b.slot_count] = Slot{n, static_cast<std::int8_t>(b.named)};
        ++b.named;
        ++b.slot_count;
    }
    return b;
}

}  // namespace orrery::isa
