// The check that keeps both extension modules to the main interpreter. The
// assembler's registry and label table are process-wide and made of objects
// of the interpreter that built them: built in a sub-interpreter, they would
// die with it while the main interpreter's module still pointed at them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace orrery::host {

// For an exec slot: 0 in the main interpreter; otherwise -1 with an
// ImportError naming the module. Runs for every module object made, so a
// sub-interpreter is refused whether or not the main interpreter loaded the
// module first.
inline int refuse_other_interpreters(const char* module_path) {
#if PY_VERSION_HEX >= 0x03090000
    PyInterpreterState* current = PyInterpreterState_Get();
#else
    PyInterpreterState* current = PyThreadState_Get()->interp;  // its one public member
#endif
    if (current == PyInterpreterState_Main()) return 0;
    PyErr_Format(PyExc_ImportError, "%s can only be imported in the main interpreter", module_path);
    return -1;
}

}  // namespace orrery::host
