#include "assembler/host/class_fingerprint.hpp"

namespace orrery::host {
namespace {

bool has_valid_tag(PyTypeObject* type) {
#if PY_VERSION_HEX < 0x030C0000
    return PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) && type->tp_version_tag != 0;
#else
    return type->tp_version_tag != 0;
#endif
}

}  // namespace

unsigned int class_version_tag(PyTypeObject* type) {
    if (!has_valid_tag(type)) {
#if PY_VERSION_HEX >= 0x030C0000
        PyUnstable_Type_AssignVersionTag(type);
#else
        // A method-cache lookup assigns a fresh tag.
        static PyObject* probe = PyUnicode_InternFromString("_raw");
        _PyType_Lookup(type, probe);
#endif
        if (!has_valid_tag(type)) return 0;
    }
    return type->tp_version_tag;
}

}  // namespace orrery::host
