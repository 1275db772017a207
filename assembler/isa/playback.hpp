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
