#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

constexpr Binding kReg = store("reg");
constexpr Binding kAddr = store("addr");
constexpr Binding kBlt = [] {
    Binding b = store("reg_a", "reg_b", "reg_c");
    b.slots[0].attribute = "a";
    b.slots[1].attribute = "b";
    b.slots[2].attribute = "c";
    return b;
}();
constexpr Binding kBlti = store("reg_a", "imm", "addr");
constexpr Binding kJeq = store("reg", "addr_reg");
constexpr Binding kValueAddr = store("value", "addr");
constexpr Binding kTarget = store("target");
constexpr Binding kCse = [] {
    Binding b = store("reg");
    b.style = BindStyle::unsupported;
    return b;
}();

constexpr InstructionRow kRows[] = {
    {.class_name = "JalAbi", .base = "NopAbi", .order = 32, .mnemonic = "jal", .binding = &kReg,
     .encoder = Encoder::jal},
    {.class_name = "JaliAbi", .base = "NopAbi", .order = 33, .mnemonic = "jali", .bytes_fmt = "IHBB",
     .binding = &kAddr, .encoder = Encoder::jali},
    {.class_name = "JrAbi", .base = "JalAbi", .order = 34, .mnemonic = "jr", .abi_count = 3,
     .encoder = Encoder::extend_with_zero_words},
    {.class_name = "JAbi", .base = "JaliAbi", .order = 35, .mnemonic = "j", .abi_count = 3,
     .encoder = Encoder::extend_with_zero_words},
    {.class_name = "BltAbi", .base = "NopAbi", .order = 36, .mnemonic = "blt", .constants = op(0x24),
     .binding = &kBlt, .encoder = Encoder::blt},
    {.class_name = "BltiAbi", .base = "NopAbi", .order = 37, .mnemonic = "blti", .bytes_fmt = "IHBB",
     .constants = op(0x22), .binding = &kBlti, .encoder = Encoder::blti},
    {.class_name = "BeqAbi", .base = "BltAbi", .order = 38, .mnemonic = "beq", .constants = op(0x25)},
    {.class_name = "BeqiAbi", .base = "BltiAbi", .order = 39, .mnemonic = "beqi", .constants = op(0x2B)},
    {.class_name = "BnqiAbi", .base = "BltiAbi", .order = 40, .mnemonic = "bnqi", .constants = op(0x23)},
    {.class_name = "JeqAbi", .base = "NopAbi", .order = 41, .mnemonic = "jeq", .binding = &kJeq,
     .encoder = Encoder::jeq},
    {.class_name = "JeqiAbi", .base = "NopAbi", .order = 42, .mnemonic = "jeqi", .bytes_fmt = "IHBB",
     .binding = &kValueAddr, .encoder = Encoder::jeqi},
    {.class_name = "JjAbi", .base = "JeqAbi", .order = 43, .mnemonic = "jj", .abi_count = 3,
     .encoder = Encoder::extend_with_zero_words},
    {.class_name = "JjiAbi", .base = "JaliAbi", .order = 44, .mnemonic = "jji", .abi_count = 3,
     .encoder = Encoder::extend_with_zero_words},
    {.class_name = "CseAbi", .base = "NopAbi", .order = 45, .mnemonic = "cse", .binding = &kCse},
    {.class_name = "CseiAbi", .base = "NopAbi", .order = 46, .mnemonic = "csei", .bytes_fmt = "IHBB",
     .binding = &kValueAddr, .encoder = Encoder::csei},
    {.class_name = "JswAbi", .base = "NopAbi", .order = 47, .mnemonic = "jsw", .binding = &kReg,
     .encoder = Encoder::jsw},
    {.class_name = "JmovAbi", .base = "NopAbi", .order = 60, .mnemonic = "jmov", .binding = &kTarget,
     .encoder = Encoder::jmov},
};

}  // namespace

std::span<const InstructionRow> jump_rows() { return kRows; }

}  // namespace orrery::isa
