// Literal reading, kept byte-for-byte with the host's int(text, radix) for
// ASCII text. Non-ASCII text never reaches this reader: the binding routes
// such lines through the host's own integers.
#include "assembler/core/number.hpp"

namespace orrery::asmcore {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decimal literals with more digits than this are left to the host, whose
// limit on decimal digits (and exact integers) then decides.
constexpr std::size_t kMaxNativeDecimalDigits = 38;
constexpr unsigned __int128 kMagnitudeLimit = static_cast<unsigned __int128>(1) << 64;

}  // namespace

NumberRead read_integer(std::string_view text, int radix) {
    // The common cases first: a short run of decimal digits, or of hex
    // digits after "0x", with nothing else.
    if (radix == 10 && !text.empty() && text.size() <= 18) {
        std::uint64_t v = 0;
        std::size_t k = 0;
        for (; k < text.size(); ++k) {
            unsigned d = static_cast<unsigned char>(text[k]) - '0';
            if (d > 9) break;
            v = v * 10 + d;
        }
        if (k == text.size()) return {ReadStatus::ok, static_cast<Number>(v)};
    } else if (radix == 16 && text.size() > 2 && text.size() <= 17 && text[0] == '0' && text[1] == 'x') {
        std::uint64_t v = 0;
        std::size_t k = 2;
        for (; k < text.size(); ++k) {
            unsigned d = digit_value(text[k]);
            if (d >= 16) break;
            v = v * 16 + d;
        }
        if (k == text.size()) return {ReadStatus::ok, static_cast<Number>(v)};
    }
    std::size_t i = 0, n = text.size();
    while (i < n && is_space(text[i])) ++i;
    while (n > i && is_space(text[n - 1])) --n;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool after_prefix = false;
    if (radix != 10 && n - i >= 2 && text[i] == '0') {
        char p = static_cast<char>(text[i + 1] | 0x20);
        if ((radix == 16 && p == 'x') || (radix == 8 && p == 'o') || (radix == 2 && p == 'b')) {
            i += 2;
            after_prefix = true;
        }
    }
    if (after_prefix && i < n && text[i] == '_') ++i;  // "0x_FF"
    if (i >= n) return {ReadStatus::unreadable, 0};

    unsigned __int128 magnitude = 0;
    bool too_large = false;
    std::size_t digits = 0;
    bool previous_was_digit = false;
    for (; i < n; ++i) {
        char c = text[i];
        if (c == '_') {
            if (!previous_was_digit) return {ReadStatus::unreadable, 0};
            previous_was_digit = false;
            continue;
        }
        unsigned d = digit_value(c);
        if (d >= static_cast<unsigned>(radix)) return {ReadStatus::unreadable, 0};
        previous_was_digit = true;
        ++digits;
        if (!too_large) {
            magnitude = magnitude * static_cast<unsigned>(radix) + d;
            if (magnitude >= kMagnitudeLimit) too_large = true;
        }
    }
    if (!previous_was_digit) return {ReadStatus::unreadable, 0};  // trailing "_"
    if (too_large || (radix == 10 && digits > kMaxNativeDecimalDigits))
        return {ReadStatus::needs_exact, 0};
    Number value = static_cast<Number>(magnitude);
    return {ReadStatus::ok, negative ? -value : value};
}

NumberRead read_immediate(std::string_view text) {
    std::uint64_t magnitude;
    if (read_short_immediate(text, magnitude))
        return {ReadStatus::ok, text[0] == '-' ? -static_cast<Number>(magnitude) : static_cast<Number>(magnitude)};
    return read_integer(text, immediate_radix(text));
}

}  // namespace orrery::asmcore
