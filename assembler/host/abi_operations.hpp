// Abi's class-level operations: the class-creation step that registers
// every instruction class, line parsing, the header and program assembly.
#pragma once

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

PyObject* abi_new(PyObject*, PyObject* args, PyObject* kwargs);
PyObject* abi_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* abi_add_header(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* abi_compile(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// _compile_own_labels(program) -> (code, labels) | None: see compile_with_own_labels.
PyObject* compile_own_labels(PyObject*, PyObject* program);

// Parses one line the way Abi.parse does, for `cls` (Abi or a derived metaclass).
PyObject* parse_line(PyObject* cls, PyObject* raw_line, PyObject* line_num);

}  // namespace orrery::host
