#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

constexpr Binding kTargetOffset = store("target", "offset");
constexpr Binding kValueOffset = store("value", "offset");
constexpr Binding kTarget = store("target");
constexpr Binding kMask = store("mask");
constexpr Binding kSrc = store("src");

constexpr InstructionRow kRows[] = {
    {.class_name = "SwiAbi", .base = "NopAbi", .order = 8, .mnemonic = "swi", .binding = &kValueOffset,
     .encoder = Encoder::swi},
    {.class_name = "SwAbi", .base = "NopAbi", .order = 9, .mnemonic = "sw", .binding = &kTargetOffset,
     .encoder = Encoder::sw},
    {.class_name = "LwAbi", .base = "NopAbi", .order = 10, .mnemonic = "lw", .binding = &kTargetOffset,
     .encoder = Encoder::lw},
    {.class_name = "ElwAbi", .base = "NopAbi", .order = 61, .mnemonic = "elw", .binding = &kTarget,
     .encoder = Encoder::elw},
    {.class_name = "EclrAbi", .base = "NopAbi", .order = 62, .mnemonic = "eclr", .binding = &kMask,
     .encoder = Encoder::eclr},
    {.class_name = "NlwAbi", .base = "NopAbi", .order = 63, .mnemonic = "nlw", .binding = &kTarget,
     .encoder = Encoder::nlw},
    {.class_name = "NswAbi", .base = "NopAbi", .order = 64, .mnemonic = "nsw", .binding = &kSrc,
     .encoder = Encoder::nsw},
};

}  // namespace

std::span<const InstructionRow> memory_rows() { return kRows; }

}  // namespace orrery::isa
