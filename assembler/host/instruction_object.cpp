// Construction of instruction objects and their machine code: the parts of
// BaseAbi that every instruction class shares.
#include <new>
#include <string>

#include "assembler/core/word_layout.hpp"
#include "assembler/host/host_state.hpp"
#include "assembler/host/instruction_methods.hpp"
#include "assembler/host/messages.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::host {
namespace {

PyObject* self_argument(PyObject* const* args, Py_ssize_t nargs) {
    if (nargs < 1) {
        PyErr_SetString(PyExc_TypeError, "an instruction object is required");
        return nullptr;
    }
    return args[0];
}

// "[a], [b]" for the named operands of the binding step `init`.
Ref operand_listing(PyObject* init) {
    Ref names(PyList_New(0));
    if (!names) return Ref();
    int row = builtin_init_row(init);
    if (row >= 0) {
        const auto& binding = *isa::InstructionSet::builtin().at(row).binding;
        for (std::size_t i = 0; i < binding.named; ++i) {
            Ref name(PyUnicode_FromString(binding.names[i]));
            if (!name || PyList_Append(names.get(), name.get()) < 0) return Ref();
        }
    } else {
        // Parameters as the host declares them; the catch-alls ("*rest",
        // "**kw") are the ones whose written form begins with "*".
        Ref signature(PyObject_CallMethodObjArgs(state.inspect, state.names.signature, init, nullptr));
        if (!signature) return Ref();
        Ref parameters(PyObject_GetAttr(signature.get(), state.names.parameters));
        if (!parameters) return Ref();
        Ref values(PyObject_CallMethod(parameters.get(), "values", nullptr));
        if (!values) return Ref();
        Ref iterator(PyObject_GetIter(values.get()));
        if (!iterator) return Ref();
        while (Ref parameter{PyIter_Next(iterator.get())}) {
            Ref written(PyObject_Str(parameter.get()));
            if (!written) return Ref();
            if (PyUnicode_GetLength(written.get()) > 0 && PyUnicode_READ_CHAR(written.get(), 0) == '*') continue;
            Ref name(PyObject_GetAttr(parameter.get(), state.names.name));
            if (!name || PyList_Append(names.get(), name.get()) < 0) return Ref();
        }
        if (PyErr_Occurred()) return Ref();
    }
    Ref pieces(PyList_New(0));
    if (!pieces) return Ref();
    Py_ssize_t n = PyList_GET_SIZE(names.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref piece(PyUnicode_FromFormat("[%S]", PyList_GET_ITEM(names.get(), i)));
        if (!piece || PyList_Append(pieces.get(), piece.get()) < 0) return Ref();
    }
    Ref separator = text(asmcore::kOperandSeparator);
    return Ref(PyUnicode_Join(separator.get(), pieces.get()));
}

void raise_operand_count_error(PyObject* self, PyObject* init) {
    Ref diagnostic = line_diagnostic(self);
    if (!diagnostic) return;
    Ref mnemonic(PyObject_GetAttr(self, state.names.mnemonic));
    if (!mnemonic) return;
    Ref listing = operand_listing(init);
    if (!listing) return;
    Ref reason(PyUnicode_FromFormat("%S %U", mnemonic.get(), listing.get()));
    if (!reason) return;
    Ref message(PyUnicode_FromFormat("%U%s%U", diagnostic.get(), std::string(asmcore::kOperandListingBreak).c_str(),
                                     reason.get()));
    if (message)
        raise_instruction_error(state.asm_syntax_error, asmcore::kFaultOperandCount, self, message.get(), 0,
                                reason.get());
}

PyObject* line_num_keyword(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (!kwnames) return nullptr;
    Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, i);
        if (key == state.names.line_num || PyUnicode_Compare(key, state.names.line_num) == 0) return args[nargs + i];
    }
    return nullptr;
}

}  // namespace

PyObject* instruction_init(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* self = self_argument(args, nargs);
    if (!self) return nullptr;
    Ref registers(PyDict_Copy(state.register_table));
    if (!registers || PyObject_SetAttr(self, state.names.reg_symbol, registers.get()) < 0) return nullptr;
    Ref events(PyDict_Copy(state.event_table));
    if (!events || PyObject_SetAttr(self, state.names.event_symbol, events.get()) < 0) return nullptr;
    Ref params(PyTuple_New(nargs - 1));
    if (!params) return nullptr;
    for (Py_ssize_t i = 1; i < nargs; ++i) {
        Py_INCREF(args[i]);
        PyTuple_SET_ITEM(params.get(), i - 1, args[i]);
    }
    if (PyObject_SetAttr(self, state.names.abi_param, params.get()) < 0) return nullptr;
    PyObject* line = line_num_keyword(args, nargs, kwnames);
    Ref default_line;
    if (!line) {
        default_line = Ref(PyLong_FromLong(-1));
        line = default_line.get();
    }
    if (!line || PyObject_SetAttr(self, state.names.line_num, line) < 0) return nullptr;

    Ref init(PyObject_GetAttr(self, state.names.init));
    if (!init) return nullptr;
    Ref result(PyObject_Vectorcall(init.get(), args + 1, static_cast<std::size_t>(nargs - 1), kwnames));
    if (result) Py_RETURN_NONE;
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return nullptr;
    PyErr_Clear();
    raise_operand_count_error(self, init.get());
    return nullptr;
}

PyObject* instruction_raw(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject* self = self_argument(args, nargs);
    if (!self) return nullptr;
    return PyObject_CallMethodObjArgs(self, state.names.raw_method, nullptr);
}

PyObject* instruction_len(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject* self = self_argument(args, nargs);
    if (!self) return nullptr;
    return PyObject_GetAttr(self, state.names.abi_count);
}

PyObject* instruction_iter(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject* self = self_argument(args, nargs);
    if (!self) return nullptr;
    Ref values(PyObject_GetAttr(self, state.names.raw));
    if (!values) return nullptr;
    return PyObject_GetIter(values.get());
}

namespace {

PyObject* pack_instruction(PyObject* self);
int packing_fault_token(PyObject* self, PyObject* layout, PyObject* items);

}  // namespace

// "<" + bytes_fmt * abi_count, packed from `raw`, every value range-checked.
PyObject* instruction_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject* self = self_argument(args, nargs);
    if (!self) return nullptr;
    try {
        return pack_instruction(self);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

namespace {

PyObject* pack_instruction(PyObject* self) {
    Ref fmt(PyObject_GetAttr(self, state.names.bytes_fmt));
    if (!fmt) return nullptr;
    Ref count(PyObject_GetAttr(self, state.names.abi_count));
    if (!count) return nullptr;
    // The layout is the word's layout repeated abi_count times; refuse one
    // too large to build before building it.
    if (PyUnicode_Check(fmt.get()) && PyLong_Check(count.get())) {
        int overflow = 0;
        long long words = PyLong_AsLongLongAndOverflow(count.get(), &overflow);
        if (words == -1 && PyErr_Occurred()) return nullptr;
        long long letters = static_cast<long long>(PyUnicode_GET_LENGTH(fmt.get()));
        if (overflow > 0 || words > asmcore::kMaxInstructionWords ||
            (words > 0 && letters > asmcore::kMaxInstructionWords * 8 / words)) {
            raise_packing_failure(self, asmcore::word_count_failure_text(overflow > 0 ? INT64_MAX : words));
            return nullptr;
        }
    }
    Ref repeated(PyNumber_Multiply(fmt.get(), count.get()));
    if (!repeated) return nullptr;
    Ref little_endian(PyUnicode_FromString("<"));
    Ref layout(little_endian ? PyUnicode_Concat(little_endian.get(), repeated.get()) : nullptr);
    if (!layout) return nullptr;
    Ref values(PyObject_GetAttr(self, state.names.raw));
    if (!values) return nullptr;
    Ref items(PySequence_Tuple(values.get()));
    if (!items) return nullptr;

    // The host's packing facility packs and words its failures.
    Py_ssize_t n = PyTuple_GET_SIZE(items.get());
    Ref arguments(PyTuple_New(n + 1));
    if (!arguments) return nullptr;
    PyTuple_SET_ITEM(arguments.get(), 0, layout.release());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyTuple_GET_ITEM(items.get(), i);
        Py_INCREF(item);
        PyTuple_SET_ITEM(arguments.get(), i + 1, item);
    }
    PyObject* code = PyObject_Call(state.struct_pack, arguments.get(), nullptr);
    if (code || !PyErr_ExceptionMatches(state.struct_error)) return code;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref failure(value ? PyObject_Str(value) : nullptr);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    if (!failure) return nullptr;
    Ref diagnostic = line_diagnostic(self);
    if (!diagnostic) return nullptr;
    Ref message(PyUnicode_FromFormat("%U%s%U", diagnostic.get(), std::string(asmcore::kPackingSeparator).c_str(),
                                     failure.get()));
    if (!message) return nullptr;
    int token = packing_fault_token(self, PyTuple_GET_ITEM(arguments.get(), 0), items.get());
    raise_instruction_error(state.asm_syntax_error, asmcore::kFaultPacking, self, message.get(), token, failure.get());
    return nullptr;
}

// The operand whose value the first field that does not pack holds (as
// FaultSite counts tokens), when a built-in `_raw` worked the fields out;
// -1 otherwise. Only a failure pays for this: each field is packed alone.
int packing_fault_token(PyObject* self, PyObject* layout, PyObject* items) {
    Ref raw(PyObject_GetAttr(self, state.names.raw_method));
    int row = raw ? builtin_raw_row(raw.get()) : -1;
    if (row < 0 || !PyUnicode_Check(layout)) {
        PyErr_Clear();
        return -1;
    }
    Py_ssize_t letters = PyUnicode_GET_LENGTH(layout) - 1;  // after the "<"
    if (letters != PyTuple_GET_SIZE(items)) return -1;      // a count failure: no one field's
    for (Py_ssize_t i = 0; i < letters; ++i) {
        Ref letter(PyUnicode_Substring(layout, i + 1, i + 2));
        Ref one(letter ? PyUnicode_FromFormat("<%U", letter.get()) : nullptr);
        Ref packed(one ? PyObject_CallFunctionObjArgs(state.struct_pack, one.get(), PyTuple_GET_ITEM(items, i), nullptr)
                       : nullptr);
        if (packed) continue;
        PyErr_Clear();
        const isa::InstructionClass& owner = isa::InstructionSet::builtin().at(row);
        int slot = isa::field_slot(owner, static_cast<std::size_t>(i));
        if (slot < 0) return -1;
        int token = stored_operand_token(self, owner.binding->slots[static_cast<std::size_t>(slot)].attribute);
        return token == kUnknownToken ? -1 : token;
    }
    return -1;
}

}  // namespace

PyObject* host_number(__int128 v) {
    if (v >= INT64_MIN && v <= INT64_MAX) return PyLong_FromLongLong(static_cast<long long>(v));
    if (v > 0) return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v));
    Ref magnitude(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(-v)));
    return magnitude ? PyNumber_Negative(magnitude.get()) : nullptr;
}

}  // namespace orrery::host
