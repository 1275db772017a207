// Every message text of the assembler. The native path builds them here from
// views of the source; the host binding builds the same texts from host
// strings, using the same pieces, so the two cannot drift.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orrery::asmcore {

// Kinds of failure, mapped by the binding onto host exception types.
enum class ErrorKind : std::uint8_t {
    syntax,       // AsmSyntaxError
    runtime,      // RuntimeError
    index,        // IndexError
    needs_exact,  // not a failure: the host must finish this line with its own integers
};

struct AsmError {
    ErrorKind kind;
    std::string message;
};

// A reason line is the line diagnostic, then `prefix`, the operand text, `suffix`.
struct ReasonPieces {
    std::string_view prefix;
    std::string_view suffix;
};

inline constexpr ReasonPieces kRegisterNotFound{" \nreg ", " con`t be found"};
inline constexpr ReasonPieces kEventNotFound{" \nevent ", " con`t be found"};
inline constexpr ReasonPieces kImmediateUnreadable{" \nreg ", " con`t be format"};
inline constexpr ReasonPieces kCacheAddressUnreadable{" \ncache addr ", " con`t be format"};
inline constexpr ReasonPieces kJumpTargetUnreadable{" \nabi addr ", " con`t be format"};
inline constexpr ReasonPieces kMnemonicNotFound{" \n", " con`t be found"};
inline constexpr ReasonPieces kNotSupported{" \n", " is not supported"};

inline constexpr std::string_view kLinePrefix = "in line ";
inline constexpr std::string_view kAfterLineNumber = ": ";
inline constexpr std::string_view kOperandSeparator = ", ";
inline constexpr std::string_view kPackingSeparator = " ";
inline constexpr std::string_view kOperandListingBreak = " \n";
inline constexpr std::string_view kMissingSectionLabel = "tuple index out of range";

// "in line N: mnemonic op1, op2"
std::string line_diagnostic(std::int64_t line, std::string_view mnemonic,
                            const std::string_view* operands, std::size_t count);

std::string with_reason(std::string diagnostic, ReasonPieces reason, std::string_view text);

// "<diagnostic> \n<mnemonic> [a], [b]"
std::string operand_count_message(std::string diagnostic, std::string_view mnemonic,
                                  const char* const* names, std::size_t count);

// "in line N: <raw line> \n<token> con`t be found"
std::string unknown_mnemonic_message(std::int64_t line, std::string_view raw_line,
                                     std::string_view token);

std::string packing_message(std::string diagnostic, std::string_view failure);

}  // namespace orrery::asmcore
