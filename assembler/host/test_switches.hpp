// What tests use to compare the assembler's ways of compiling: a switch that
// sends every line through host objects, and a count of the lines the
// native reader handed to host objects. The switch is read from the
// environment once, when the module loads (so a benchmark can be started
// with it), and set by tests through the module's private
// _set_test_switches; a compile never asks the environment.
#pragma once

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

struct TestSwitches {
    bool force_object_path = false;  // ORRERY_ASM_FORCE_OBJECT_PATH
    unsigned long long host_lines = 0;  // lines parsed or encoded through host objects
};

TestSwitches& test_switches();
void read_test_switches();

// _set_test_switches(force_object_path)
PyObject* set_test_switches(PyObject* module, PyObject* const* args, Py_ssize_t nargs);
// _host_lines() -> int: the count since the module loaded
PyObject* host_line_count(PyObject* module, PyObject* unused);

}  // namespace orrery::host
