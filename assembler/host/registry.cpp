// The class-creation step of Abi: create the class, then enter it in
// abi_map under its registration key, refusing a key that is taken.
#include "assembler/host/abi_operations.hpp"
#include "assembler/host/host_state.hpp"
#include "assembler/host/messages.hpp"

namespace orrery::host {

namespace {

// The class's registration key: the mnemonic set in the class body itself,
// else the class name, lower-cased.
Ref registration_key(PyObject* name, PyObject* namespace_) {
    Ref own_mnemonic;
    if (PyDict_Check(namespace_)) {
        own_mnemonic = new_ref(PyDict_GetItemWithError(namespace_, state.names.mnemonic));
        if (!own_mnemonic && PyErr_Occurred()) return Ref();
    } else {
        own_mnemonic = Ref(PyObject_GetItem(namespace_, state.names.mnemonic));
        if (!own_mnemonic) {
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) return Ref();
            PyErr_Clear();
        }
    }
    Ref key(PyObject_CallMethodObjArgs(own_mnemonic ? own_mnemonic.get() : name, state.names.lower, nullptr));
    // Interned, as the module's own keys are: every compile looks each
    // built-in class up by its key, and the very same string is found
    // without comparing characters.
    if (key && PyUnicode_CheckExact(key.get())) {
        PyObject* interned = key.release();
        PyUnicode_InternInPlace(&interned);
        key = Ref(interned);
    }
    return key;
}

// Enters the class in the metaclass's abi_map, refusing a key that is taken.
bool register_class(PyObject* meta, PyObject* key, PyObject* created) {
    Ref registry(PyObject_GetAttr(meta, state.names.abi_map));
    if (!registry) return false;
    int taken = PySequence_Contains(registry.get(), key);
    if (taken < 0) return false;
    if (taken) {
        Ref prefix(PyUnicode_FromString("重复定义的abi: "));
        Ref key_text(prefix ? PyObject_Str(key) : nullptr);
        Ref message(key_text ? PyUnicode_Concat(prefix.get(), key_text.get()) : nullptr);
        if (message) raise_error(PyExc_RuntimeError, message.get());
        return false;
    }
    return PyObject_SetItem(registry.get(), key, created) == 0;
}

}  // namespace

PyObject* abi_new(PyObject*, PyObject* args, PyObject* kwargs) {
    if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 4) {
        PyErr_SetString(PyExc_TypeError, "Abi.__new__() takes cls, name, bases and namespace");
        return nullptr;
    }
    PyObject* meta = PyTuple_GET_ITEM(args, 0);
    PyObject* name = PyTuple_GET_ITEM(args, 1);
    PyObject* namespace_ = PyTuple_GET_ITEM(args, 3);
    if (!PyType_Check(meta)) {
        PyErr_SetString(PyExc_TypeError, "Abi.__new__(X): X is not a type object");
        return nullptr;
    }
    Ref rest(PyTuple_GetSlice(args, 1, 4));
    if (!rest) return nullptr;
    Ref created(PyType_Type.tp_new(reinterpret_cast<PyTypeObject*>(meta), rest.get(), kwargs));
    if (!created) return nullptr;
    Ref key = registration_key(name, namespace_);
    if (!key || !register_class(meta, key.get(), created.get())) return nullptr;
    return created.release();
}

}  // namespace orrery::host
