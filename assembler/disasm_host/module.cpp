// The extension module orrery.compiler._disassembler: one function that hands
// a byte string to the core's disassembler and returns its result as plain
// host values. Kept apart from the assembler module and its namespace.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

#include "assembler/assembly/disassembler.hpp"
#include "assembler/host/main_interpreter.hpp"

namespace {

// Owns one reference; released into a container, or dropped on every exit.
class Ref {
public:
    explicit Ref(PyObject* p = nullptr) : p_(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(p_); }
    PyObject* get() const { return p_; }
    PyObject* release() {
        PyObject* p = p_;
        p_ = nullptr;
        return p;
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    PyObject* p_;
};

PyObject* text_object(const std::string& s) {
    return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "strict");
}

PyObject* line_object(const orrery::assembly::DisassembledLine& line) {
    Ref words(PyTuple_New(static_cast<Py_ssize_t>(line.words.size())));
    if (!words) return nullptr;
    for (std::size_t i = 0; i < line.words.size(); ++i) {
        PyObject* w = PyLong_FromUnsignedLongLong(line.words[i]);
        if (!w) return nullptr;
        PyTuple_SET_ITEM(words.get(), static_cast<Py_ssize_t>(i), w);
    }
    Ref address(PyLong_FromLongLong(line.address));
    Ref text(text_object(line.text));
    if (!address || !text) return nullptr;
    return PyTuple_Pack(3, address.get(), words.get(), text.get());
}

// disassemble(data) -> (text, warnings, lines); each line is
// (address, (word, ...), text) with the words as 64-bit little-endian values.
PyObject* disassemble(PyObject*, PyObject* args) {
    Py_buffer view;
    if (!PyArg_ParseTuple(args, "y*:disassemble", &view)) return nullptr;
    auto result = orrery::assembly::disassemble(
        std::string_view(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len)));
    PyBuffer_Release(&view);

    Ref text(text_object(result.text));
    Ref warnings(PyList_New(static_cast<Py_ssize_t>(result.warnings.size())));
    Ref lines(PyList_New(static_cast<Py_ssize_t>(result.lines.size())));
    if (!text || !warnings || !lines) return nullptr;
    for (std::size_t i = 0; i < result.warnings.size(); ++i) {
        PyObject* w = text_object(result.warnings[i]);
        if (!w) return nullptr;
        PyList_SET_ITEM(warnings.get(), static_cast<Py_ssize_t>(i), w);
    }
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        PyObject* line = line_object(result.lines[i]);
        if (!line) return nullptr;
        PyList_SET_ITEM(lines.get(), static_cast<Py_ssize_t>(i), line);
    }
    return PyTuple_Pack(3, text.get(), warnings.get(), lines.get());
}

PyMethodDef methods[] = {
    {"disassemble", disassemble, METH_VARARGS,
     "disassemble(data, /)\n--\n\nMachine code to (text, warnings, lines)."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* kModulePath = "orrery.compiler._disassembler";

// The disassembler holds no state of its own, but the package it belongs to
// is usable in the main interpreter only, like the assembler: refusing here
// too makes importing orrery.compiler fail at once in a sub-interpreter
// rather than half succeed.
int exec_module(PyObject*) { return orrery::host::refuse_other_interpreters(kModulePath); }

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#if PY_VERSION_HEX >= 0x030C0000
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, kModulePath, "Disassembler of sequencer machine code.",
    0, methods, slots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__disassembler(void) { return PyModuleDef_Init(&module_def); }
