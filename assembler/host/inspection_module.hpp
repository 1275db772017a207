// The host's `inspect` module, bound in the module's namespace on first use.
#pragma once

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

// Borrowed; null with the host error set when the import failed.
PyObject* inspect_module();

// The module's __getattr__ and __dir__, which offer `inspect` before it is imported.
PyObject* module_getattr(PyObject* module, PyObject* name);
PyObject* module_dir(PyObject* module, PyObject*);

}  // namespace orrery::host
