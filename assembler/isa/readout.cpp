#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

constexpr Binding kPth = store("chnl", "threshold");
constexpr Binding kProt = store("chnl", "rot_i", "rot_q");

constexpr InstructionRow kRows[] = {
    {.class_name = "PthAbi", .base = "NopAbi", .order = 72, .mnemonic = "pth", .abi_count = 2,
     .bytes_fmt = "IHBB", .binding = &kPth, .encoder = Encoder::pth},
    {.class_name = "ProtAbi", .base = "NopAbi", .order = 73, .mnemonic = "prot", .abi_count = 2,
     .bytes_fmt = "iHBB", .binding = &kProt, .encoder = Encoder::prot},
};

}  // namespace

std::span<const InstructionRow> readout_rows() { return kRows; }

}  // namespace orrery::isa
