/*
 * Builds error texts by appending to one string: the line diagnostic comes first, then a reason,
 * an operand listing or a packing failure. The functions returning AsmError pair that text with a
 * FaultSite whose reason_at is an offset into it. That offset depends on the length of what
 * precedes the reason, so it is taken before the diagnostic is moved on, or counted back from the
 * end.
 */
#include "assembler/core/diagnostics.hpp"

namespace orrery::asmcore {

std::string line_diagnostic(std::int64_t line, std::string_view mnemonic,
                            const std::string_view* operands, std::size_t count) {
    std::string text;
    // The fixed pieces and the longest 64-bit line number take at most 31 characters (8 + 20 + 2 +
    // 1); operands are not counted, so the string may still grow for them.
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

AsmError operand_error(ErrorKind kind, std::int64_t line, std::string diagnostic, ReasonPieces reason,
                       std::string_view text, int token) {
    FaultSite site{reason.fault, line, token, diagnostic.size() + kReasonBreak.size()};
    return {kind, with_reason(std::move(diagnostic), reason, text), site};
}

AsmError operand_count_error(std::int64_t line, std::string diagnostic, std::string_view mnemonic,
                             const char* const* names, std::size_t count) {
    FaultSite site{kFaultOperandCount, line, 0, diagnostic.size() + kOperandListingBreak.size()};
    return {ErrorKind::syntax, operand_count_message(std::move(diagnostic), mnemonic, names, count), site};
}

AsmError unknown_mnemonic_error(std::int64_t line, std::string_view raw_line, std::string_view token) {
    std::string message = unknown_mnemonic_message(line, raw_line, token);
    // The message is already whole, so the offset is found from its end: 36 characters less "foo"
    // (3) and the suffix (15) gives 18, where the token starts.
    std::size_t reason_at = message.size() - token.size() - kMnemonicNotFound.suffix.size();
    return {ErrorKind::syntax, std::move(message), {kFaultMnemonic, line, 0, reason_at}};
}

AsmError packing_error(std::int64_t line, std::string diagnostic, std::string_view failure, int token) {
    FaultSite site{kFaultPacking, line, token, diagnostic.size() + kPackingSeparator.size()};
    return {ErrorKind::syntax, packing_message(std::move(diagnostic), failure), site};
}

AsmError missing_section_label_error(std::int64_t line) {
    // The text carries no line number, so only the site tells it; the whole message is the reason,
    // hence offset 0.
    return {ErrorKind::index, std::string(kMissingSectionLabel), {kFaultSectionLabel, line, 0, 0}};
}

}  // namespace orrery::asmcore
