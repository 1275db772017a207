#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

constexpr Binding kIgnore{BindStyle::ignore};
constexpr Binding kNum = store("num");
constexpr Binding kLop = store("threshold", "addr");
constexpr Binding kLopi = store("value", "addr");

constexpr InstructionRow kRows[] = {
    {.class_name = "WtgAbi", .base = "NopAbi", .order = 48, .mnemonic = "wtg", .binding = &kIgnore,
     .encoder = Encoder::wtg},
    {.class_name = "WitAbi", .base = "NopAbi", .order = 49, .mnemonic = "wit", .binding = &kIgnore,
     .encoder = Encoder::wit},
    {.class_name = "WitiAbi", .base = "NopAbi", .order = 50, .mnemonic = "witi", .binding = &kNum,
     .encoder = Encoder::witi},
    {.class_name = "WntAbi", .base = "NopAbi", .order = 51, .mnemonic = "wnt", .binding = &kIgnore,
     .encoder = Encoder::wnt},
    {.class_name = "LopAbi", .base = "NopAbi", .order = 52, .mnemonic = "lop", .constants = loop_reg(0),
     .binding = &kLop, .encoder = Encoder::lop},
    {.class_name = "LopiAbi", .base = "NopAbi", .order = 53, .mnemonic = "lopi", .bytes_fmt = "IHBB",
     .constants = loop_reg(0), .binding = &kLopi, .encoder = Encoder::lopi},
    {.class_name = "LopdAbi", .base = "LopAbi", .order = 54, .mnemonic = "lopd", .constants = loop_reg(1)},
    {.class_name = "LopidAbi", .base = "LopiAbi", .order = 55, .mnemonic = "lopid", .constants = loop_reg(1)},
    {.class_name = "LoptAbi", .base = "LopAbi", .order = 56, .mnemonic = "lopt", .constants = loop_reg(2)},
    {.class_name = "LopitAbi", .base = "LopiAbi", .order = 57, .mnemonic = "lopit", .constants = loop_reg(2)},
    {.class_name = "LopqAbi", .base = "LopAbi", .order = 58, .mnemonic = "lopq", .constants = loop_reg(3)},
    {.class_name = "LopiqAbi", .base = "LopiAbi", .order = 59, .mnemonic = "lopiq", .constants = loop_reg(3)},
    {.class_name = "WjrAbi", .base = "NopAbi", .order = 65, .mnemonic = "wjr", .encoder = Encoder::wjr},
};

}  // namespace

std::span<const InstructionRow> loop_rows() { return kRows; }

}  // namespace orrery::isa
