#include "assembler/host/test_switches.hpp"

#include <cstdlib>

namespace orrery::host {
namespace {

TestSwitches switches;  // read and written with the interpreter lock held

}  // namespace

TestSwitches& test_switches() { return switches; }

void read_test_switches() {
    const char* force = std::getenv("ORRERY_ASM_FORCE_OBJECT_PATH");
    switches.force_object_path = force && *force && *force != '0';
}

PyObject* set_test_switches(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 1) {
        PyErr_SetString(PyExc_TypeError, "_set_test_switches(force_object_path)");
        return nullptr;
    }
    int force = PyObject_IsTrue(args[0]);
    if (force < 0) return nullptr;
    switches.force_object_path = force != 0;
    Py_RETURN_NONE;
}

PyObject* host_line_count(PyObject*, PyObject*) { return PyLong_FromUnsignedLongLong(switches.host_lines); }

}  // namespace orrery::host
