// `_section_labels(table)`: the entries of a label table whose keys are str
// and do not start with "$", in the table's order. A table holds a "$"
// position for every line and a label for a few, so the copy is made here
// rather than by a comprehension that visits every position in the host.
#include "assembler/host/section_labels.hpp"

namespace orrery::host {

PyObject* section_labels(PyObject*, PyObject* table) {
    if (!PyDict_Check(table)) {
        PyErr_SetString(PyExc_TypeError, "_section_labels(table): table must be a dict");
        return nullptr;
    }
    Ref labels(PyDict_New());
    if (!labels) return nullptr;
    PyObject *key, *value;
    Py_ssize_t position = 0;
    while (PyDict_Next(table, &position, &key, &value)) {
        if (!PyUnicode_Check(key)) continue;
#if PY_VERSION_HEX < 0x030C0000
        if (PyUnicode_READY(key) < 0) return nullptr;
#endif
        if (PyUnicode_GET_LENGTH(key) > 0 && PyUnicode_READ_CHAR(key, 0) == '$') continue;
        // Held across the insertion: a str subclass's __hash__ is host code,
        // which may empty the table and drop the entry.
        Ref held_key = new_ref(key), held_value = new_ref(value);
        if (PyDict_SetItem(labels.get(), held_key.get(), held_value.get()) < 0) return nullptr;
    }
    return labels.release();
}

}  // namespace orrery::host
