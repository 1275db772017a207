// The host's `inspect`, imported when the module first needs it (to list a
// host binding step's parameters) or a caller first asks for it as an
// attribute of the module: importing it costs more than the whole module
// body, and most programs never need it.
#include "assembler/host/inspection_module.hpp"

#include "assembler/host/host_state.hpp"

namespace orrery::host {
namespace {

constexpr const char* kName = "inspect";

}  // namespace

PyObject* inspect_module() {
    if (state.inspect) return state.inspect;
    state.inspect = PyImport_ImportModule(kName);
    if (state.inspect && state.module && PyObject_SetAttrString(state.module, kName, state.inspect) < 0) {
        Py_CLEAR(state.inspect);
        return nullptr;
    }
    return state.inspect;
}

PyObject* module_getattr(PyObject* module, PyObject* name) {
    if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, kName) == 0) {
        PyObject* inspect = inspect_module();
        if (!inspect) return nullptr;
        if (module != state.module && PyObject_SetAttr(module, name, inspect) < 0) return nullptr;
        Py_INCREF(inspect);
        return inspect;
    }
    PyErr_Format(PyExc_AttributeError, "module 'orrery.compiler.assembler' has no attribute '%S'", name);
    return nullptr;
}

PyObject* module_dir(PyObject* module, PyObject*) {
    Ref names(PyDict_Keys(PyModule_GetDict(module)));
    Ref lazy(PyUnicode_FromString(kName));
    if (!names || !lazy) return nullptr;
    int present = PySequence_Contains(names.get(), lazy.get());
    if (present < 0 || (!present && PyList_Append(names.get(), lazy.get()) < 0) || PyList_Sort(names.get()) < 0)
        return nullptr;
    return names.release();
}

}  // namespace orrery::host
