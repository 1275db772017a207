// The module function that lists the families' operation codes.
#pragma once

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

// ((family, name, first code, codes taken), ...), in the families' order.
PyObject* operation_codes(PyObject*, PyObject*);

}  // namespace orrery::host
