// Whether a built-in class is still exactly as the module defined it. The
// interpreter gives every class a version tag and replaces it whenever the
// class or any class up its chain is changed, so an unchanged tag means an
// unchanged chain. A class whose tag cannot be assigned counts as changed.
#pragma once

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

// 0 when the class has no valid tag.
unsigned int class_version_tag(PyTypeObject* type);

}  // namespace orrery::host
