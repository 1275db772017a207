// Frequency synthesis: fmsi/fmai carry a 32-bit selector split in halves.
#pragma once

#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa::synth {

// dds_id, freq, phase; resolved freq, phase, dds_id
template <class C> void fmsi(C& c) {
    auto freq = c.imm(1);
    auto phase = c.imm(2);
    auto dds_id = c.imm(0);
    auto dds_low = dds_id & 0xFFFF;
    auto dds_high = (dds_id & 0xFFFF0000LL) >> 16;
    auto op_id = c.constant(Constant::op_id);
    c.fields({freq, dds_high, c.lit(0), op_id, phase, dds_low, c.lit(0), c.lit(0xC0)});
}

}  // namespace orrery::isa::synth

// Decoder (see basic.hpp).
namespace orrery::isa::synth::decode {

template <class D> void fmsi(D& d) {
    d.operand(0, (d.field(1) << 16) | d.field(5));
    d.operand(1, d.field(0));
    d.operand(2, d.field(4));
}

}  // namespace orrery::isa::synth::decode
