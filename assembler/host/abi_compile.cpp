// Abi.add_header and Abi.compile, and _compile_own_labels.
#include "assembler/host/abi_operations.hpp"
#include "assembler/host/compile_paths.hpp"
#include "assembler/host/host_state.hpp"
#include "assembler/host/test_switches.hpp"

namespace orrery::host {
namespace {

// The program, by position or as the keyword its signature names. The
// positional call is the common one and costs one comparison.
PyObject* program_argument(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (nargs == 2 && nkw == 0) return args[1];
    if (nargs == 1 && nkw == 1 && PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, 0), "program") == 0)
        return args[1];  // keyword values follow the positional ones
    PyErr_Format(PyExc_TypeError, "%s() takes exactly one argument, program", name);
    return nullptr;
}

}  // namespace

PyObject* abi_add_header(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* program = program_argument("add_header", args, nargs, kwnames);
    if (!program) return nullptr;
    Ref header(PyObject_GetAttr(args[0], state.names.header_instructions));
    if (!header) return nullptr;
    Ref joined(PyUnicode_Join(state.names.line_feed, header.get()));
    if (!joined) return nullptr;
    Ref with_break(PyUnicode_Concat(joined.get(), state.names.line_feed));
    if (!with_break) return nullptr;
    return PyUnicode_Concat(with_break.get(), program);
}

PyObject* abi_compile(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* program = program_argument("compile", args, nargs, kwnames);
    if (!program) return nullptr;
    PyObject* cls = args[0];
    // Every program starts from an empty label table, so no target can
    // resolve to an address that only an earlier program defined. The
    // native path empties it itself, before the first key is written.
    Ref table(PyObject_GetAttr(cls, state.names.jump_symbol));
    if (!table) return nullptr;
    if (PyDict_CheckExact(table.get()) && !test_switches().force_object_path) {
        PyObject* code = compile_natively(cls, program, table.get());
        if (code || PyErr_Occurred()) return code;
    }
    if (PyDict_Check(table.get())) {
        PyDict_Clear(table.get());
    } else {
        Ref cleared(PyObject_CallMethodObjArgs(table.get(), state.names.clear, nullptr));
        if (!cleared) return nullptr;
    }
    return compile_with_objects(cls, program);
}

PyObject* compile_own_labels(PyObject*, PyObject* program) {
    Ref labels;
    Ref code(compile_with_own_labels(program, labels));
    if (!code) {
        if (PyErr_Occurred()) return nullptr;
        Py_RETURN_NONE;
    }
    return PyTuple_Pack(2, code.get(), labels.get());
}

}  // namespace orrery::host
