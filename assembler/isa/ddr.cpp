/*
 * Supplies the rows of plyiddr and lodiddr, which share one two-word format and one op_id. Both
 * bindings must therefore fill the same nine slots in the same order, and the is_load slot is what
 * separates the two encodings.
 */
#include "assembler/isa/ddr.hpp"
#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

constexpr Binding kPlyiDdr = [] {
    Binding b = store("addr", "last_page", "times", "delay", "mode", "fifo", "has_load", "trig_source");
    // Slot 8 takes no operand: its text is fixed, so bit 14 of the control halfword stays clear.
    b.slots[b.slot_count++] = Slot{"is_load", -1, "0"};
    return b;
}();

// The loading form takes four operands; the rest are fixed texts, resolved
// like any operand text.
constexpr Binding kLodiDdr = [] {
    Binding b{BindStyle::store};
    for (const char* n : {"addr", "last_page", "times", "fifo"}) b.names[b.named++] = n;
    // Operand numbers follow the four names, slot positions follow the format. With fifo 2 the
    // control halfword becomes 0x4000 + 2 = 0x4002.
    b.slots = {Slot{"addr", 0},         Slot{"last_page", 1},      Slot{"times", 2},
               Slot{"delay", -1, "0"},  Slot{"mode", -1, "0b0"},   Slot{"fifo", 3},
               Slot{"has_load", -1, "0"}, Slot{"trig_source", -1, "0"}, Slot{"is_load", -1, "0b1"}};
    b.slot_count = 9;
    return b;
}();

constexpr InstructionRow kRows[] = {
    {.name = "PlyiDDRAbi", .base = "NopAbi", .order = 81, .mnemonic = "plyiddr", .abi_count = 2,
     .bytes_fmt = "IHBB", .constants = op(0x4A), .binding = &kPlyiDdr, .format = &ddr::kPlyiDdr},
    {.name = "LodiDDRAbi", .base = "PlyiDDRAbi", .order = 82, .mnemonic = "lodiddr", .abi_count = 2,
     .bytes_fmt = "IHBB", .constants = op(0x4A), .binding = &kLodiDdr},
};

}  // namespace

std::span<const InstructionRow> ddr_rows() { return kRows; }

}  // namespace orrery::isa
