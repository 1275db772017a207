/*
 * Supplies the table rows for waveform playback, where plyic reuses plyi's two-word format and
 * changes just the opcode.
 */
#include "assembler/isa/playback.hpp"
#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

constexpr Binding kPly{BindStyle::unsupported};
// Slots 0 to 6 in the format. Wide values are split low byte first: addr 0x123 becomes 0x23, then
// 0x01.
constexpr Binding kPlyi = store("frame", "addr", "length", "amp", "bias", "freq", "phase");

constexpr InstructionRow kRows[] = {
    {.name = "PlyAbi", .base = "NopAbi", .order = 78, .mnemonic = "ply", .binding = &kPly},
    {.name = "PlyiAbi", .base = "NopAbi", .order = 79, .mnemonic = "plyi", .abi_count = 2,
     .bytes_fmt = "IBBBB", .constants = op(0x45), .binding = &kPlyi, .format = &playback::kPlyi},
    {.name = "PlyicAbi", .base = "PlyiAbi", .order = 80, .mnemonic = "plyic", .constants = op(0x46)},
};

}  // namespace

std::span<const InstructionRow> playback_rows() { return kRows; }

}  // namespace orrery::isa
