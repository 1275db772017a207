// The operations of BaseAbi and the built-in classes' binding and
// field-value steps, as host-callable C functions (vector calling
// convention; args[0] is the instruction object).
#pragma once

#include "assembler/core/number.hpp"
#include "assembler/host/py_ref.hpp"

namespace orrery::host {

using VectorFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// BaseAbi
PyObject* instruction_init(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* instruction_raw(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* instruction_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* instruction_len(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* instruction_iter(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Resolvers
PyObject* get_reg_id(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* get_event_id(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* get_real_value(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* get_cache_addr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* get_abi_addr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Per built-in class; the function's own object (m_self) is the class index.
PyObject* builtin_init(PyObject* row, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* builtin_raw(PyObject* row, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// The built-in class index behind a bound `_init` or `_raw`, or -1.
int builtin_init_row(PyObject* bound_init);
int builtin_raw_row(PyObject* bound_raw);

// A host int for a native number.
PyObject* host_number(asmcore::Number v);

}  // namespace orrery::host
