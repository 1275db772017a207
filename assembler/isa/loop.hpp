// Word formats of loops and waits. The immediate-form loops carry the
// class's loop_reg in byte 6; the register forms keep it on the class only.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::loop {

// threshold, addr (registers)
inline constexpr Format kLop = [] {
    Format f;
    Term threshold = f.reg(0), addr = f.reg(1);
    f.fill({0, addr, 0, threshold, 0x34});
    return f;
}();

// value (immediate), addr (jump target); loop_reg is read first. Layout IHBB.
inline constexpr Format kLopi = [] {
    Format f;
    Term loop_reg = f.constant(Constant::loop_reg), addr = f.target(1), value = f.imm(0);
    f.fill({value, addr, loop_reg << 4, 0x33});
    return f;
}();

// The waits without operands: a count in the 32-bit field, and the operation.
inline constexpr Format kWtg = fixed_fields({0, 0, 0, 0, 0x30});
inline constexpr Format kWit = fixed_fields({1, 0, 0, 0, 0x31});
inline constexpr Format kWnt = fixed_fields({0, 0, 0, 0, 0x32});
inline constexpr Format kWjr = fixed_fields({0, 0, 0, 0, 0x39});

// num (immediate): wit with a count of its own.
inline constexpr Format kWiti = [] {
    Format f;
    Term num = f.imm(0);
    f.fill({num, 0, 0, 0, 0x31});
    return f;
}();

}  // namespace orrery::isa::loop
