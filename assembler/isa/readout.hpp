// Word formats of readout processing: pth (a 64-bit threshold in two halves)
// and prot. Both take two IHBB/iHBB words, the second marked 0xC0.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::readout {

inline constexpr OpCode kOpCodes[] = {{"pth", 0x83}, {"prot", 0x84}};
constexpr long long code(const char* name) { return code_in(kOpCodes, name); }

// chnl, threshold; the high half travels in the first word. The high mask
// covers bit 63, so a threshold reads back as a signed 64-bit value.
inline constexpr Format kPth = [] {
    Format f;
    Term chnl = f.imm(0), threshold = f.imm(1);
    f.fill({(threshold & 0xFFFFFFFF00000000) >> 32, 0, chnl, code("pth"),
            threshold & 0xFFFFFFFF, 0, 0, kSecondWord});
    return f;
}();

// chnl, rot_i, rot_q
inline constexpr Format kProt = [] {
    Format f;
    Term chnl = f.imm(0), rot_i = f.imm(1), rot_q = f.imm(2);
    f.fill({rot_i, 0, chnl, code("prot"),
            rot_q, 0, 0, kSecondWord});
    return f;
}();

}  // namespace orrery::isa::readout
