// Machine-word layouts: a layout text such as "iBBBB" is compiled once into
// field codes; packing checks each value against its letter's range and
// writes it little-endian. Range texts come from the same letter table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assembler/core/number.hpp"

namespace orrery::asmcore {

inline constexpr std::size_t kWordBytes = 8;
// One instruction may span at most this many words: every jump field is 16
// bits wide, so no program can address more.
inline constexpr std::int64_t kMaxInstructionWords = 65536;
inline constexpr std::size_t kMaxLettersPerWord = 8;

struct FieldLetter {
    char letter;
    std::uint8_t width;
    Number low;
    Number high;
};

// nullptr for a letter the layouts do not know.
const FieldLetter* field_letter(char letter);

// The layout of one word, e.g. "IHBB".
struct WordLayout {
    std::uint8_t count = 0;
    std::uint8_t bytes = 0;
    const FieldLetter* fields[kMaxLettersPerWord] = {};

    // nullopt when a letter is unknown or the word has more than eight fields.
    static std::optional<WordLayout> compile(std::string_view bytes_fmt);
};

std::string range_failure_text(const FieldLetter& letter);
std::string count_failure_text(std::size_t expected, std::size_t got);
std::string word_count_failure_text(std::int64_t words);

// Writes `value` at `out`, little-endian, if it lies in the letter's range.
inline bool pack_field(const FieldLetter& letter, Number value, std::uint8_t* out) {
    if (value < letter.low || value > letter.high) return false;
    auto bits = static_cast<std::uint64_t>(value);
    switch (letter.width) {
        case 1: out[0] = static_cast<std::uint8_t>(bits); break;
        case 2: out[0] = static_cast<std::uint8_t>(bits); out[1] = static_cast<std::uint8_t>(bits >> 8); break;
        default:
            for (std::uint8_t i = 0; i < letter.width; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    return true;
}

}  // namespace orrery::asmcore
