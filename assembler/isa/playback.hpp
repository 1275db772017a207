// Waveform playback: plyi/plyic, two words; addr and amp are split into bytes
// whose high parts are not masked, so out-of-range values fail at packing.
#pragma once

#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa::playback {

// frame, addr, length, amp, bias, freq, phase (resolved in that order)
template <class C> void plyi(C& c) {
    auto frame = c.imm(0);
    auto addr = c.imm(1);
    auto addr_l = addr & 255;
    auto addr_h = addr >> 8;
    auto length = c.imm(2);
    auto amp = c.imm(3);
    auto amp_l = amp & 255;
    auto amp_h = amp >> 8;
    auto bias = c.imm(4);
    auto freq = c.imm(5);
    auto phase = c.imm(6);
    auto op_id = c.constant(Constant::op_id);
    c.fields({freq, addr_l, addr_h, frame, op_id, (length << 16) + phase, bias, amp_l, amp_h,
              c.lit(0xC0)});
}

}  // namespace orrery::isa::playback

// Decoder (see basic.hpp): the halves of addr, amp and length/phase joined again.
namespace orrery::isa::playback::decode {

template <class D> void plyi(D& d) {
    d.operand(0, d.field(3));
    d.operand(1, (d.field(2) << 8) | d.field(1));
    d.operand(2, d.field(5) >> 16);
    d.operand(3, (d.field(8) << 8) | d.field(7));
    d.operand(4, d.field(6));
    d.operand(5, d.field(0));
    d.operand(6, d.field(5) & 0xFFFF);
}

}  // namespace orrery::isa::playback::decode
