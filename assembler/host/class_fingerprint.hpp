// Whether a built-in class is still exactly as the module defined it. The
// interpreter gives every class a version tag and replaces it whenever the
// class or any class up its chain is changed, so an unchanged tag means an
// unchanged chain. A class whose tag cannot be assigned counts as changed.
#pragma once

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

// Assigns a tag to a class that has none (after a change); 0 when none can be.
unsigned int assign_version_tag(PyTypeObject* type);

inline bool has_valid_version_tag(PyTypeObject* type) {
#if PY_VERSION_HEX < 0x030C0000
    return PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) && type->tp_version_tag != 0;
#else
    return type->tp_version_tag != 0;
#endif
}

// 0 when the class has no valid tag. Every compile asks for every built-in
// class: inline, for the tag nearly always there.
inline unsigned int class_version_tag(PyTypeObject* type) {
    if (has_valid_version_tag(type)) [[likely]]
        return type->tp_version_tag;
    return assign_version_tag(type);
}

}  // namespace orrery::host
