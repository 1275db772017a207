/*
 * Supplies the table rows for cache loads and stores and event-register access, with bindings
 * whose name order gives the slot numbers that the formats use.
 */
#include "assembler/isa/memory.hpp"
#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

// Shared by sw and lw, which place target differently: register 3 becomes 0x30 in byte 6 for sw,
// but stays 3 in byte 4 for lw.
constexpr Binding kTargetOffset = store("target", "offset");
// Here offset stays slot 1 although swi resolves it first; slots follow the names, not the
// resolution order.
constexpr Binding kValueOffset = store("value", "offset");
constexpr Binding kTarget = store("target");
constexpr Binding kMask = store("mask");
constexpr Binding kSrc = store("src");

constexpr InstructionRow kRows[] = {
    {.name = "SwiAbi", .base = "NopAbi", .order = 8, .mnemonic = "swi", .binding = &kValueOffset,
     .format = &memory::kSwi},
    {.name = "SwAbi", .base = "NopAbi", .order = 9, .mnemonic = "sw", .binding = &kTargetOffset,
     .format = &memory::kSw},
    {.name = "LwAbi", .base = "NopAbi", .order = 10, .mnemonic = "lw", .binding = &kTargetOffset,
     .format = &memory::kLw},
    {.name = "ElwAbi", .base = "NopAbi", .order = 61, .mnemonic = "elw", .binding = &kTarget,
     .format = &memory::kElw},
    {.name = "EclrAbi", .base = "NopAbi", .order = 62, .mnemonic = "eclr", .binding = &kMask,
     .format = &memory::kEclr},
    {.name = "NlwAbi", .base = "NopAbi", .order = 63, .mnemonic = "nlw", .binding = &kTarget,
     .format = &memory::kNlw},
    {.name = "NswAbi", .base = "NopAbi", .order = 64, .mnemonic = "nsw", .binding = &kSrc,
     .format = &memory::kNsw},
};

}  // namespace

std::span<const InstructionRow> memory_rows() { return kRows; }

}  // namespace orrery::isa
