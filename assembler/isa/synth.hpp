// Word format of frequency synthesis: fmsi/fmai carry a 32-bit selector split
// in halves over two IHBB words.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::synth {

// fms and fma are refused before they are encoded; their codes stay theirs.
inline constexpr OpCode kOpCodes[] = {{"fmsi", 0x40}, {"fms", 0x41}, {"fmai", 0x42}, {"fma", 0x43}};
constexpr long long code(const char* name) { return code_in(kOpCodes, name); }

// dds_id, freq, phase; resolved freq, phase, dds_id
inline constexpr Format kFmsi = [] {
    Format f;
    Term freq = f.imm(1), phase = f.imm(2), dds_id = f.imm(0), op_id = f.constant(Constant::op_id);
    f.fill({freq, (dds_id & 0xFFFF0000) >> 16, 0, op_id,
            phase, dds_id & 0xFFFF, 0, kSecondWord});
    return f;
}();

}  // namespace orrery::isa::synth
