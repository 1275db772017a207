/*
 * Supplies the table rows for frequency synthesis; fma and fmai change just the opcode of fms and
 * fmsi, their bases.
 */
#include "assembler/isa/synth.hpp"
#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

// The format splits dds_id: 0x00030001 puts 3 in the first word's halfword and 1 in the second's.
constexpr Binding kFmsi = store("dds_id", "freq", "phase");
// Marked unsupported though it names a slot; fms and fma have no format to go with it.
constexpr Binding kFms = [] {
    Binding b = store("dds_id");
    b.style = BindStyle::unsupported;
    return b;
}();

constexpr InstructionRow kRows[] = {
    {.name = "FmsAbi", .base = "NopAbi", .order = 74, .mnemonic = "fms", .constants = op(0x41),
     .binding = &kFms},
    {.name = "FmsiAbi", .base = "NopAbi", .order = 75, .mnemonic = "fmsi", .abi_count = 2,
     .bytes_fmt = "IHBB", .constants = op(0x40), .binding = &kFmsi, .format = &synth::kFmsi},
    {.name = "FmaAbi", .base = "FmsAbi", .order = 76, .mnemonic = "fma", .constants = op(0x43)},
    {.name = "FmaiAbi", .base = "FmsiAbi", .order = 77, .mnemonic = "fmai", .constants = op(0x42)},
};

}  // namespace

std::span<const InstructionRow> synth_rows() { return kRows; }

}  // namespace orrery::isa
