/*
 * Supplies the single row of caps, whose mode is read from slot 0 as an immediate and whose reg
 * from slot 1 as a register.
 */
#include "assembler/isa/capture_setup.hpp"
#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

constexpr Binding kCaps = store("mode", "reg");

constexpr InstructionRow kRows[] = {
    {.name = "CapSetAbi", .base = "NopAbi", .order = 66, .mnemonic = "caps", .abi_count = 1,
     .bytes_fmt = "iHBB", .constants = enable_judg(0), .binding = &kCaps, .format = &capture_setup::kCaps},
};

}  // namespace

std::span<const InstructionRow> capture_setup_rows() { return kRows; }

}  // namespace orrery::isa
