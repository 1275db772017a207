// Word formats of data-cache and event-register access: lw, sw, swi, elw,
// eclr, nlw, nsw.
#pragma once

#include "assembler/isa/word_format.hpp"

namespace orrery::isa::memory {

inline constexpr OpCode kOpCodes[] = {
    {"swi", 0x04}, {"sw", 0x05}, {"lw", 0x06}, {"nlw", 0x36}, {"nsw", 0x37}, {"eclr", 0x3A}, {"elw", 0x3B},
};
constexpr long long code(const char* name) { return code_in(kOpCodes, name); }

// target (register), offset (cache address): the address takes the 32-bit field.
inline constexpr Format kLw = [] {
    Format f;
    Term target = f.reg(0), offset = f.cache(1);
    f.fill({offset, target, 0, 0, code("lw")});
    return f;
}();

// target (register), offset (cache address): the address takes byte 4.
inline constexpr Format kSw = [] {
    Format f;
    Term target = f.reg(0), offset = f.cache(1);
    f.fill({0, offset, 0, target << 4, code("sw")});
    return f;
}();

// value (immediate), offset (cache address); the address is resolved first.
inline constexpr Format kSwi = [] {
    Format f;
    Term offset = f.cache(1), value = f.imm(0);
    f.fill({value, offset, 0, 0, code("swi")});
    return f;
}();

// target (register)
inline constexpr Format kElw = [] {
    Format f;
    Term target = f.reg(0);
    f.fill({0, target, 0, 0, code("elw")});
    return f;
}();

// mask (event expression)
inline constexpr Format kEclr = [] {
    Format f;
    Term mask = f.event(0);
    f.fill({mask, 0, 0, 0, code("eclr")});
    return f;
}();

// target (register)
inline constexpr Format kNlw = [] {
    Format f;
    Term target = f.reg(0);
    f.fill({0, target, 0, 0, code("nlw")});
    return f;
}();

// src (register)
inline constexpr Format kNsw = [] {
    Format f;
    Term src = f.reg(0);
    f.fill({0, 0, 0, src << 4, code("nsw")});
    return f;
}();

}  // namespace orrery::isa::memory
