/*
 * Supplies the table of register arithmetic and logic instructions, each operation except not in a
 * register and an immediate variant. The bindings put operand texts into slots, the formats turn
 * slots into word fields, and arith_rows() hands the table out. A row without a binding and format
 * of its own uses those of its base and differs by its constants.
 */
#include "assembler/isa/arith.hpp"
#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

// The slot order must agree with the format, which reads slot 0 as target and slots 1 and 2 as
// sources: add with registers 1, 2 and 3 gives the fields 0, 1, 0xAA, 0x23, 9.
constexpr Binding kRegisterForm = store("target", "src_a", "src_b");
constexpr Binding kImmediateForm = store("target", "src", "value");
constexpr Binding kNot = store("target", "src");

// Both variants of an operation share the op_code, and the immediate one has an op_id one lower,
// as sub with 9 and subi with 8. Where operations share an op_id, the op_code tells them apart.
// The row of not has no constants, since its format holds literals.
constexpr InstructionRow kRows[] = {
    {.name = "AddAbi", .base = "NopAbi", .order = 11, .mnemonic = "add", .constants = op(9, 0xAA),
     .binding = &kRegisterForm, .format = &arith::kRegisterForm},
    {.name = "AddiAbi", .base = "NopAbi", .order = 12, .mnemonic = "addi", .constants = op(8, 0xAA),
     .binding = &kImmediateForm, .format = &arith::kImmediateForm},
    {.name = "SubAbi", .base = "AddAbi", .order = 13, .mnemonic = "sub", .constants = op(9, 0x55)},
    {.name = "SubiAbi", .base = "AddiAbi", .order = 14, .mnemonic = "subi", .constants = op(8, 0x55)},
    {.name = "MulAbi", .base = "AddAbi", .order = 15, .mnemonic = "mul", .constants = op(11, 0)},
    {.name = "MuliAbi", .base = "AddiAbi", .order = 16, .mnemonic = "muli", .constants = op(10, 0)},
    {.name = "SllAbi", .base = "AddAbi", .order = 17, .mnemonic = "sll", .constants = op(13, 0xAA)},
    {.name = "SlliAbi", .base = "AddiAbi", .order = 18, .mnemonic = "slli", .constants = op(12, 0xAA)},
    {.name = "SrlAbi", .base = "AddAbi", .order = 19, .mnemonic = "srl", .constants = op(13, 0x55)},
    {.name = "SrliAbi", .base = "AddiAbi", .order = 20, .mnemonic = "srli", .constants = op(12, 0x55)},
    {.name = "NotAbi", .base = "NopAbi", .order = 21, .mnemonic = "not", .binding = &kNot,
     .format = &arith::kNot},
    {.name = "AndAbi", .base = "AddAbi", .order = 22, .mnemonic = "and", .constants = op(16, 0xAA)},
    {.name = "AndiAbi", .base = "AddiAbi", .order = 23, .mnemonic = "andi", .constants = op(15, 0xAA)},
    {.name = "OrAbi", .base = "AddAbi", .order = 24, .mnemonic = "or", .constants = op(16, 0x55)},
    {.name = "OriAbi", .base = "AddiAbi", .order = 25, .mnemonic = "ori", .constants = op(15, 0x55)},
    {.name = "XorAbi", .base = "AddAbi", .order = 26, .mnemonic = "xor", .constants = op(16, 0xA5)},
    {.name = "XoriAbi", .base = "AddiAbi", .order = 27, .mnemonic = "xori", .constants = op(15, 0xA5)},
    {.name = "EqAbi", .base = "AddAbi", .order = 28, .mnemonic = "eq", .constants = op(18, 0)},
    {.name = "EqiAbi", .base = "AddiAbi", .order = 29, .mnemonic = "eqi", .constants = op(17, 0)},
    {.name = "SltuAbi", .base = "AddAbi", .order = 30, .mnemonic = "sltu", .constants = op(20, 0)},
    {.name = "SltiuAbi", .base = "AddiAbi", .order = 31, .mnemonic = "sltiu", .constants = op(19, 0)},
};

}  // namespace

std::span<const InstructionRow> arith_rows() { return kRows; }

}  // namespace orrery::isa
