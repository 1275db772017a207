// Word format of waveform playback: plyi/plyic, two IBBBB words. The high
// bytes of addr and amp are not masked, so out-of-range values fail at packing.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::playback {

inline constexpr OpCode kOpCodes[] = {{"plyi", 0x45}, {"plyic", 0x46}};
constexpr long long code(const char* name) { return code_in(kOpCodes, name); }

// frame, addr, length, amp, bias, freq, phase, resolved in that order
inline constexpr Format kPlyi = [] {
    Format f;
    Term frame = f.imm(0), addr = f.imm(1), length = f.imm(2), amp = f.imm(3), bias = f.imm(4),
         freq = f.imm(5), phase = f.imm(6), op_id = f.constant(Constant::op_id);
    f.fill({freq, addr & 255, addr >> 8, frame, op_id,
            (length << 16) + phase, bias, amp & 255, amp >> 8, kSecondWord});
    return f;
}();

}  // namespace orrery::isa::playback
