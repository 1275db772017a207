// Word formats of the root class, the constant words (nop, stop, frst,
// drst), the register moves (mov, movi) and dbg.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::basic {

// Layout iBBBB (drst: IBBBB); byte 7 is the operation.
inline constexpr Format kNop = fixed_fields({0, 0, 0, 0, 0});
inline constexpr Format kStop = fixed_fields({0, 0, 0, 0, 0xFF});
inline constexpr Format kFrst = fixed_fields({0, 0, 0, 0, 0x48});
inline constexpr Format kDrst = fixed_fields({0xFFFFFFFF, 0, 0, 0, 0x49});

// target, src (registers)
inline constexpr Format kMov = [] {
    Format f;
    Term target = f.reg(0), src = f.reg(1);
    f.fill({0, target, 0, src << 4, 0x02});
    return f;
}();

// target (register), src (immediate)
inline constexpr Format kMovi = [] {
    Format f;
    Term target = f.reg(0), value = f.imm(1);
    f.fill({value, target, 0, 0, 0x01});
    return f;
}();

// target (register)
inline constexpr Format kDbg = [] {
    Format f;
    Term target = f.reg(0);
    f.fill({0, 0, 0, target << 4, 0x03});
    return f;
}();

}  // namespace orrery::isa::basic
