// Reading machine words back into instructions: a candidate class's word
// format gives its operand values back from the fields, and the format, run
// on those values, must give back exactly the same words.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "assembler/core/number.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::isa {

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
// order (wit before witi 1). A class whose row names another that it
// encodes as (capj, lopd) is never a candidate: that other one is.
DecodeResult decode_instruction(std::span<const std::uint64_t> words);

// The slot values and their kinds of an instruction of class `cls` that
// decode_instruction read from these words: the class known, only its
// fields are read back.
DecodedInstruction decode_known(const InstructionClass& cls, std::span<const std::uint64_t> words);

// The words `cls` encodes for the given slot values, or nullopt when a value
// does not fit its field or its operand kind (a register above 15, an event
// mask of no event names).
std::optional<std::array<std::uint64_t, kMaxWords>> encode_values(const InstructionClass& cls,
                                                          const DecodedInstruction& values);

}  // namespace orrery::isa
