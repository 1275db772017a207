// The two ways Abi.compile assembles a program: natively, with host objects
// only for lines that need them, and entirely through host objects.
#pragma once

#include "assembler/host/py_ref.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::host {

PyObject* compile_with_objects(PyObject* cls, PyObject* program);

// Null with no error set when the program or the tables are of a kind only
// the object path handles.
PyObject* compile_natively(PyObject* cls, PyObject* program);

}  // namespace orrery::host
