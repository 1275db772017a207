// Data-cache and event-register access: lw, sw, swi, elw, eclr, nlw, nsw.
#pragma once

namespace orrery::isa::memory {

// target (register), offset (cache address): the address takes the 32-bit field
template <class C> void lw(C& c) {
    auto target = c.reg(0);
    auto offset = c.cache(1);
    c.fields({offset, target, c.lit(0), c.lit(0), c.lit(0x06)});
}

// target (register), offset (cache address): the address takes byte 4
template <class C> void sw(C& c) {
    auto target = c.reg(0);
    auto offset = c.cache(1);
    c.fields({c.lit(0), offset, c.lit(0), target << 4, c.lit(0x05)});
}

// value (immediate), offset (cache address); the address is resolved first
template <class C> void swi(C& c) {
    auto offset = c.cache(1);
    auto value = c.imm(0);
    c.fields({value, offset, c.lit(0), c.lit(0), c.lit(0x04)});
}

template <class C> void elw(C& c) {
    auto target = c.reg(0);
    c.fields({c.lit(0), target, c.lit(0), c.lit(0), c.lit(0x3B)});
}

// mask (event expression)
template <class C> void eclr(C& c) {
    auto mask = c.event(0);
    c.fields({mask, c.lit(0), c.lit(0), c.lit(0), c.lit(0x3A)});
}

template <class C> void nlw(C& c) {
    auto target = c.reg(0);
    c.fields({c.lit(0), target, c.lit(0), c.lit(0), c.lit(0x36)});
}

template <class C> void nsw(C& c) {
    auto src = c.reg(0);
    c.fields({c.lit(0), c.lit(0), c.lit(0), src << 4, c.lit(0x37)});
}

}  // namespace orrery::isa::memory

// Decoders (see basic.hpp).
namespace orrery::isa::memory::decode {

template <class D> void lw(D& d) {
    d.operand(0, d.field(1));
    d.operand(1, d.field(0));
}
template <class D> void sw(D& d) {
    d.operand(0, d.field(3) >> 4);
    d.operand(1, d.field(1));
}
template <class D> void swi(D& d) {
    d.operand(0, d.field(0));
    d.operand(1, d.field(1));
}
template <class D> void register_in_byte4(D& d) { d.operand(0, d.field(1)); }  // elw, nlw
template <class D> void eclr(D& d) { d.operand(0, d.field(0)); }
template <class D> void nsw(D& d) { d.operand(0, d.field(3) >> 4); }

}  // namespace orrery::isa::memory::decode
