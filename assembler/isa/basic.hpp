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
