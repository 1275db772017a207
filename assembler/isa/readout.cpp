/*
 * Supplies the table rows for the two-word readout instructions pth and prot.
 */
#include "assembler/isa/readout.hpp"
#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {
namespace {

// A threshold of 0x100000002 puts 1 in the first word and 2 in the second.
constexpr Binding kPth = store("chnl", "threshold");
constexpr Binding kProt = store("chnl", "rot_i", "rot_q");

// The lowercase i in prot's layout lets rot_i and rot_q be negative.
constexpr InstructionRow kRows[] = {
    {.name = "PthAbi", .base = "NopAbi", .order = 72, .mnemonic = "pth", .abi_count = 2,
     .bytes_fmt = "IHBB", .binding = &kPth, .format = &readout::kPth},
    {.name = "ProtAbi", .base = "NopAbi", .order = 73, .mnemonic = "prot", .abi_count = 2,
     .bytes_fmt = "iHBB", .binding = &kProt, .format = &readout::kProt},
};

}  // namespace

std::span<const InstructionRow> readout_rows() { return kRows; }

}  // namespace orrery::isa
