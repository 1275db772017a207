// `struct` and `inspect` are imported when the module first needs them (to
// pack an object path's words, to list a host binding step's parameters) or
// a caller first asks for them as attributes of the module: together they
// cost more than the whole module body, and the native path needs neither.
#include "assembler/host/host_modules.hpp"

#include "assembler/host/host_state.hpp"

namespace orrery::host {
namespace {

constexpr const char* kInspect = "inspect";
constexpr const char* kStruct = "struct";

// Imports `name` into `slot` once, and binds it in the module's namespace.
PyObject* bound(PyObject*& slot, const char* name) {
    if (slot) return slot;
    slot = PyImport_ImportModule(name);
    if (slot && state.module && PyObject_SetAttrString(state.module, name, slot) < 0) Py_CLEAR(slot);
    return slot;
}

PyObject* imported_struct = nullptr;

}  // namespace

PyObject* inspect_module() { return bound(state.inspect, kInspect); }

PyObject* struct_module() {
    if (state.struct_pack) return imported_struct;
    PyObject* packing = bound(imported_struct, kStruct);
    if (!packing) return nullptr;
    Ref pack(PyObject_GetAttrString(packing, "pack"));
    Ref error(pack ? PyObject_GetAttrString(packing, "error") : nullptr);
    if (!error) return nullptr;
    state.struct_error = error.release();
    state.struct_pack = pack.release();
    return packing;
}

PyObject* module_getattr(PyObject* module, PyObject* name) {
    PyObject* found = nullptr;
    if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, kInspect) == 0) {
        found = inspect_module();
    } else if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, kStruct) == 0) {
        found = struct_module();
    } else {
        PyErr_Format(PyExc_AttributeError, "module 'orrery.compiler.assembler' has no attribute '%S'", name);
        return nullptr;
    }
    if (!found) return nullptr;
    if (module != state.module && PyObject_SetAttr(module, name, found) < 0) return nullptr;
    Py_INCREF(found);
    return found;
}

PyObject* module_dir(PyObject* module, PyObject*) {
    Ref names(PyDict_Keys(PyModule_GetDict(module)));
    if (!names) return nullptr;
    for (const char* lazy_name : {kInspect, kStruct}) {
        Ref lazy(PyUnicode_FromString(lazy_name));
        if (!lazy) return nullptr;
        int present = PySequence_Contains(names.get(), lazy.get());
        if (present < 0 || (!present && PyList_Append(names.get(), lazy.get()) < 0)) return nullptr;
    }
    if (PyList_Sort(names.get()) < 0) return nullptr;
    return names.release();
}

}  // namespace orrery::host
