#include "assembler/core/diagnostics.hpp"

namespace orrery::asmcore {

std::string line_diagnostic(std::int64_t line, std::string_view mnemonic,
                            const std::string_view* operands, std::size_t count) {
    std::string text;
    text.reserve(32 + mnemonic.size());
    text += kLinePrefix;
    text += std::to_string(line);
    text += kAfterLineNumber;
    text += mnemonic;
    text += ' ';
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += kOperandSeparator;
        text += operands[i];
    }
    return text;
}

std::string with_reason(std::string diagnostic, ReasonPieces reason, std::string_view text) {
    diagnostic += reason.prefix;
    diagnostic += text;
    diagnostic += reason.suffix;
    return diagnostic;
}

std::string operand_count_message(std::string diagnostic, std::string_view mnemonic,
                                  const char* const* names, std::size_t count) {
    diagnostic += kOperandListingBreak;
    diagnostic += mnemonic;
    diagnostic += ' ';
    for (std::size_t i = 0; i < count; ++i) {
        if (i) diagnostic += kOperandSeparator;
        diagnostic += '[';
        diagnostic += names[i];
        diagnostic += ']';
    }
    return diagnostic;
}

std::string unknown_mnemonic_message(std::int64_t line, std::string_view raw_line,
                                     std::string_view token) {
    std::string text(kLinePrefix);
    text += std::to_string(line);
    text += kAfterLineNumber;
    text += raw_line;
    return with_reason(std::move(text), kMnemonicNotFound, token);
}

std::string packing_message(std::string diagnostic, std::string_view failure) {
    diagnostic += kPackingSeparator;
    diagnostic += failure;
    return diagnostic;
}

}  // namespace orrery::asmcore
