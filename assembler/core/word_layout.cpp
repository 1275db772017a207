#include "assembler/core/word_layout.hpp"

namespace orrery::asmcore {
namespace {

constexpr FieldLetter kLetters[] = {
    {'i', 4, -static_cast<Number>(0x80000000LL), 0x7FFFFFFF},
    {'I', 4, 0, 0xFFFFFFFFLL},
    {'H', 2, 0, 0xFFFF},
    {'B', 1, 0, 0xFF},
};

std::string decimal(Number v) {
    return std::to_string(static_cast<long long>(v));
}

}  // namespace

const FieldLetter* field_letter(char letter) {
    for (const auto& l : kLetters)
        if (l.letter == letter) return &l;
    return nullptr;
}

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

std::string range_failure_text(const FieldLetter& letter) {
    std::string text = "'";
    text += letter.letter;
    text += "' format requires " + decimal(letter.low) + " <= number <= " + decimal(letter.high);
    return text;
}

std::string count_failure_text(std::size_t expected, std::size_t got) {
    return "pack expected " + std::to_string(expected) + " items for packing (got " +
           std::to_string(got) + ")";
}

std::string word_count_failure_text(std::int64_t words) {
    return "an instruction of " + std::to_string(words) + " words exceeds the limit of " +
           std::to_string(kMaxInstructionWords) + " words";
}

}  // namespace orrery::asmcore
