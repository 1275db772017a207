// Constant words, register moves and debugging: nop, stop, frst, drst, mov,
// movi, dbg. Encoders are written once over the context's integer type, so
// the native path and the host's exact integers share them.
#pragma once

namespace orrery::isa::basic {

template <class C> void nop(C& c) { c.fields({c.lit(0), c.lit(0), c.lit(0), c.lit(0), c.lit(0)}); }
template <class C> void stop(C& c) { c.fields({c.lit(0), c.lit(0), c.lit(0), c.lit(0), c.lit(0xFF)}); }
template <class C> void frst(C& c) { c.fields({c.lit(0), c.lit(0), c.lit(0), c.lit(0), c.lit(0x48)}); }
template <class C> void drst(C& c) {
    c.fields({c.lit(0xFFFFFFFFLL), c.lit(0), c.lit(0), c.lit(0), c.lit(0x49)});
}

// target, src (both registers, stored upper-cased)
template <class C> void mov(C& c) {
    auto target = c.reg(0);
    auto src = c.reg(1);
    c.fields({c.lit(0), target, c.lit(0), src << 4, c.lit(0x02)});
}

// target (register, upper-cased), src (immediate)
template <class C> void movi(C& c) {
    auto target = c.reg(0);
    auto value = c.imm(1);
    c.fields({value, target, c.lit(0), c.lit(0), c.lit(0x01)});
}

// target (register, upper-cased)
template <class C> void dbg(C& c) {
    auto target = c.reg(0);
    c.fields({c.lit(0), c.lit(0), c.lit(0), target << 4, c.lit(0x03)});
}

}  // namespace orrery::isa::basic

// Decoders: the inverse of the encoders above. `d.field(i)` is the i-th field
// value of the words as the class's layout reads them; `d.operand(slot, v)`
// gives a binding slot its value. Whatever a decoder leaves out (constant
// bytes, bits no operand reaches) is checked by encoding the result again.
namespace orrery::isa::basic::decode {

template <class D> void constant_word(D&) {}
template <class D> void mov(D& d) {
    d.operand(0, d.field(1));
    d.operand(1, d.field(3) >> 4);
}
template <class D> void movi(D& d) {
    d.operand(0, d.field(1));
    d.operand(1, d.field(0));
}
template <class D> void dbg(D& d) { d.operand(0, d.field(3) >> 4); }

}  // namespace orrery::isa::basic::decode
