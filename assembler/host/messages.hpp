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

// Raises AsmSyntaxError(line diagnostic + reason) for `instruction`.
void raise_operand_error(PyObject* instruction, asmcore::ReasonPieces reason, PyObject* operand);

// Raises AsmSyntaxError(line diagnostic + " " + failure) for `instruction`.
void raise_packing_failure(PyObject* instruction, std::string_view failure);

// Sets the host error from a core error value.
void raise_core_error(const asmcore::AsmError& error);

}  // namespace orrery::host
