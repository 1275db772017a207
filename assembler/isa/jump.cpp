/*
 * Supplies the table rows for jumps, calls and branches, tying mnemonics to operand bindings,
 * opcode constants and word formats. The names in a binding are numbered slots, and a format
 * fetches its operands by slot number, so reordering names means changing the format too. A row
 * such as beq gives just its opcode and takes binding and format from its base, blt.
 */
#include "assembler/isa/jump.hpp"
#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

constexpr Binding kReg = store("reg");
constexpr Binding kAddr = store("addr");
// Operands keep their reg_ names while the values go to attributes a, b and c. The first two share
// a byte: a = 3 and b = 5 give (3 << 4) + 5 = 0x35.
constexpr Binding kBlt = [] {
    Binding b = store("reg_a", "reg_b", "reg_c");
    b.slots[0].attribute = "a";
    b.slots[1].attribute = "b";
    b.slots[2].attribute = "c";
    return b;
}();
constexpr Binding kBlti = store("reg_a", "imm", "addr");
constexpr Binding kJeq = store("reg", "addr_reg");
// Shared by jeqi and csei, whose formats put value and addr in opposite fields.
constexpr Binding kValueAddr = store("value", "addr");
constexpr Binding kTarget = store("target");
constexpr Binding kCse = [] {
    Binding b = store("reg");
    b.style = BindStyle::unsupported;
    return b;
}();

// Values of order are spread over several tables: 48 to 59 are loop rows, hence the jump to 60 at
// jmov. Both j and jji extend jali, so each is jali's word plus two zero words, filling abi_count
// 3.
constexpr InstructionRow kRows[] = {
    {.name = "JalAbi", .base = "NopAbi", .order = 32, .mnemonic = "jal", .binding = &kReg,
     .format = &jump::kJal},
    {.name = "JaliAbi", .base = "NopAbi", .order = 33, .mnemonic = "jali", .bytes_fmt = "IHBB",
     .binding = &kAddr, .format = &jump::kJali},
    {.name = "JrAbi", .base = "JalAbi", .order = 34, .mnemonic = "jr", .abi_count = 3,
     .format = &kBaseThenZeroWords},
    {.name = "JAbi", .base = "JaliAbi", .order = 35, .mnemonic = "j", .abi_count = 3,
     .format = &kBaseThenZeroWords},
    {.name = "BltAbi", .base = "NopAbi", .order = 36, .mnemonic = "blt", .constants = op(0x24),
     .binding = &kBlt, .format = &jump::kBlt},
    {.name = "BltiAbi", .base = "NopAbi", .order = 37, .mnemonic = "blti", .bytes_fmt = "IHBB",
     .constants = op(0x22), .binding = &kBlti, .format = &jump::kBlti},
    {.name = "BeqAbi", .base = "BltAbi", .order = 38, .mnemonic = "beq", .constants = op(0x25)},
    {.name = "BeqiAbi", .base = "BltiAbi", .order = 39, .mnemonic = "beqi", .constants = op(0x2B)},
    {.name = "BnqiAbi", .base = "BltiAbi", .order = 40, .mnemonic = "bnqi", .constants = op(0x23)},
    {.name = "JeqAbi", .base = "NopAbi", .order = 41, .mnemonic = "jeq", .binding = &kJeq,
     .format = &jump::kJeq},
    {.name = "JeqiAbi", .base = "NopAbi", .order = 42, .mnemonic = "jeqi", .bytes_fmt = "IHBB",
     .binding = &kValueAddr, .format = &jump::kJeqi},
    {.name = "JjAbi", .base = "JeqAbi", .order = 43, .mnemonic = "jj", .abi_count = 3,
     .format = &kBaseThenZeroWords},
    {.name = "JjiAbi", .base = "JaliAbi", .order = 44, .mnemonic = "jji", .abi_count = 3,
     .format = &kBaseThenZeroWords},
    {.name = "CseAbi", .base = "NopAbi", .order = 45, .mnemonic = "cse", .binding = &kCse},
    {.name = "CseiAbi", .base = "NopAbi", .order = 46, .mnemonic = "csei", .bytes_fmt = "IHBB",
     .binding = &kValueAddr, .format = &jump::kCsei},
    {.name = "JswAbi", .base = "NopAbi", .order = 47, .mnemonic = "jsw", .binding = &kReg,
     .format = &jump::kJsw},
    {.name = "JmovAbi", .base = "NopAbi", .order = 60, .mnemonic = "jmov", .binding = &kTarget,
     .format = &jump::kJmov},
};

}  // namespace

std::span<const InstructionRow> jump_rows() { return kRows; }

}  // namespace orrery::isa
