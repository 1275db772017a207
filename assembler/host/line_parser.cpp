// Abi.parse: one line of text to a comment marker, a section marker or an
// instruction object, with the host's own string operations so any text
// (other scripts, lone surrogates, NUL) is split and cased as the host does.
#include "assembler/core/diagnostics.hpp"
#include "assembler/host/abi_operations.hpp"
#include "assembler/host/host_state.hpp"
#include "assembler/host/messages.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::host {
namespace {

PyObject* marker(int index, PyObject* label) {
    PyObject* cls = state.classes[static_cast<std::size_t>(index)];
    if (!label) return PyObject_CallNoArgs(cls);
    return PyObject_CallOneArg(cls, label);
}

}  // namespace

PyObject* parse_line(PyObject* cls, PyObject* raw_line, PyObject* line_num) {
    if (!PyUnicode_Check(raw_line)) {
        PyErr_Format(PyExc_TypeError, "a line must be a str, not '%.200s'", Py_TYPE(raw_line)->tp_name);
        return nullptr;
    }
    Ref spaced(PyUnicode_Replace(raw_line, state.names.comma, state.names.blank, -1));
    if (!spaced) return nullptr;
    Ref pieces(PyUnicode_Split(spaced.get(), state.names.blank, -1));
    if (!pieces) return nullptr;
    Ref tokens(PyList_New(0));
    if (!tokens) return nullptr;
    for (Py_ssize_t i = 0, n = PyList_GET_SIZE(pieces.get()); i < n; ++i) {
        PyObject* piece = PyList_GET_ITEM(pieces.get(), i);
        if (PyUnicode_GET_LENGTH(piece) > 0 && PyList_Append(tokens.get(), piece) < 0) return nullptr;
    }
    const auto& set = isa::InstructionSet::builtin();
    Py_ssize_t count = PyList_GET_SIZE(tokens.get());
    Ref comment_tag(PyObject_GetAttr(cls, state.names.comment_tag));
    if (!comment_tag) return nullptr;
    if (count == 0) return marker(set.comment_flag(), nullptr);
    PyObject* first = PyList_GET_ITEM(tokens.get(), 0);
    Ref found(PyObject_CallMethodObjArgs(first, state.names.startswith, comment_tag.get(), nullptr));
    if (!found) return nullptr;
    if (PyObject_IsTrue(found.get())) return marker(set.comment_flag(), nullptr);
    Ref section_tag(PyObject_GetAttr(cls, state.names.section_tag));
    if (!section_tag) return nullptr;
    found = Ref(PyObject_CallMethodObjArgs(first, state.names.startswith, section_tag.get(), nullptr));
    if (!found) return nullptr;
    if (PyObject_IsTrue(found.get())) return marker(set.section_flag(), first);

    Ref key(PyObject_CallMethodObjArgs(first, state.names.lower, nullptr));
    if (!key) return nullptr;
    Ref registry(PyObject_GetAttr(cls, state.names.abi_map));
    if (!registry) return nullptr;
    Ref instruction_class(PyObject_GetItem(registry.get(), key.get()));
    if (!instruction_class) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) return nullptr;
        PyErr_Clear();
        Ref line_text(PyObject_Str(line_num));
        Ref prefix = text(asmcore::kLinePrefix), colon = text(asmcore::kAfterLineNumber);
        Ref head(line_text ? PyUnicode_FromFormat("%U%U%U%U", prefix.get(), line_text.get(), colon.get(), raw_line)
                           : nullptr);
        Ref message(head ? with_reason(head.get(), asmcore::kMnemonicNotFound, first) : Ref());
        Ref reason = reason_line(asmcore::kMnemonicNotFound, first);
        FaultSite site{asmcore::kFaultMnemonic, line_num, 0, reason.get()};
        if (message && reason) raise_asm_syntax_error(message.get(), &site);
        return nullptr;
    }
    Ref operands(PyList_GetSlice(tokens.get(), 1, count));
    Ref operand_tuple(operands ? PyList_AsTuple(operands.get()) : nullptr);
    if (!operand_tuple) return nullptr;
    Ref keywords(PyDict_New());
    if (!keywords || PyDict_SetItem(keywords.get(), state.names.line_num, line_num) < 0) return nullptr;
    Ref instruction(PyObject_Call(instruction_class.get(), operand_tuple.get(), keywords.get()));
    if (!instruction) return nullptr;
    if (PyObject_SetAttr(instruction.get(), state.names.line_num, line_num) < 0) return nullptr;
    return instruction.release();
}

PyObject* abi_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // parse(cls, raw_line, line_num=0)
    PyObject* values[3] = {nullptr, nullptr, nullptr};
    for (Py_ssize_t i = 0; i < nargs && i < 3; ++i) values[i] = args[i];
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t i = 0; i < nkw; ++i) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, i);
        int slot = PyUnicode_CompareWithASCIIString(key, "raw_line") == 0   ? 1
                   : PyUnicode_CompareWithASCIIString(key, "line_num") == 0 ? 2
                                                                             : -1;
        if (slot < 0 || values[slot]) {
            PyErr_Format(PyExc_TypeError, "parse() got an unexpected or repeated argument '%U'", key);
            return nullptr;
        }
        values[slot] = args[nargs + i];
    }
    if (nargs > 3 || !values[0] || !values[1]) {
        PyErr_SetString(PyExc_TypeError, "parse() takes raw_line and an optional line_num");
        return nullptr;
    }
    Ref zero;
    if (!values[2]) {
        zero = Ref(PyLong_FromLong(0));
        values[2] = zero.get();
    }
    return parse_line(values[0], values[1], values[2]);
}

}  // namespace orrery::host
