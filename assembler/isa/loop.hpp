// Loops and waits. The immediate-form loops carry the class's loop_reg in
// byte 6; the register forms keep it on the class only.
#pragma once

#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa::loop {

// threshold, addr (both registers)
template <class C> void lop(C& c) {
    auto threshold = c.reg(0);
    auto addr = c.reg(1);
    c.fields({c.lit(0), addr, c.lit(0), threshold, c.lit(0x34)});
}

// value (immediate), addr (jump target); loop_reg is read first
template <class C> void lopi(C& c) {
    auto loop_reg = c.constant(Constant::loop_reg);
    auto addr = c.target(1);
    auto value = c.imm(0);
    c.fields({value, addr, loop_reg << 4, c.lit(0x33)});
}

template <class C> void wait_word(C& c, long long count, long long op) {
    c.fields({c.lit(count), c.lit(0), c.lit(0), c.lit(0), c.lit(op)});
}
template <class C> void wtg(C& c) { wait_word(c, 0, 0x30); }
template <class C> void wit(C& c) { wait_word(c, 1, 0x31); }
template <class C> void wnt(C& c) { wait_word(c, 0, 0x32); }
template <class C> void wjr(C& c) { wait_word(c, 0, 0x39); }

template <class C> void witi(C& c) {  // num
    auto num = c.imm(0);
    c.fields({num, c.lit(0), c.lit(0), c.lit(0), c.lit(0x31)});
}

}  // namespace orrery::isa::loop

// Decoders (see basic.hpp). loop_reg picks the immediate-form class.
namespace orrery::isa::loop::decode {

template <class D> void lop(D& d) {
    d.operand(0, d.field(3));
    d.operand(1, d.field(1));
}
template <class D> void lopi(D& d) {
    d.operand(0, d.field(0));
    d.operand(1, d.field(1));
}
template <class D> void wait_word(D&) {}
template <class D> void witi(D& d) { d.operand(0, d.field(0)); }

}  // namespace orrery::isa::loop::decode
