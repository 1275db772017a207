// Word formats of register arithmetic and logic. The two family formats read
// op_id and op_code through the class, so a derived class is its constants.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::arith {

// The register and immediate forms of each operation; op_code tells apart
// the operations that share one (add and sub, and, or and xor, sll and srl).
inline constexpr OpCode kOpCodes[] = {
    {"add_sub_imm", 8}, {"add_sub", 9},  {"mul_imm", 10}, {"mul", 11},       {"shift_imm", 12}, {"shift", 13},
    {"not", 0x0E},      {"logic_imm", 15}, {"logic", 16}, {"eq_imm", 17},    {"eq", 18},        {"sltu_imm", 19},
    {"sltu", 20},
};
constexpr long long code(const char* name) { return code_in(kOpCodes, name); }

// target, src_a, src_b (registers); resolved src_a, src_b, target.
inline constexpr Format kRegisterForm = [] {
    Format f;
    Term src_a = f.reg(1), src_b = f.reg(2), target = f.reg(0);
    Term op_code = f.constant(Constant::op_code), op_id = f.constant(Constant::op_id);
    f.fill({0, target, op_code, (src_a << 4) + src_b, op_id});
    return f;
}();

// target, src (registers), value (immediate); resolved src, target, value.
inline constexpr Format kImmediateForm = [] {
    Format f;
    Term src = f.reg(1), target = f.reg(0), value = f.imm(2);
    Term op_code = f.constant(Constant::op_code), op_id = f.constant(Constant::op_id);
    f.fill({value, target, op_code, src << 4, op_id});
    return f;
}();

// target, src: the source sits in the low four bits of byte 6, unshifted.
inline constexpr Format kNot = [] {
    Format f;
    Term target = f.reg(0), src = f.reg(1);
    f.fill({0, target, 0xAA, src, code("not")});
    return f;
}();

}  // namespace orrery::isa::arith
