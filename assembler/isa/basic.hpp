// Word formats of the root class, the constant words (nop, stop, frst,
// drst), the register moves (mov, movi) and dbg.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::basic {

inline constexpr OpCode kOpCodes[] = {
    {"nop", 0x00}, {"movi", 0x01}, {"mov", 0x02}, {"dbg", 0x03}, {"frst", 0x48}, {"drst", 0x49}, {"stop", 0xFF},
};
constexpr long long code(const char* name) { return code_in(kOpCodes, name); }

// Layout iBBBB (drst: IBBBB); byte 7 is the operation.
inline constexpr Format kNop = fixed_fields({0, 0, 0, 0, code("nop")});
inline constexpr Format kStop = fixed_fields({0, 0, 0, 0, code("stop")});
inline constexpr Format kFrst = fixed_fields({0, 0, 0, 0, code("frst")});
inline constexpr Format kDrst = fixed_fields({0xFFFFFFFF, 0, 0, 0, code("drst")});

// target, src (registers)
inline constexpr Format kMov = [] {
    Format f;
    Term target = f.reg(0), src = f.reg(1);
    f.fill({0, target, 0, src << 4, code("mov")});
    return f;
}();

// target (register), src (immediate)
inline constexpr Format kMovi = [] {
    Format f;
    Term target = f.reg(0), value = f.imm(1);
    f.fill({value, target, 0, 0, code("movi")});
    return f;
}();

// target (register)
inline constexpr Format kDbg = [] {
    Format f;
    Term target = f.reg(0);
    f.fill({0, 0, 0, target << 4, code("dbg")});
    return f;
}();

}  // namespace orrery::isa::basic
