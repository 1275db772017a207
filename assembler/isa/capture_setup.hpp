// Word format of caps, which writes a capture setting; every program starts
// with three of them.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::capture_setup {

inline constexpr OpCode kOpCodes[] = {{"caps", 0x80}};
constexpr long long code(const char* name) { return code_in(kOpCodes, name); }

// mode (immediate), reg (register); layout iHBB
inline constexpr Format kCaps = [] {
    Format f;
    Term mode = f.imm(0), reg = f.reg(1);
    f.fill({0, mode, reg, code("caps")});
    return f;
}();

}  // namespace orrery::isa::capture_setup
