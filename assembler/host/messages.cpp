#include "assembler/host/messages.hpp"

#include "assembler/host/host_state.hpp"

namespace orrery::host {

Ref text(std::string_view s) {
    return Ref(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass"));
}

namespace {

// Concatenates str pieces; any null piece fails the whole.
Ref concat(std::initializer_list<PyObject*> pieces) {
    Ref list(PyList_New(0));
    if (!list) return Ref();
    for (PyObject* p : pieces)
        if (!p || PyList_Append(list.get(), p) < 0) return Ref();
    return Ref(PyUnicode_Join(state.names.empty, list.get()));
}

Ref str_of(PyObject* o) { return o ? Ref(PyObject_Str(o)) : Ref(); }

}  // namespace

Ref line_diagnostic(PyObject* instruction) {
    Ref line(PyObject_GetAttr(instruction, state.names.line_num));
    if (!line) return Ref();
    Ref mnemonic(PyObject_GetAttr(instruction, state.names.mnemonic));
    if (!mnemonic) return Ref();
    Ref params(PyObject_GetAttr(instruction, state.names.abi_param));
    if (!params) return Ref();
    Ref separator = text(asmcore::kOperandSeparator);
    if (!separator) return Ref();
    Ref joined(PyUnicode_Join(separator.get(), params.get()));
    if (!joined) return Ref();
    Ref prefix = text(asmcore::kLinePrefix), colon = text(asmcore::kAfterLineNumber);
    Ref line_text = str_of(line.get()), mnemonic_text = str_of(mnemonic.get());
    return concat({prefix.get(), line_text.get(), colon.get(), mnemonic_text.get(), state.names.blank,
                   joined.get()});
}

Ref with_reason(PyObject* diagnostic, asmcore::ReasonPieces reason, PyObject* operand) {
    Ref prefix = text(reason.prefix), suffix = text(reason.suffix);
    Ref operand_text = str_of(operand);
    return concat({diagnostic, prefix.get(), operand_text.get(), suffix.get()});
}

void raise_operand_error(PyObject* instruction, asmcore::ReasonPieces reason, PyObject* operand) {
    Ref diagnostic = line_diagnostic(instruction);
    if (!diagnostic) return;
    Ref message = with_reason(diagnostic.get(), reason, operand);
    if (message) raise_asm_syntax_error(message.get());
}

void raise_packing_failure(PyObject* instruction, std::string_view failure) {
    Ref diagnostic = line_diagnostic(instruction);
    if (!diagnostic) return;
    Ref separator = text(asmcore::kPackingSeparator), failure_text = text(failure);
    Ref message = concat({diagnostic.get(), separator.get(), failure_text.get()});
    if (message) raise_asm_syntax_error(message.get());
}

void raise_core_error(const asmcore::AsmError& error) {
    Ref message = text(error.message);
    if (!message) return;
    switch (error.kind) {
        case asmcore::ErrorKind::runtime: raise_error(PyExc_RuntimeError, message.get()); return;
        case asmcore::ErrorKind::index: raise_error(PyExc_IndexError, message.get()); return;
        default: raise_asm_syntax_error(message.get()); return;
    }
}

void raise_error(PyObject* type, PyObject* message) {
    Ref args(PyTuple_Pack(1, message));
    if (!args) return;
    Ref exc(PyObject_Call(type, args.get(), nullptr));
    if (exc) PyErr_SetObject(type, exc.get());
}

void raise_asm_syntax_error(PyObject* message) { raise_error(state.asm_syntax_error, message); }

}  // namespace orrery::host
