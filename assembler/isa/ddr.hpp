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
