// Switches that tests use to compare the assembler's ways of compiling: the
// object path for every line, and the native path reading even short
// programs in parts of a few characters. They are read from the environment
// once, when the module loads (so a benchmark can be started with them), and
// set by tests through the module's private _set_test_switches; a compile
// never asks the environment, whose size every lookup would pay for.
#pragma once

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

struct TestSwitches {
    bool force_object_path = false;  // ORRERY_ASM_FORCE_OBJECT_PATH
    long part_length = 0;            // ORRERY_ASM_TEST_PART_LENGTH; 0: parts as usual
};

const TestSwitches& test_switches();
void read_test_switches();

// _set_test_switches(force_object_path, part_length)
PyObject* set_test_switches(PyObject* module, PyObject* const* args, Py_ssize_t nargs);

}  // namespace orrery::host
