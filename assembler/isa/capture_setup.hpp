// caps: writes a capture setting; every program starts with three of them.
#pragma once

namespace orrery::isa::capture_setup {

// mode (immediate), reg (register)
template <class C> void caps(C& c) {
    auto mode = c.imm(0);
    auto reg = c.reg(1);
    c.fields({c.lit(0), mode, reg, c.lit(0x80)});
}

}  // namespace orrery::isa::capture_setup

// Decoder (see basic.hpp for the shape of a decoder).
namespace orrery::isa::capture_setup::decode {

template <class D> void caps(D& d) {
    d.operand(0, d.field(1));
    d.operand(1, d.field(2));
}

}  // namespace orrery::isa::capture_setup::decode
