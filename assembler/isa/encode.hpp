// Dispatch from a class's field-value step to its family's encoder.
#pragma once

#include "assembler/isa/arith.hpp"
#include "assembler/isa/basic.hpp"
#include "assembler/isa/capture.hpp"
#include "assembler/isa/capture_setup.hpp"
#include "assembler/isa/ddr.hpp"
#include "assembler/isa/instruction_row.hpp"
#include "assembler/isa/jump.hpp"
#include "assembler/isa/loop.hpp"
#include "assembler/isa/memory.hpp"
#include "assembler/isa/playback.hpp"
#include "assembler/isa/readout.hpp"
#include "assembler/isa/synth.hpp"

namespace orrery::isa {

// The context supplies resolvers, constants and the field sink; see
// NativeEncoding (assembly/) and the host's object-path context.
template <class C>
void encode(Encoder e, C& c) {
    switch (e) {
        case Encoder::inherit:
        case Encoder::empty: c.fields({}); return;
        case Encoder::nop: basic::nop(c); return;
        case Encoder::stop: basic::stop(c); return;
        case Encoder::frst: basic::frst(c); return;
        case Encoder::drst: basic::drst(c); return;
        case Encoder::mov: basic::mov(c); return;
        case Encoder::movi: basic::movi(c); return;
        case Encoder::dbg: basic::dbg(c); return;
        case Encoder::caps: capture_setup::caps(c); return;
        case Encoder::register_form: arith::register_form(c); return;
        case Encoder::immediate_form: arith::immediate_form(c); return;
        case Encoder::not_form: arith::not_form(c); return;
        case Encoder::lw: memory::lw(c); return;
        case Encoder::sw: memory::sw(c); return;
        case Encoder::swi: memory::swi(c); return;
        case Encoder::elw: memory::elw(c); return;
        case Encoder::eclr: memory::eclr(c); return;
        case Encoder::nlw: memory::nlw(c); return;
        case Encoder::nsw: memory::nsw(c); return;
        case Encoder::jal: jump::jal(c); return;
        case Encoder::jali: jump::jali(c); return;
        case Encoder::blt: jump::blt(c); return;
        case Encoder::blti: jump::blti(c); return;
        case Encoder::jeq: jump::jeq(c); return;
        case Encoder::jeqi: jump::jeqi(c); return;
        case Encoder::csei: jump::csei(c); return;
        case Encoder::jsw: jump::jsw(c); return;
        case Encoder::jmov: jump::jmov(c); return;
        case Encoder::extend_with_zero_words: c.extend_with_zero_words(); return;
        case Encoder::lop: loop::lop(c); return;
        case Encoder::lopi: loop::lopi(c); return;
        case Encoder::wtg: loop::wtg(c); return;
        case Encoder::wit: loop::wit(c); return;
        case Encoder::witi: loop::witi(c); return;
        case Encoder::wnt: loop::wnt(c); return;
        case Encoder::wjr: loop::wjr(c); return;
        case Encoder::pth: readout::pth(c); return;
        case Encoder::prot: readout::prot(c); return;
        case Encoder::fmsi: synth::fmsi(c); return;
        case Encoder::plyi: playback::plyi(c); return;
        case Encoder::plyiddr: ddr::plyiddr(c); return;
        case Encoder::cap: capture::cap(c); return;
        case Encoder::capi: capture::capi(c); return;
        case Encoder::capi16: capture::capi16(c); return;
    }
}

}  // namespace orrery::isa
