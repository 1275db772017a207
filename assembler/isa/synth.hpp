// Word format of frequency synthesis: fmsi/fmai carry a 32-bit selector split
// in halves over two IHBB words.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::synth {

// dds_id, freq, phase; resolved freq, phase, dds_id
inline constexpr Format kFmsi = [] {
    Format f;
    Term freq = f.imm(1), phase = f.imm(2), dds_id = f.imm(0), op_id = f.constant(Constant::op_id);
    f.fill({freq, (dds_id & 0xFFFF0000) >> 16, 0, op_id,
            phase, dds_id & 0xFFFF, 0, 0xC0});
    return f;
}();

}  // namespace orrery::isa::synth
