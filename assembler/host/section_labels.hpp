// The module function that copies the section labels out of a label table.
#pragma once

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

// _section_labels(table: dict) -> dict
PyObject* section_labels(PyObject*, PyObject* table);

}  // namespace orrery::host
