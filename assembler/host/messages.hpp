// Message texts built from host strings, with the same pieces the core uses,
// for objects whose operand texts may hold any characters.
#pragma once

#include <string_view>

#include "assembler/core/diagnostics.hpp"
#include "assembler/host/py_ref.hpp"

namespace orrery::host {

Ref text(std::string_view s);

// "in line N: mnemonic op1, op2" from the object's own attributes.
Ref line_diagnostic(PyObject* instruction);

// diagnostic + prefix + str(operand) + suffix
Ref with_reason(PyObject* diagnostic, asmcore::ReasonPieces reason, PyObject* operand);

// prefix + str(operand) + suffix without the break before it: the reason line.
Ref reason_line(asmcore::ReasonPieces reason, PyObject* operand);

// Raises AsmSyntaxError(line diagnostic + reason) for `instruction`, its
// site the operand text equal to `operand` (the first one).
void raise_operand_error(PyObject* instruction, asmcore::ReasonPieces reason, PyObject* operand);

// Raises AsmSyntaxError(line diagnostic + " " + failure) for `instruction`;
// `token` as FaultSite counts it.
void raise_packing_failure(PyObject* instruction, std::string_view failure, int token = -1);

// Raises `type`(message) for `instruction`, sited at `token` with `reason`.
void raise_instruction_error(PyObject* type, std::string_view fault, PyObject* instruction, PyObject* message,
                             int token, PyObject* reason);

// Sets the host error from a core error value, with its site.
void raise_core_error(const asmcore::AsmError& error);

// The token (as FaultSite counts them) of the operand text that the
// object's binding step stored as `attribute`, when that step is a built-in
// one; kUnknownToken when a host binding step stored it. No error may be set.
inline constexpr int kUnknownToken = -2;
int stored_operand_token(PyObject* instruction, const char* attribute);

// For the error being raised while the operand stored as `attribute` of
// `instruction` was resolved: its token is that operand's, as the binding
// step that stored it knows it, also when the text was upper-cased or equals
// another operand's. Left as raised when a host binding step stored it.
void retarget_raised_fault(PyObject* instruction, const char* attribute);

// For the error being raised while line `line` was parsed or encoded: an
// AsmSyntaxError gets that line as its site's, and a site if it has none
// (raised by host code, which names no token or reason).
void place_raised_fault(std::int64_t line);

}  // namespace orrery::host
