// ASCII-only text operations for the native path. Text beyond ASCII never
// takes that path: the host's own (Unicode) operations handle it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orrery::asmcore {

inline bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

inline bool has_ascii_upper(std::string_view s) {
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

// ASCII upper case to lower case in each byte of a word; bytes from 0x80 up
// stay as they are.
inline std::uint64_t ascii_lower_bytes(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    std::uint64_t low7 = x & (0x7F * kOnes);
    std::uint64_t upper = (low7 + (0x80 - 'A') * kOnes) & ~(low7 + (0x80 - 'Z' - 1) * kOnes) & ~x & (0x80 * kOnes);
    return x | (upper >> 2);
}

// ASCII lower case to upper case in each byte of a word.
inline std::uint64_t ascii_upper_bytes(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    std::uint64_t low7 = x & (0x7F * kOnes);
    std::uint64_t lower = (low7 + (0x80 - 'a') * kOnes) & ~(low7 + (0x80 - 'z' - 1) * kOnes) & ~x & (0x80 * kOnes);
    return x & ~(lower >> 2);
}

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace orrery::asmcore
