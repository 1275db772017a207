// Reading a built-in class's format, shared by its docstring, its field
// docs and its packing failures, so that each says what the encoder does.
#pragma once

#include <cstdio>
#include <string>

#include "assembler/isa/instruction_set.hpp"

namespace orrery::isa {

// The class whose format resolves `cls`'s operands: a three-word form
// resolves them in its base's word.
inline const InstructionClass& resolving_class(const InstructionSet& set, const InstructionClass& cls) {
    return cls.encoder_base >= 0 ? set.at(cls.encoder_base) : cls;
}

// Small values in decimal, the rest in hexadecimal, as the layout tables
// of the reference write them.
inline std::string constant_text(long long v) {
    if (v >= 0 && v < 10) return std::to_string(v);
    char text[32];
    std::snprintf(text, sizeof text, v < 0 ? "%lld" : "0x%llx", v);
    return text;
}

}  // namespace orrery::isa
