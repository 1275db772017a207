// Word formats of jumps, calls and branches. The three-word forms (jr, j, jj,
// jji) take kBaseThenZeroWords: their base's word, then zero words.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::jump {

inline constexpr OpCode kOpCodes[] = {
    {"jali", 0x20}, {"jal", 0x21}, {"blti", 0x22}, {"bnqi", 0x23}, {"blt", 0x24}, {"beq", 0x25}, {"jeq", 0x26},
    {"jeqi", 0x27}, {"csei", 0x28}, {"jsw", 0x2A},  {"beqi", 0x2B}, {"jmov", 0x35},
};
constexpr long long code(const char* name) { return code_in(kOpCodes, name); }

// reg (register)
inline constexpr Format kJal = [] {
    Format f;
    Term reg = f.reg(0);
    f.fill({0, reg, 0, 0, code("jal")});
    return f;
}();

// addr (jump target); layout IHBB
inline constexpr Format kJali = [] {
    Format f;
    Term addr = f.target(0);
    f.fill({0, addr, 0, code("jali")});
    return f;
}();

// reg_a, reg_b, reg_c (registers, stored as attributes a, b, c)
inline constexpr Format kBlt = [] {
    Format f;
    Term a = f.reg(0), b = f.reg(1), target_reg = f.reg(2), op_id = f.constant(Constant::op_id);
    f.fill({0, target_reg, 0, (a << 4) + b, op_id});
    return f;
}();

// reg_a (register), imm, addr (jump target); layout IHBB
inline constexpr Format kBlti = [] {
    Format f;
    Term reg = f.reg(0), imm = f.imm(1), addr = f.target(2), op_id = f.constant(Constant::op_id);
    f.fill({imm, addr, reg << 4, op_id});
    return f;
}();

// reg, addr_reg (registers)
inline constexpr Format kJeq = [] {
    Format f;
    Term reg = f.reg(0), addr_reg = f.reg(1);
    f.fill({0, addr_reg, 0, reg << 4, code("jeq")});
    return f;
}();

// value (immediate), addr (jump target); layout IHBB
inline constexpr Format kJeqi = [] {
    Format f;
    Term value = f.imm(0), addr = f.target(1);
    f.fill({value, addr, 0, code("jeqi")});
    return f;
}();

// value, addr as jeqi; the address takes the 32-bit field, the value the 16-bit one.
inline constexpr Format kCsei = [] {
    Format f;
    Term value = f.imm(0), addr = f.target(1);
    f.fill({addr, value, 0, code("csei")});
    return f;
}();

// reg (register), written to bytes 4 and 6
inline constexpr Format kJsw = [] {
    Format f;
    Term reg = f.reg(0);
    f.fill({0, reg << 4, 0, reg << 4, code("jsw")});
    return f;
}();

// target (register)
inline constexpr Format kJmov = [] {
    Format f;
    Term target = f.reg(0);
    f.fill({0, target, 0, 0, code("jmov")});
    return f;
}();

}  // namespace orrery::isa::jump
