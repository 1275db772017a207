// Word formats of captures: cap/capj, capi/capij (16-bit fields), capi16
// (10-bit fields packed across bytes 0-3). The mode sits in the top byte's low bits.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::capture {

// The mode is added into byte 7: each takes sixteen codes. capi and capi16
// are one operation in two layouts.
inline constexpr OpCode kOpCodes[] = {{"cap", 0x90, 16}, {"capi", 0xB0, 16}};
constexpr long long code(const char* name) { return code_in(kOpCodes, name); }

// chnl, mode
inline constexpr Format kCap = [] {
    Format f;
    Term chnl = f.imm(0), mode = f.imm(1);
    f.fill({0, 0, 0, chnl, code("cap") + (mode & 15)});
    return f;
}();

// chnl, delay, cap_len, ply_len, mode (resolved in that order); layout HHHBB
inline constexpr Format kCapi = [] {
    Format f;
    Term chnl = f.imm(0), delay = f.imm(1), cap_len = f.imm(2), ply_len = f.imm(3), mode = f.imm(4);
    f.fill({ply_len, cap_len, delay, chnl, code("capi") + (mode & 15)});
    return f;
}();

// As capi, layout BBBBBHB: bits 0-9 ply_len, 10-19 cap_len, 20-29 delay,
// 40-55 chnl, each cut to its width.
inline constexpr Format kCapi16 = [] {
    Format f;
    Term chnl = f.imm(0), delay = f.imm(1), cap_len = f.imm(2), ply_len = f.imm(3), mode = f.imm(4);
    f.fill({ply_len & 0xFF,
            ((ply_len & 0x300) >> 8) + ((cap_len & 0x3F) << 2),
            ((cap_len & 0x3C0) >> 6) + ((delay & 0xF) << 4),
            (delay & 0x3F0) >> 4,
            0,
            chnl & 0xFFFF,
            code("capi") + (mode & 15)});
    return f;
}();

}  // namespace orrery::isa::capture
