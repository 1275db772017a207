// Word format of DDR playback: plyiddr/lodiddr, two IHBB words with a
// control halfword of masked bits; only addr, delay and last_page can leave
// their fields.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::ddr {

inline constexpr OpCode kOpCodes[] = {{"plyiddr", 0x4A}};
constexpr long long code(const char* name) { return code_in(kOpCodes, name); }

// Slots: addr, last_page, times, delay, mode, fifo, has_load, trig_source,
// is_load. Only bit 1 of trig_source reaches the word, on bit 4.
inline constexpr Format kPlyiDdr = [] {
    Format f;
    Term addr = f.imm(0), last_page = f.imm(1), times = f.imm(2), delay = f.imm(3), has_load = f.imm(6),
         is_load = f.imm(8), trig_source = f.imm(7), mode = f.imm(4), fifo = f.imm(5),
         op_id = f.constant(Constant::op_id);
    FieldValue control =
        ((has_load & 1) << 15) + ((is_load & 1) << 14) + ((mode & 3) << 2) + (fifo & 3) + ((trig_source & 2) << 3);
    f.fill({addr, control, (times & 0xFF00) >> 8, op_id,
            delay, last_page, times & 255, kDdrSecondWord});
    return f;
}();

}  // namespace orrery::isa::ddr
