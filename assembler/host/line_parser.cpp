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

// The line's words: commas read as blanks, empty pieces dropped.
Ref line_tokens(PyObject* raw_line) {
    Ref spaced(PyUnicode_Replace(raw_line, state.names.comma, state.names.blank, -1));
    if (!spaced) return Ref();
    Ref pieces(PyUnicode_Split(spaced.get(), state.names.blank, -1));
    if (!pieces) return Ref();
    Ref tokens(PyList_New(0));
    if (!tokens) return Ref();
    for (Py_ssize_t i = 0, n = PyList_GET_SIZE(pieces.get()); i < n; ++i) {
        PyObject* piece = PyList_GET_ITEM(pieces.get(), i);
        if (PyUnicode_GET_LENGTH(piece) > 0 && PyList_Append(tokens.get(), piece) < 0) return Ref();
    }
    return tokens;
}

// 1 or 0 as `word` starts with `tag` or not; -1 when the host raised.
int starts_with(PyObject* word, PyObject* tag) {
    Ref found(PyObject_CallMethodObjArgs(word, state.names.startswith, tag, nullptr));
    return found ? PyObject_IsTrue(found.get()) : -1;
}

void raise_unknown_mnemonic(PyObject* raw_line, PyObject* line_num, PyObject* mnemonic) {
    Ref line_text(PyObject_Str(line_num));
    Ref prefix = text(asmcore::kLinePrefix), colon = text(asmcore::kAfterLineNumber);
    Ref head(line_text ? PyUnicode_FromFormat("%U%U%U%U", prefix.get(), line_text.get(), colon.get(), raw_line)
                       : nullptr);
    Ref message(head ? with_reason(head.get(), asmcore::kMnemonicNotFound, mnemonic) : Ref());
    Ref reason = reason_line(asmcore::kMnemonicNotFound, mnemonic);
    FaultSite site{asmcore::kFaultMnemonic, line_num, 0, reason.get()};
    if (message && reason) raise_asm_syntax_error(message.get(), &site);
}

// The class that abi_map holds under the lower-cased mnemonic.
Ref registered_class(PyObject* cls, PyObject* raw_line, PyObject* line_num, PyObject* mnemonic) {
    Ref key(PyObject_CallMethodObjArgs(mnemonic, state.names.lower, nullptr));
    if (!key) return Ref();
    Ref registry(PyObject_GetAttr(cls, state.names.abi_map));
    if (!registry) return Ref();
    Ref instruction_class(PyObject_GetItem(registry.get(), key.get()));
    if (!instruction_class && PyErr_ExceptionMatches(PyExc_KeyError)) {
        PyErr_Clear();
        raise_unknown_mnemonic(raw_line, line_num, mnemonic);
    }
    return instruction_class;
}

// instruction_class(*operands, line_num=line_num), its line_num attribute
// then set as well.
PyObject* new_instruction(PyObject* instruction_class, PyObject* tokens, PyObject* line_num) {
    Ref operands(PyList_GetSlice(tokens, 1, PyList_GET_SIZE(tokens)));
    Ref operand_tuple(operands ? PyList_AsTuple(operands.get()) : nullptr);
    if (!operand_tuple) return nullptr;
    Ref keywords(PyDict_New());
    if (!keywords || PyDict_SetItem(keywords.get(), state.names.line_num, line_num) < 0) return nullptr;
    Ref instruction(PyObject_Call(instruction_class, operand_tuple.get(), keywords.get()));
    if (!instruction) return nullptr;
    if (PyObject_SetAttr(instruction.get(), state.names.line_num, line_num) < 0) return nullptr;
    return instruction.release();
}

}  // namespace

PyObject* parse_line(PyObject* cls, PyObject* raw_line, PyObject* line_num) {
    if (!PyUnicode_Check(raw_line)) {
        PyErr_Format(PyExc_TypeError, "a line must be a str, not '%.200s'", Py_TYPE(raw_line)->tp_name);
        return nullptr;
    }
    Ref tokens = line_tokens(raw_line);
    if (!tokens) return nullptr;
    const auto& set = isa::InstructionSet::builtin();
    Ref comment_tag(PyObject_GetAttr(cls, state.names.comment_tag));
    if (!comment_tag) return nullptr;
    if (PyList_GET_SIZE(tokens.get()) == 0) return marker(set.comment_flag(), nullptr);
    PyObject* first = PyList_GET_ITEM(tokens.get(), 0);
    if (int comment = starts_with(first, comment_tag.get()))
        return comment < 0 ? nullptr : marker(set.comment_flag(), nullptr);
    Ref section_tag(PyObject_GetAttr(cls, state.names.section_tag));
    if (!section_tag) return nullptr;
    if (int section = starts_with(first, section_tag.get()))
        return section < 0 ? nullptr : marker(set.section_flag(), first);
    Ref instruction_class = registered_class(cls, raw_line, line_num, first);
    return instruction_class ? new_instruction(instruction_class.get(), tokens.get(), line_num) : nullptr;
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
