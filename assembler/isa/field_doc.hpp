// A built-in class's word layout and its operands' ranges as people read
// them: which bytes of which word hold what, the operation in byte 7, and
// the values each operand's field leaves it. Read from the class's format,
// so the reference, the docstrings and the facts say what the encoder does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assembler/isa/instruction_set.hpp"

namespace orrery::isa {

// One field of an instruction's words.
struct FieldDoc {
    int word;        // from 0
    int first_byte;  // within the word, 0 least significant
    int last_byte;
    char letter;
    std::string value;  // "value", "(addr & 0xFF)", "loop_reg << 4 = 0x10", "0x33"
};

// Every field of every word, in layout order; none for a class that is
// refused or takes no words.
std::vector<FieldDoc> field_docs(const InstructionSet& set, const InstructionClass& cls);

// What byte 7 of the first word holds apart from operand bits: the
// operation. None when the class has no format.
std::optional<long long> operation_code(const InstructionSet& set, const InstructionClass& cls);

// The values the class's named operand `operand` may take: "0..255"
// (after the "&" of a cache address), "word address 0..65535", "masked to
// 4 bits", register and event wording, or "never read" for a refused
// instruction's. A bounded range is the one a packing failure names.
std::string operand_range(const InstructionSet& set, const InstructionClass& cls, std::size_t operand);

}  // namespace orrery::isa
