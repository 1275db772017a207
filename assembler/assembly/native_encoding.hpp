// Encoding one built-in instruction straight from its operand texts: the
// native counterpart of constructing the object, reading `raw` and packing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assembler/assembly/label_table.hpp"
#include "assembler/core/diagnostics.hpp"
#include "assembler/core/machine_code.hpp"
#include "assembler/core/number.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::assembly {

struct EncodingInput {
    const isa::InstructionClass& cls;
    const std::string_view* operands;  // every operand text of the line
    std::size_t operand_count;
    std::int64_t line;
    const LabelLookup& labels;
    std::int64_t header_length;
};

// The bytes a built-in instruction occupies.
inline std::size_t encoded_size(const isa::InstructionClass& cls) {
    return static_cast<std::size_t>(cls.layout.bytes) * static_cast<std::size_t>(cls.abi_count);
}

// Writes the instruction's words at `out` (encoded_size bytes); nullopt on
// success, else the first failure (the bytes at `out` are then undefined).
std::optional<asmcore::AsmError> encode_native(const EncodingInput& in, std::uint8_t* out);
// Appends the instruction's words to `out`, or nothing on failure.
std::optional<asmcore::AsmError> encode_native(const EncodingInput& in, asmcore::MachineCode& out);

// Construction-time checks of a built-in class's binding step: too few
// operand texts, an unsupported instruction, a section marker without label.
std::optional<asmcore::AsmError> check_binding(const isa::InstructionClass& cls,
                                               const std::string_view* operands,
                                               std::size_t operand_count, std::int64_t line);

}  // namespace orrery::assembly
