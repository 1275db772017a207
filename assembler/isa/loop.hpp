// Word formats of loops and waits. The immediate-form loops carry the
// class's loop_reg in byte 6; the register forms keep it on the class only.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::loop {

// wit and witi are one operation, a wait for a count (wit's is 1).
inline constexpr OpCode kOpCodes[] = {
    {"wtg", 0x30}, {"wait", 0x31}, {"wnt", 0x32}, {"lopi", 0x33}, {"lop", 0x34}, {"wjr", 0x39},
};
constexpr long long code(const char* name) { return code_in(kOpCodes, name); }

// threshold, addr (registers)
inline constexpr Format kLop = [] {
    Format f;
    Term threshold = f.reg(0), addr = f.reg(1);
    f.fill({0, addr, 0, threshold, code("lop")});
    return f;
}();

// value (immediate), addr (jump target); loop_reg is read first. Layout IHBB.
inline constexpr Format kLopi = [] {
    Format f;
    Term loop_reg = f.constant(Constant::loop_reg), addr = f.target(1), value = f.imm(0);
    f.fill({value, addr, loop_reg << 4, code("lopi")});
    return f;
}();

// The waits without operands: a count in the 32-bit field, and the operation.
inline constexpr Format kWtg = fixed_fields({0, 0, 0, 0, code("wtg")});
inline constexpr Format kWit = fixed_fields({1, 0, 0, 0, code("wait")});
inline constexpr Format kWnt = fixed_fields({0, 0, 0, 0, code("wnt")});
inline constexpr Format kWjr = fixed_fields({0, 0, 0, 0, code("wjr")});

// num (immediate): wit with a count of its own.
inline constexpr Format kWiti = [] {
    Format f;
    Term num = f.imm(0);
    f.fill({num, 0, 0, 0, code("wait")});
    return f;
}();

}  // namespace orrery::isa::loop
