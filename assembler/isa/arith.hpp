// Register arithmetic and logic. The two family bases read op_id and
// op_code through the instruction, so a derived class is just its constants.
#pragma once

#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa::arith {

// target, src_a, src_b (registers); resolved src_a, src_b, target
template <class C> void register_form(C& c) {
    auto src_a = c.reg(1);
    auto src_b = c.reg(2);
    auto target = c.reg(0);
    auto op_code = c.constant(Constant::op_code);
    auto op_id = c.constant(Constant::op_id);
    c.fields({c.lit(0), target, op_code, (src_a << 4) + src_b, op_id});
}

// target, src (registers), value (immediate); resolved src, target, value
template <class C> void immediate_form(C& c) {
    auto src = c.reg(1);
    auto target = c.reg(0);
    auto value = c.imm(2);
    auto op_code = c.constant(Constant::op_code);
    auto op_id = c.constant(Constant::op_id);
    c.fields({value, target, op_code, src << 4, op_id});
}

// target, src: the source sits in the low four bits of byte 6, unshifted.
template <class C> void not_form(C& c) {
    auto target = c.reg(0);
    auto src = c.reg(1);
    c.fields({c.lit(0), target, c.lit(0xAA), src, c.lit(0x0E)});
}

}  // namespace orrery::isa::arith

// Decoders (see basic.hpp). op_id and op_code pick the class before these run.
namespace orrery::isa::arith::decode {

template <class D> void register_form(D& d) {
    d.operand(0, d.field(1));
    d.operand(1, d.field(3) >> 4);
    d.operand(2, d.field(3) & 15);
}
template <class D> void immediate_form(D& d) {
    d.operand(0, d.field(1));
    d.operand(1, d.field(3) >> 4);
    d.operand(2, d.field(0));
}
template <class D> void not_form(D& d) {
    d.operand(0, d.field(1));
    d.operand(1, d.field(3));
}

}  // namespace orrery::isa::arith::decode
