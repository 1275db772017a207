#include "assembler/host/test_switches.hpp"

#include <cstdlib>

namespace orrery::host {
namespace {

TestSwitches switches;  // read and written with the interpreter lock held

}  // namespace

const TestSwitches& test_switches() { return switches; }

void read_test_switches() {
    const char* force = std::getenv("ORRERY_ASM_FORCE_OBJECT_PATH");
    switches.force_object_path = force && *force && *force != '0';
    const char* length = std::getenv("ORRERY_ASM_TEST_PART_LENGTH");
    long n = length ? std::strtol(length, nullptr, 10) : 0;
    switches.part_length = n > 0 ? n : 0;
}

PyObject* set_test_switches(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "_set_test_switches(force_object_path, part_length)");
        return nullptr;
    }
    int force = PyObject_IsTrue(args[0]);
    if (force < 0) return nullptr;
    long length = PyLong_AsLong(args[1]);
    if (length == -1 && PyErr_Occurred()) return nullptr;
    switches.force_object_path = force != 0;
    switches.part_length = length > 0 ? length : 0;
    Py_RETURN_NONE;
}

}  // namespace orrery::host
