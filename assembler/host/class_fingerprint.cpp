#include "assembler/host/class_fingerprint.hpp"

namespace orrery::host {

unsigned int assign_version_tag(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030C0000
    PyUnstable_Type_AssignVersionTag(type);
#else
    // A method-cache lookup assigns a fresh tag.
    static PyObject* probe = PyUnicode_InternFromString("_raw");
    _PyType_Lookup(type, probe);
#endif
    return has_valid_version_tag(type) ? type->tp_version_tag : 0;
}

}  // namespace orrery::host
