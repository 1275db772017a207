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
