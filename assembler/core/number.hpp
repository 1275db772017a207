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

// The radix the notation of program text gives a number: "0b", "0x" and
// "0o" (lower case only) choose 2, 16 and 8, anything else is decimal.
constexpr int immediate_radix(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0') {
        if (text[1] == 'b') return 2;
        if (text[1] == 'x') return 16;
        if (text[1] == 'o') return 8;
    }
    return 10;
}

// The digits of p[k, n) in a radix of 2**bits (bits 0: decimal), with
// single "_" between digits; false at anything else. At most 16 digits of
// any radix fit the 64 bits unchecked.
template <unsigned kBits>
[[gnu::always_inline]] inline bool read_digits(const char* p, std::size_t k, std::size_t n, std::uint64_t& value) {
    constexpr unsigned kRadix = kBits ? 1u << kBits : 10;
    if (k >= n) return false;
    const std::size_t first = k;
    std::uint64_t v = 0;
    for (; k < n; ++k) {
        unsigned d = digit_value(p[k]);
        if (d >= kRadix) [[unlikely]] {
            if (d == kUnderscore && k > first && k + 1 < n && digit_value(p[k + 1]) < kRadix) continue;
            return false;
        }
        v = kBits ? v << kBits | d : v * 10 + d;
    }
    value = v;
    return true;
}

// The immediates of up to 16 characters with nothing around them, as
// nearly every one is written: a sign before decimals, a prefix (one "_"
// may follow it), "_" between digits. False for anything else, which
// read_integer then decides. At most 16 digits: the magnitude fits 64 bits;
// the value is negative when the text begins with "-".
[[gnu::always_inline]] inline bool read_short_immediate(std::string_view text, std::uint64_t& magnitude) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n - 1 >= 16) return false;
    const char c0 = p[0];
    const char c1 = n > 2 ? p[1] : '\0';
    if (c0 == '0' && c1 == 'x') return read_digits<4>(p, p[2] == '_' ? 3 : 2, n, magnitude);
    if (c0 == '0' && c1 == 'b') return read_digits<1>(p, p[2] == '_' ? 3 : 2, n, magnitude);
    if (c0 == '0' && c1 == 'o') return read_digits<3>(p, p[2] == '_' ? 3 : 2, n, magnitude);
    return read_digits<0>(p, c0 == '-' || c0 == '+', n, magnitude);
}

// An immediate in the notation of program text, by immediate_radix and the
// host's rules for that radix. The "!" event form is not handled here.
NumberRead read_immediate(std::string_view text);

}  // namespace orrery::asmcore
