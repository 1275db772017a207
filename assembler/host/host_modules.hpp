// The host modules `struct` and `inspect`, bound in the module's namespace
// on first use.
#pragma once

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

// Borrowed; null with the host error set when the import failed.
PyObject* inspect_module();
// `struct`, with state.struct_pack and state.struct_error bound.
PyObject* struct_module();

// The module's __getattr__ and __dir__, which offer both modules before they are imported.
PyObject* module_getattr(PyObject* module, PyObject* name);
PyObject* module_dir(PyObject* module, PyObject*);

}  // namespace orrery::host
