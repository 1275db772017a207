// Reading machine words back into instructions: the family decoders give the
// operand values of a candidate class, and the class's own encoder, run on
// those values, must give back exactly the same words.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "assembler/core/number.hpp"
#include "assembler/isa/encode.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::isa {

// Dispatch from a class's field-value step to its family's decoder; the
// counterpart of encode(). `D` supplies field(i), operand(slot, value) and
// decode_base() for the forms that extend their base with zero words.
template <class D>
void decode_operands(Encoder e, D& d) {
    switch (e) {
        case Encoder::inherit:
        case Encoder::empty:
        case Encoder::nop:
        case Encoder::stop:
        case Encoder::frst:
        case Encoder::drst: basic::decode::constant_word(d); return;
        case Encoder::mov: basic::decode::mov(d); return;
        case Encoder::movi: basic::decode::movi(d); return;
        case Encoder::dbg: basic::decode::dbg(d); return;
        case Encoder::caps: capture_setup::decode::caps(d); return;
        case Encoder::register_form: arith::decode::register_form(d); return;
        case Encoder::immediate_form: arith::decode::immediate_form(d); return;
        case Encoder::not_form: arith::decode::not_form(d); return;
        case Encoder::lw: memory::decode::lw(d); return;
        case Encoder::sw: memory::decode::sw(d); return;
        case Encoder::swi: memory::decode::swi(d); return;
        case Encoder::elw:
        case Encoder::nlw: memory::decode::register_in_byte4(d); return;
        case Encoder::eclr: memory::decode::eclr(d); return;
        case Encoder::nsw: memory::decode::nsw(d); return;
        case Encoder::jal:
        case Encoder::jmov: jump::decode::register_in_byte4(d); return;
        case Encoder::jali: jump::decode::jali(d); return;
        case Encoder::blt: jump::decode::blt(d); return;
        case Encoder::blti: jump::decode::blti(d); return;
        case Encoder::jeq: jump::decode::jeq(d); return;
        case Encoder::jeqi: jump::decode::jeqi(d); return;
        case Encoder::csei: jump::decode::csei(d); return;
        case Encoder::jsw: jump::decode::jsw(d); return;
        case Encoder::extend_with_zero_words: d.decode_base(); return;
        case Encoder::lop: loop::decode::lop(d); return;
        case Encoder::lopi: loop::decode::lopi(d); return;
        case Encoder::wtg:
        case Encoder::wit:
        case Encoder::wnt:
        case Encoder::wjr: loop::decode::wait_word(d); return;
        case Encoder::witi: loop::decode::witi(d); return;
        case Encoder::pth: readout::decode::pth(d); return;
        case Encoder::prot: readout::decode::prot(d); return;
        case Encoder::fmsi: synth::decode::fmsi(d); return;
        case Encoder::plyi: playback::decode::plyi(d); return;
        case Encoder::plyiddr: ddr::decode::plyiddr(d); return;
        case Encoder::cap: capture::decode::cap(d); return;
        case Encoder::capi: capture::decode::capi(d); return;
        case Encoder::capi16: capture::decode::capi16(d); return;
    }
}

inline constexpr std::size_t kMaxSlots = 9;

// One instruction read back: its class and the value of every binding slot,
// with the resolver each slot goes through (as the encoder asked for it).
struct DecodedInstruction {
    const InstructionClass* cls = nullptr;
    std::array<asmcore::Number, kMaxSlots> values{};
    std::array<std::optional<Resolve>, kMaxSlots> kinds{};
};

struct DecodeResult {
    enum class Status : std::uint8_t {
        decoded,
        unknown_operation,  // no class puts this byte 7 in a first word
        not_encodable,      // classes share byte 7, none gives exactly these words
    } status;
    DecodedInstruction instruction;
};

// Decodes the instruction that starts at words[0], trying the classes that
// can carry its byte 7 in the order of preference: more words first (a
// three-word jump over its one-word base and two nops), then definition
// order (cap before capj, lop before lopd, wit before witi 1).
DecodeResult decode_instruction(std::span<const std::uint64_t> words);

// The words `cls` encodes for the given slot values, or nullopt when a value
// does not fit its field or its operand kind (a register above 15, an event
// mask of no event names).
std::optional<std::array<std::uint64_t, 3>> encode_values(const InstructionClass& cls,
                                                          const DecodedInstruction& values);

}  // namespace orrery::isa
