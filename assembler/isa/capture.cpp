/*
 * Supplies the rows of the capture instructions, pairing two operand lists with three word
 * formats. capj and capij reuse the binding and format of their base and differ from it in the
 * enable_judg constant.
 */
#include "assembler/isa/capture.hpp"
#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

constexpr Binding kCap = store("chnl", "mode");
// capi and capi16 can share this binding because both formats read chnl, delay, cap_len, ply_len
// and mode from slots 0 to 4.
constexpr Binding kCapi = store("chnl", "delay", "cap_len", "ply_len", "mode");

constexpr InstructionRow kRows[] = {
    {.name = "CapAbi", .base = "NopAbi", .order = 67, .mnemonic = "cap", .abi_count = 1,
     .constants = enable_judg(0), .binding = &kCap, .format = &capture::kCap},
    {.name = "CapiAbi", .base = "NopAbi", .order = 68, .mnemonic = "capi", .bytes_fmt = "HHHBB",
     .constants = enable_judg(0), .binding = &kCapi, .format = &capture::kCapi},
    {.name = "Capi16Abi", .base = "NopAbi", .order = 69, .mnemonic = "capi16",
     .bytes_fmt = "BBBBBHB", .constants = enable_judg(0), .binding = &kCapi, .format = &capture::kCapi16},
    {.name = "CapjAbi", .base = "CapAbi", .order = 70, .mnemonic = "capj", .constants = enable_judg(1)},
    {.name = "CapijAbi", .base = "CapiAbi", .order = 71, .mnemonic = "capij",
     .constants = enable_judg(1)},
};

}  // namespace

std::span<const InstructionRow> capture_rows() { return kRows; }

}  // namespace orrery::isa
