// One row per instruction class: what its own class body sets (constants,
// binding step, field-value step). Everything a class inherits is derived
// from its base's row by the instruction set, never written twice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace orrery::isa {

// What an operand text is resolved as.
enum class Resolve : std::uint8_t { reg, imm, event, cache, target };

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

// Family field-value steps; `inherit` means the class takes its base's.
enum class Encoder : std::uint8_t {
    inherit,
    empty,  // no fields
    nop, stop, frst, drst, mov, movi, dbg,
    caps,
    register_form, immediate_form, not_form,
    lw, sw, swi, elw, eclr, nlw, nsw,
    jal, jali, blt, blti, jeq, jeqi, csei, jsw, jmov,
    extend_with_zero_words,  // the base's fields, then zero words up to abi_count
    lop, lopi, wtg, wit, witi, wnt, wjr,
    pth, prot,
    fmsi,
    plyi,
    plyiddr,
    cap, capi, capi16,  // the last: tables indexed by encoder count up to it
};

enum class Constant : std::uint8_t { op_id, op_code, loop_reg, enable_judg };
inline constexpr std::size_t kConstantCount = 4;
inline constexpr const char* kConstantNames[kConstantCount] = {"op_id", "op_code", "loop_reg",
                                                               "enable_judg"};

struct InstructionRow {
    const char* class_name;
    const char* base;          // class name of the base, nullptr for the root
    int order;                 // definition order
    const char* mnemonic = nullptr;  // set in the class body, else inherited
    std::optional<int> abi_count{};
    const char* bytes_fmt = nullptr;
    std::array<std::optional<long long>, kConstantCount> constants{};
    const Binding* binding = nullptr;  // own binding step, else inherited
    Encoder encoder = Encoder::inherit;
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
