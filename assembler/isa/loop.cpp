/*
 * Supplies the table rows for loops and waits. The loops form two families, based on lop for
 * registers and lopi for immediates; the other members set just loop_reg, 1 to 3, and take binding
 * and format from their base.
 */
#include "assembler/isa/loop.hpp"
#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

constexpr Binding kIgnore{BindStyle::ignore};
// The count lands in the 32-bit field where wit has a fixed 1, so witi with 1 gives the same word
// as wit.
constexpr Binding kNum = store("num");
constexpr Binding kLop = store("threshold", "addr");
constexpr Binding kLopi = store("value", "addr");

// The lopi family shares opcode 0x33 and differs in byte 6, which holds loop_reg << 4: 0x00 for
// lopi, 0x10 for lopid, 0x20 for lopit, 0x30 for lopiq.
constexpr InstructionRow kRows[] = {
    {.name = "WtgAbi", .base = "NopAbi", .order = 48, .mnemonic = "wtg", .binding = &kIgnore,
     .format = &loop::kWtg},
    {.name = "WitAbi", .base = "NopAbi", .order = 49, .mnemonic = "wit", .binding = &kIgnore,
     .format = &loop::kWit},
    {.name = "WitiAbi", .base = "NopAbi", .order = 50, .mnemonic = "witi", .binding = &kNum,
     .format = &loop::kWiti},
    {.name = "WntAbi", .base = "NopAbi", .order = 51, .mnemonic = "wnt", .binding = &kIgnore,
     .format = &loop::kWnt},
    {.name = "LopAbi", .base = "NopAbi", .order = 52, .mnemonic = "lop", .constants = loop_reg(0),
     .binding = &kLop, .format = &loop::kLop},
    {.name = "LopiAbi", .base = "NopAbi", .order = 53, .mnemonic = "lopi", .bytes_fmt = "IHBB",
     .constants = loop_reg(0), .binding = &kLopi, .format = &loop::kLopi},
    {.name = "LopdAbi", .base = "LopAbi", .order = 54, .mnemonic = "lopd", .constants = loop_reg(1)},
    {.name = "LopidAbi", .base = "LopiAbi", .order = 55, .mnemonic = "lopid", .constants = loop_reg(1)},
    {.name = "LoptAbi", .base = "LopAbi", .order = 56, .mnemonic = "lopt", .constants = loop_reg(2)},
    {.name = "LopitAbi", .base = "LopiAbi", .order = 57, .mnemonic = "lopit", .constants = loop_reg(2)},
    {.name = "LopqAbi", .base = "LopAbi", .order = 58, .mnemonic = "lopq", .constants = loop_reg(3)},
    {.name = "LopiqAbi", .base = "LopiAbi", .order = 59, .mnemonic = "lopiq", .constants = loop_reg(3)},
    {.name = "WjrAbi", .base = "NopAbi", .order = 65, .mnemonic = "wjr", .format = &loop::kWjr},
};

}  // namespace

std::span<const InstructionRow> loop_rows() { return kRows; }

}  // namespace orrery::isa
