// Jumps, calls and branches. The three-word forms reuse their base's word and
// append zero words (Encoder::extend_with_zero_words, done by the context).
#pragma once

#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa::jump {

template <class C> void jal(C& c) {  // reg
    auto reg = c.reg(0);
    c.fields({c.lit(0), reg, c.lit(0), c.lit(0), c.lit(0x21)});
}

template <class C> void jali(C& c) {  // addr (jump target), "IHBB"
    auto addr = c.target(0);
    c.fields({c.lit(0), addr, c.lit(0), c.lit(0x20)});
}

// reg_a, reg_b, reg_c, stored as attributes a, b, c
template <class C> void blt(C& c) {
    auto a = c.reg(0);
    auto b = c.reg(1);
    auto target_reg = c.reg(2);
    auto op_id = c.constant(Constant::op_id);
    c.fields({c.lit(0), target_reg, c.lit(0), (a << 4) + b, op_id});
}

// reg_a, imm, addr; "IHBB"
template <class C> void blti(C& c) {
    auto reg = c.reg(0);
    auto imm = c.imm(1);
    auto addr = c.target(2);
    auto op_id = c.constant(Constant::op_id);
    c.fields({imm, addr, reg << 4, op_id});
}

template <class C> void jeq(C& c) {  // reg, addr_reg
    auto reg = c.reg(0);
    auto addr_reg = c.reg(1);
    c.fields({c.lit(0), addr_reg, c.lit(0), reg << 4, c.lit(0x26)});
}

template <class C> void jeqi(C& c) {  // value, addr; "IHBB"
    auto value = c.imm(0);
    auto addr = c.target(1);
    c.fields({value, addr, c.lit(0), c.lit(0x27)});
}

// value, addr; the address takes the 32-bit field, the value the 16-bit one
template <class C> void csei(C& c) {
    auto value = c.imm(0);
    auto addr = c.target(1);
    c.fields({addr, value, c.lit(0), c.lit(0x28)});
}

template <class C> void jsw(C& c) {  // reg, written to bytes 4 and 6
    auto reg = c.reg(0);
    c.fields({c.lit(0), reg << 4, c.lit(0), reg << 4, c.lit(0x2A)});
}

template <class C> void jmov(C& c) {  // target
    auto target = c.reg(0);
    c.fields({c.lit(0), target, c.lit(0), c.lit(0), c.lit(0x35)});
}

}  // namespace orrery::isa::jump

// Decoders (see basic.hpp). Jump targets come out as word addresses; which
// label or "$" position names them is the whole program's business.
namespace orrery::isa::jump::decode {

template <class D> void register_in_byte4(D& d) { d.operand(0, d.field(1)); }  // jal, jmov
template <class D> void jali(D& d) { d.operand(0, d.field(1)); }
template <class D> void blt(D& d) {
    d.operand(0, d.field(3) >> 4);
    d.operand(1, d.field(3) & 15);
    d.operand(2, d.field(1));
}
template <class D> void blti(D& d) {
    d.operand(0, d.field(2) >> 4);
    d.operand(1, d.field(0));
    d.operand(2, d.field(1));
}
template <class D> void jeq(D& d) {
    d.operand(0, d.field(3) >> 4);
    d.operand(1, d.field(1));
}
template <class D> void jeqi(D& d) {
    d.operand(0, d.field(0));
    d.operand(1, d.field(1));
}
template <class D> void csei(D& d) {
    d.operand(0, d.field(1));
    d.operand(1, d.field(0));
}
template <class D> void jsw(D& d) { d.operand(0, d.field(3) >> 4); }

}  // namespace orrery::isa::jump::decode
