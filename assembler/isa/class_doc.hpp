// What a user reads about a built-in instruction class, worded from its row:
// the kind of each named operand, taken from the word format that resolves
// it, and the class's docstring. Generated, so that it cannot drift from
// what the assembler does.
#pragma once

#include <optional>
#include <string>

#include "assembler/isa/instruction_set.hpp"

namespace orrery::isa {

// How the class's named operand `operand` is read when the instruction is
// encoded; none for an instruction that is refused before it is encoded.
std::optional<Resolve> operand_kind(const InstructionSet& set, const InstructionClass& cls, std::size_t operand);

// Whether the class upper-cases the operand's text before reading it.
bool operand_upper_cased(const InstructionClass& cls, std::size_t operand);

// "register", "immediate", "event expression", "cache address", "jump target".
const char* kind_name(Resolve kind);

// The class's docstring: its line as written in a program, its family and
// words, each operand with its kind, its constants and its base.
std::string class_doc(const InstructionSet& set, const InstructionClass& cls);

// The docstring of the class's own binding step `_init`.
std::string init_doc(const InstructionClass& cls);

}  // namespace orrery::isa
