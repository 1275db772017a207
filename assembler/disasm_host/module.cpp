// The extension module orrery.compiler._disassembler: one function that hands
// a byte string to the core's disassembler and builds its result as host
// objects line by line, as the core makes them, so that nothing but the
// core's small per-instruction records is held beside the result. Kept apart
// from the assembler module and its namespace.
#include <string_view>

#include "assembler/assembly/disassembler.hpp"
#include "assembler/host/entry_point.hpp"
#include "assembler/host/main_interpreter.hpp"
#include "assembler/host/py_ref.hpp"

namespace {

using orrery::host::guarded;
using orrery::host::Ref;

Ref text_object(std::string_view s) {
    return Ref(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "strict"));
}

bool append(PyObject* list, Ref item) { return item && PyList_Append(list, item.get()) == 0; }

// Each line becomes line_type(address, words, text) at once. A host error
// (memory, an interrupt) stops the core.
class LineObjects final : public orrery::assembly::DisassemblySink {
public:
    explicit LineObjects(PyObject* line_type)
        : line_type_(line_type), lines_(PyList_New(0)), texts_(PyList_New(0)), warnings_(PyList_New(0)) {}

    bool ready() const { return lines_ && texts_ && warnings_; }

    bool line(std::int64_t address, std::span<const std::uint64_t> words, std::string_view text) override {
        Ref code(PyTuple_New(static_cast<Py_ssize_t>(words.size())));
        if (!code) return false;
        for (std::size_t i = 0; i < words.size(); ++i) {
            PyObject* w = PyLong_FromUnsignedLongLong(words[i]);
            if (!w) return false;
            PyTuple_SET_ITEM(code.get(), static_cast<Py_ssize_t>(i), w);
        }
        Ref at(PyLong_FromLongLong(address));
        Ref line_text = text_object(text);
        if (!at || !line_text) return false;
        Ref line(PyObject_CallFunctionObjArgs(line_type_, at.get(), code.get(), line_text.get(), nullptr));
        return append(lines_.get(), std::move(line)) && append(texts_.get(), std::move(line_text));
    }

    bool warning(std::string_view text) override { return append(warnings_.get(), text_object(text)); }

    bool go_on() override { return PyErr_CheckSignals() == 0; }

    // (text, warnings, lines); the text is every line's text followed by "\n".
    PyObject* result() {
        Ref nothing(PyUnicode_FromStringAndSize("", 0));
        Ref line_feed(PyUnicode_FromStringAndSize("\n", 1));
        if (!nothing || !line_feed || PyList_Append(texts_.get(), nothing.get()) < 0) return nullptr;
        Ref text(PyUnicode_Join(line_feed.get(), texts_.get()));
        texts_ = Ref();
        if (!text) return nullptr;
        return PyTuple_Pack(3, text.get(), warnings_.get(), lines_.get());
    }

private:
    PyObject* line_type_;
    Ref lines_, texts_, warnings_;
};

// disassemble(data, line_type) -> (text, warnings, lines)
PyObject* disassemble(PyObject*, PyObject* args) {
    Py_buffer view;
    PyObject* line_type;
    if (!PyArg_ParseTuple(args, "y*O:disassemble", &view, &line_type)) return nullptr;
    // Released however the call ends, a C++ exception (out of memory) included:
    // a bytearray given stays locked for resizing while its buffer is held.
    struct Release {
        Py_buffer* view;
        ~Release() { PyBuffer_Release(view); }
    } release{&view};
    LineObjects lines(line_type);
    std::string_view code(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
    if (!lines.ready() || !orrery::assembly::disassemble(code, lines)) return nullptr;
    return lines.result();
}

PyMethodDef methods[] = {
    {"disassemble", reinterpret_cast<PyCFunction>(guarded<disassemble>), METH_VARARGS,
     "disassemble(data, line_type, /)\n--\n\nMachine code to (text, warnings, lines), each line made by "
     "line_type(address, words, text)."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* kModulePath = "orrery.compiler._disassembler";

// The disassembler holds no state of its own, but the package it belongs to
// is usable in the main interpreter only, like the assembler: refusing here
// too makes importing orrery.compiler fail at once in a sub-interpreter
// rather than half succeed.
int exec_module(PyObject*) { return orrery::host::refuse_other_interpreters(kModulePath); }

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(guarded<exec_module>)},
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
