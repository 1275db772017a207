// Readout processing: pth (64-bit threshold in two halves) and prot.
#pragma once

namespace orrery::isa::readout {

// chnl, threshold; the high half travels in the first word
template <class C> void pth(C& c) {
    auto chnl = c.imm(0);
    auto threshold = c.imm(1);
    auto low = threshold & 0xFFFFFFFFLL;
    auto high = (threshold & c.lit_unsigned(0xFFFFFFFF00000000ULL)) >> 32;
    c.fields({high, c.lit(0), chnl, c.lit(0x83), low, c.lit(0), c.lit(0), c.lit(0xC0)});
}

// chnl, rot_i, rot_q
template <class C> void prot(C& c) {
    auto chnl = c.imm(0);
    auto rot_i = c.imm(1);
    auto rot_q = c.imm(2);
    c.fields({rot_i, c.lit(0), chnl, c.lit(0x84), rot_q, c.lit(0), c.lit(0), c.lit(0xC0)});
}

}  // namespace orrery::isa::readout

// Decoders (see basic.hpp).
namespace orrery::isa::readout::decode {

// The threshold comes back as a signed 64-bit value: a negative threshold
// reads as written, and the encoder's masks give the same halves.
template <class D> void pth(D& d) {
    d.operand(0, d.field(2));
    auto threshold = (d.field(0) << 32) | d.field(4);
    if (threshold >= (decltype(threshold)(1) << 63)) threshold -= decltype(threshold)(1) << 64;
    d.operand(1, threshold);
}
template <class D> void prot(D& d) {
    d.operand(0, d.field(2));
    d.operand(1, d.field(0));
    d.operand(2, d.field(4));
}

}  // namespace orrery::isa::readout::decode
