// Machine-word layouts: a layout text such as "iBBBB" is compiled once into
// field codes; packing checks each value against its letter's range and
// writes it little-endian. Range texts come from the same letter table.
#pragma once

#include <array>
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

// One layout letter: its width and range; `mask` its width's bits and
// `span` high - low, so that one unsigned compare checks a value.
struct FieldLetter {
    char letter;
    std::uint8_t width;
    std::int64_t low;
    std::int64_t high;
    std::uint64_t mask;
    std::uint64_t span;
};

// A letter of `width` bytes, two's complement or unsigned: mask and span
// follow from the width, so the lane (which packs by them) and the general
// path (which packs by low and high) take the same values.
constexpr FieldLetter field_letter_of(char letter, std::uint8_t width, bool is_signed) {
    const std::uint64_t mask = (std::uint64_t{1} << (8 * width)) - 1;  // width < 8
    const auto low = is_signed ? -static_cast<std::int64_t>(mask >> 1) - 1 : 0;
    const auto high = static_cast<std::int64_t>(is_signed ? mask >> 1 : mask);
    return {letter, width, low, high, mask, static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low)};
}

inline constexpr FieldLetter kLetters[] = {
    field_letter_of('i', 4, true),
    field_letter_of('I', 4, false),
    field_letter_of('H', 2, false),
    field_letter_of('B', 1, false),
};

// Index into kLetters, or -1 for a letter the layouts do not know.
constexpr int letter_index(char letter) {
    for (std::size_t i = 0; i < std::size(kLetters); ++i)
        if (kLetters[i].letter == letter) return static_cast<int>(i);
    return -1;
}

// nullptr for a letter the layouts do not know.
constexpr const FieldLetter* field_letter(char letter) {
    int index = letter_index(letter);
    return index < 0 ? nullptr : &kLetters[index];
}

// The layout of one word, e.g. "IHBB".
struct WordLayout {
    std::uint8_t count = 0;
    std::uint8_t bytes = 0;
    const FieldLetter* fields[kMaxLettersPerWord] = {};

    // nullopt when a letter is unknown or the word has more than eight fields.
    static std::optional<WordLayout> compile(std::string_view bytes_fmt);
};

// Packing failure texts. Values come as text, so that the host's integers
// of any size are worded as the native ones are.
//   "chnl 256 is out of range 0..255": a named operand that cannot fit its field
std::string operand_range_text(std::string_view operand, std::string_view value, std::int64_t low,
                               std::int64_t high);
//   "field 3 value 300 is out of range 0..255": a field no one operand overfills
std::string field_range_text(std::size_t field, std::string_view value, const FieldLetter& letter);
//   "field 3 is not an integer"
std::string field_type_text(std::size_t field);
//   "expected 5 field values, got 4"
std::string count_failure_text(std::size_t expected, std::size_t got);
std::string word_count_failure_text(std::int64_t words);

std::string decimal(Number value);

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
