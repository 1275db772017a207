// The two ways Abi.compile assembles a program: natively, with host objects
// only for lines that need them, and entirely through host objects; and the
// native way on a label table of its own.
#pragma once

#include "assembler/host/py_ref.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::host {

PyObject* compile_with_objects(PyObject* cls, PyObject* program);

// Null with no error set when the program or the tables are of a kind only
// the object path handles; `table` (Abi.jump_symbol, a dict) is then left as
// it is. The same when a host object's word count is: the program's lines
// before it have then been read once already, host lines included, and the
// object path starts again from an empty table. Otherwise `table` is
// emptied before the program's first key is written, as compile promises,
// or kept when it already holds exactly the keys the program writes, in
// their order.
PyObject* compile_natively(PyObject* cls, PyObject* program, PyObject* table);

// Abi.compile(program) on the native path alone, on a label table of its
// own: the same bytes, or the same failure raised, with Abi.jump_symbol
// neither read nor written; `labels` is then set to a new dict of the
// program's section labels. Null with no error set, and no host code run
// but the host's signal handlers, when the program needs anything that
// only the host does (a line of a host or changed class, a setting of
// Abi's the native path does not read, text beyond what the native reader
// takes): the caller compiles it another way.
PyObject* compile_with_own_labels(PyObject* program, Ref& labels);

}  // namespace orrery::host
