// Rows of the root classes, the markers and the basic instructions.
#include "assembler/isa/basic.hpp"
#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

// Rows that name no binding, such as nop and stop, get this one through BaseAbi.
constexpr Binding kIgnore{BindStyle::ignore};
constexpr Binding kSection{BindStyle::section};

// Both operands are registers, so both slots are marked to have their texts upper-cased before
// they are read.
constexpr Binding kMov = [] {
    Binding b = store("target", "src");
    b.slots[0].upper = b.slots[1].upper = true;
    return b;
}();
// Only the register slot is upper-cased; the immediate's text keeps its letter case.
constexpr Binding kMovi = [] {
    Binding b = store("target", "src");
    b.slots[0].upper = true;
    return b;
}();
constexpr Binding kDbg = [] {
    Binding b = store("target");
    b.slots[0].upper = true;
    return b;
}();

// Rows lean on their base for what they leave out: the layout iBBBB comes from BaseAbi and the
// count of one word from NopAbi. drst needs a layout of its own, because 0xFFFFFFFF does not fit
// the signed 32-bit field i.
constexpr InstructionRow kRows[] = {
    {.name = "BaseAbi", .base = nullptr, .order = 0, .mnemonic = "none", .abi_count = 0,
     .bytes_fmt = "iBBBB", .binding = &kIgnore, .format = &basic::kEmpty},
    {.name = "CommentFlag", .base = "BaseAbi", .order = 1},
    {.name = "SectionFlag", .base = "BaseAbi", .order = 2, .binding = &kSection},
    {.name = "NopAbi", .base = "BaseAbi", .order = 3, .mnemonic = "nop", .abi_count = 1,
     .format = &basic::kNop},
    {.name = "StopAbi", .base = "NopAbi", .order = 4, .mnemonic = "stop", .format = &basic::kStop},
    {.name = "MovAbi", .base = "NopAbi", .order = 5, .mnemonic = "mov", .binding = &kMov,
     .format = &basic::kMov},
    {.name = "MoviAbi", .base = "NopAbi", .order = 6, .mnemonic = "movi", .binding = &kMovi,
     .format = &basic::kMovi},
    {.name = "DbgAbi", .base = "NopAbi", .order = 7, .mnemonic = "dbg", .binding = &kDbg,
     .format = &basic::kDbg},
    {.name = "FrstAbi", .base = "NopAbi", .order = 83, .mnemonic = "frst", .format = &basic::kFrst},
    {.name = "DrstAbi", .base = "NopAbi", .order = 84, .mnemonic = "drst", .bytes_fmt = "IBBBB",
     .format = &basic::kDrst},
};

}  // namespace

std::span<const InstructionRow> basic_rows() { return kRows; }

}  // namespace orrery::isa
