// The module function that finds the lines of a program the checks must
// read token by token.
#pragma once

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

// _screen_lines(program, comment_tag, section_tag, limits, label)
PyObject* screen_lines(PyObject*, PyObject* const* args, Py_ssize_t nargs);

}  // namespace orrery::host
