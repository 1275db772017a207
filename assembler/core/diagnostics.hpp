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

// Where a failure lies, so that a caller can point at it without reading
// the message.
struct FaultSite {
    std::string_view fault;      // what failed, one of the kFault names below
    std::int64_t line = -1;      // numbered over the header-prefixed text
    int token = -1;              // 0 the mnemonic, n the n-th operand text; -1 when no one token is
    std::size_t reason_at = 0;   // where the reason line (or packing text) begins in the message
};

struct AsmError {
    ErrorKind kind;
    std::string message;
    FaultSite site{};
};

// A reason line is the line diagnostic, then `prefix`, the operand text, `suffix`.
// Every prefix begins with the break that ends the diagnostic's line.
inline constexpr std::string_view kReasonBreak = " \n";
struct ReasonPieces {
    std::string_view prefix;
    std::string_view suffix;
    std::string_view fault;  // the kind of failure, for FaultSite
};

// The kinds of failure as the host sees them in a fault's site.
inline constexpr std::string_view kFaultRegister = "register", kFaultEvent = "event",
                                  kFaultImmediate = "immediate", kFaultCacheAddress = "cache_address",
                                  kFaultJumpTarget = "jump_target", kFaultMnemonic = "mnemonic",
                                  kFaultUnsupported = "unsupported", kFaultOperandCount = "operand_count",
                                  kFaultPacking = "packing", kFaultSectionLabel = "section_label";

inline constexpr ReasonPieces kRegisterNotFound{" \nreg ", " con`t be found", kFaultRegister};
inline constexpr ReasonPieces kEventNotFound{" \nevent ", " con`t be found", kFaultEvent};
inline constexpr ReasonPieces kImmediateUnreadable{" \nreg ", " con`t be format", kFaultImmediate};
inline constexpr ReasonPieces kCacheAddressUnreadable{" \ncache addr ", " con`t be format", kFaultCacheAddress};
inline constexpr ReasonPieces kJumpTargetUnreadable{" \nabi addr ", " con`t be format", kFaultJumpTarget};
inline constexpr ReasonPieces kMnemonicNotFound{" \n", " con`t be found", kFaultMnemonic};
inline constexpr ReasonPieces kNotSupported{" \n", " is not supported", kFaultUnsupported};
static_assert(kRegisterNotFound.prefix.starts_with(kReasonBreak) && kEventNotFound.prefix.starts_with(kReasonBreak) &&
              kImmediateUnreadable.prefix.starts_with(kReasonBreak) &&
              kCacheAddressUnreadable.prefix.starts_with(kReasonBreak) &&
              kJumpTargetUnreadable.prefix.starts_with(kReasonBreak) &&
              kMnemonicNotFound.prefix.starts_with(kReasonBreak) && kNotSupported.prefix.starts_with(kReasonBreak));

inline constexpr std::string_view kLinePrefix = "in line ";
inline constexpr std::string_view kAfterLineNumber = ": ";
inline constexpr std::string_view kOperandSeparator = ", ";
inline constexpr std::string_view kPackingSeparator = " ";
inline constexpr std::string_view kOperandListingBreak = kReasonBreak;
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

// The failures above as error values, each with its site. `token` as in FaultSite.
AsmError operand_error(ErrorKind kind, std::int64_t line, std::string diagnostic, ReasonPieces reason,
                       std::string_view text, int token);
AsmError operand_count_error(std::int64_t line, std::string diagnostic, std::string_view mnemonic,
                             const char* const* names, std::size_t count);
AsmError unknown_mnemonic_error(std::int64_t line, std::string_view raw_line, std::string_view token);
AsmError packing_error(std::int64_t line, std::string diagnostic, std::string_view failure, int token);
AsmError missing_section_label_error(std::int64_t line);

}  // namespace orrery::asmcore
