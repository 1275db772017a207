// Integer literals of program text: the one reader that both the native
// compile path and the host-visible resolvers use.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orrery::asmcore {

// Each character's digit value: 0 to 9, letters of either case 10 to 35,
// "_" kUnderscore, anything else kNotDigit. One load and one compare tell a
// digit of any radix.
inline constexpr std::uint8_t kUnderscore = 36, kNotDigit = 0xFF;
inline constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotDigit);
    for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'z'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'Z'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    values['_'] = kUnderscore;
    return values;
}();
inline unsigned digit_value(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

// Field arithmetic runs on 128-bit integers. The reader only hands out values
// below 2**64 in magnitude, so no family's shifts and sums can overflow.
using Number = __int128;

enum class ReadStatus : std::uint8_t {
    ok,
    unreadable,
    // Well formed, but too long or too large for Number: the host reads it
    // with its own exact integers (and its own digit limits).
    needs_exact,
};

struct NumberRead {
    ReadStatus status;
    Number value;
};

// The host's rules for int(text, radix), radix 2, 8, 10 or 16, over ASCII:
// surrounding white space, an optional sign, the radix prefix in either case
// (radix 2, 8, 16), single underscores between digits and after a prefix.
NumberRead read_integer(std::string_view text, int radix);

// An immediate in the notation of program text: "0b", "0x", "0o" prefixes
// (lower case only) choose the radix, anything else is decimal.
// The "!" event form is not handled here.
NumberRead read_immediate(std::string_view text);

}  // namespace orrery::asmcore
