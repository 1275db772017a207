#include "assembler/core/word_layout.hpp"

namespace orrery::asmcore {

std::optional<WordLayout> WordLayout::compile(std::string_view bytes_fmt) {
    if (bytes_fmt.size() > kMaxLettersPerWord) return std::nullopt;
    WordLayout layout;
    for (char c : bytes_fmt) {
        const FieldLetter* l = field_letter(c);
        if (!l) return std::nullopt;
        layout.fields[layout.count++] = l;
        layout.bytes = static_cast<std::uint8_t>(layout.bytes + l->width);
    }
    return layout;
}

std::string decimal(Number value) {
    const bool negative = value < 0;
    auto magnitude = negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    char digits[48];
    char* p = digits + sizeof digits;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude);
    if (negative) *--p = '-';
    return std::string(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

namespace {

std::string range_text(std::int64_t low, std::int64_t high) {
    return " is out of range " + std::to_string(low) + ".." + std::to_string(high);
}

}  // namespace

std::string operand_range_text(std::string_view operand, std::string_view value, std::int64_t low,
                               std::int64_t high) {
    std::string text(operand);
    text += ' ';
    text += value;
    return text + range_text(low, high);
}

std::string field_range_text(std::size_t field, std::string_view value, const FieldLetter& letter) {
    std::string text = "field " + std::to_string(field) + " value ";
    text += value;
    return text + range_text(letter.low, letter.high);
}

std::string field_type_text(std::size_t field) { return "field " + std::to_string(field) + " is not an integer"; }

std::string count_failure_text(std::size_t expected, std::size_t got) {
    return "expected " + std::to_string(expected) + " field values, got " + std::to_string(got);
}

std::string word_count_failure_text(std::int64_t words) {
    return "an instruction of " + std::to_string(words) + " words exceeds the limit of " +
           std::to_string(kMaxInstructionWords) + " words";
}

}  // namespace orrery::asmcore
