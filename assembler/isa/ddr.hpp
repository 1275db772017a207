// DDR playback: plyiddr/lodiddr, two words with a control halfword built from
// masked bits; only addr, delay and last_page can leave their fields.
#pragma once

#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa::ddr {

// Slots: addr, last_page, times, delay, mode, fifo, has_load, trig_source, is_load
template <class C> void plyiddr(C& c) {
    auto addr = c.imm(0);
    auto last_page = c.imm(1);
    auto times = c.imm(2);
    auto times_h = (times & 0xFF00) >> 8;
    auto times_l = times & 255;
    auto delay = c.imm(3);
    auto has_load = (c.imm(6) << 15) & 0x8000;
    auto is_load = (c.imm(8) << 14) & 0x4000;
    auto trigger = (c.imm(7) << 3) & 16;  // bit 1 of trig_source lands on bit 4
    auto mode = (c.imm(4) << 2) & 12;
    auto fifo = c.imm(5) & 3;
    auto control = has_load + is_load + mode + fifo + trigger;
    auto op_id = c.constant(Constant::op_id);
    c.fields({addr, control, times_h, op_id, delay, last_page, times_l, c.lit(0xF0)});
}

}  // namespace orrery::isa::ddr

// Decoder (see basic.hpp). The control halfword is taken apart into its
// operands; only bit 1 of trig_source reaches the word, so it reads back as
// 0 or 2. Fixed slots of the loading form keep their fixed texts, and a
// word they cannot produce fails the re-encoding check.
namespace orrery::isa::ddr::decode {

template <class D> void plyiddr(D& d) {
    auto control = d.field(1);
    d.operand(0, d.field(0));
    d.operand(1, d.field(5));
    d.operand(2, (d.field(2) << 8) | d.field(6));
    d.operand(3, d.field(4));
    d.operand(4, (control >> 2) & 3);
    d.operand(5, control & 3);
    d.operand(6, (control >> 15) & 1);
    d.operand(7, ((control >> 4) & 1) << 1);
    d.operand(8, (control >> 14) & 1);
}

}  // namespace orrery::isa::ddr::decode
