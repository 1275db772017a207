// Construction of instruction objects and their machine code: the parts of
// BaseAbi that every instruction class shares.
#include <optional>
#include <string>

#include "assembler/core/word_layout.hpp"
#include "assembler/host/host_state.hpp"
#include "assembler/host/host_modules.hpp"
#include "assembler/host/instruction_methods.hpp"
#include "assembler/host/messages.hpp"
#include "assembler/isa/instruction_set.hpp"
#include "assembler/isa/packing_fault.hpp"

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
        PyObject* inspect = inspect_module();
        if (!inspect) return Ref();
        Ref signature(PyObject_CallMethodObjArgs(inspect, state.names.signature, init, nullptr));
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

}  // namespace

// "<" + bytes_fmt * abi_count, packed from `raw`, every value range-checked.
PyObject* instruction_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject* self = self_argument(args, nargs);
    if (!self) return nullptr;
    return pack_instruction(self);
}

namespace {

// The class whose built-in `_raw` works out the object's fields, or null
// for a `_raw` of the host's own.
const isa::InstructionClass* builtin_raw_class(PyObject* self) {
    Ref raw(PyObject_GetAttr(self, state.names.raw_method));
    int row = raw ? builtin_raw_row(raw.get()) : -1;
    if (row < 0) {
        PyErr_Clear();
        return nullptr;
    }
    return &isa::InstructionSet::builtin().at(row);
}

PyObject* resolver_name(isa::Resolve kind) {
    switch (kind) {
        case isa::Resolve::reg: return state.names.get_reg_id;
        case isa::Resolve::event: return state.names.get_event_id;
        case isa::Resolve::cache: return state.names.get_cache_addr;
        case isa::Resolve::target: return state.names.get_abi_addr;
        case isa::Resolve::imm: break;
    }
    return state.names.get_real_value;
}

// The value of `op`'s operand as text, when it lies outside the operand's
// range: the operand resolved once more, as the built-in `_raw` did.
std::optional<std::string> operand_out_of_range(PyObject* self, const isa::InstructionClass& owner,
                                                const isa::FieldOperand& op) {
    PyObject* name = state.slot_names[static_cast<std::size_t>(owner.index)][static_cast<std::size_t>(op.slot)];
    Ref operand(PyObject_GetAttr(self, name));
    Ref value(operand ? PyObject_CallMethodObjArgs(self, resolver_name(op.kind), operand.get(), nullptr) : nullptr);
    Ref low(PyLong_FromLongLong(op.low)), high(PyLong_FromLongLong(op.high));
    if (!value || !low || !high || !PyLong_Check(value.get())) {
        PyErr_Clear();
        return std::nullopt;
    }
    int below = PyObject_RichCompareBool(value.get(), low.get(), Py_LT);
    int above = PyObject_RichCompareBool(value.get(), high.get(), Py_GT);
    Ref text(below > 0 || above > 0 ? PyObject_Str(value.get()) : nullptr);
    const char* utf8 = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    if (!utf8) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string(utf8);
}

// Raises the packing failure of field `field`, whose value `value` its
// letter does not hold (null: the value is not an integer).
void raise_field_failure(PyObject* self, std::size_t field, const asmcore::FieldLetter& letter, PyObject* value) {
    const isa::InstructionClass* owner = builtin_raw_class(self);
    std::string text;
    int token = -1;
    if (!value) {
        text = asmcore::field_type_text(field);
        if (owner) {
            isa::FieldOperands operands = isa::field_operands(*owner, field, letter);
            if (operands.count) token = stored_operand_token(self, owner->binding->slots[operands.at[0].slot].attribute);
        }
    } else {
        Ref shown(PyObject_Str(value));
        const char* utf8 = shown ? PyUnicode_AsUTF8(shown.get()) : nullptr;
        if (!utf8) return;
        if (owner) {
            auto out_of_range = [&](const isa::FieldOperand& op) { return operand_out_of_range(self, *owner, op); };
            isa::PackingFault fault = isa::field_fault(*owner, field, letter, utf8, out_of_range);
            text = std::move(fault.text);
            if (fault.slot >= 0)
                token = stored_operand_token(self, owner->binding->slots[static_cast<std::size_t>(fault.slot)].attribute);
        } else {
            text = asmcore::field_range_text(field, utf8, letter);
        }
    }
    raise_packing_failure(self, text, token == kUnknownToken ? -1 : token);
}

// Packs `items` by the word layout repeated `words` times, each value an
// integer in its letter's range; null with the failure raised otherwise.
PyObject* pack_fields(PyObject* self, const asmcore::WordLayout& layout, long long words, PyObject* items) {
    const std::size_t expected = layout.count * static_cast<std::size_t>(words);
    const auto n = static_cast<std::size_t>(PyTuple_GET_SIZE(items));
    if (n != expected) {
        raise_packing_failure(self, asmcore::count_failure_text(expected, n));
        return nullptr;
    }
    Ref code(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(layout.bytes * words)));
    if (!code) return nullptr;
    auto* out = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(code.get()));
    for (std::size_t i = 0; i < n; ++i) {
        const asmcore::FieldLetter& letter = *layout.fields[i % layout.count];
        Ref value(PyNumber_Index(PyTuple_GET_ITEM(items, static_cast<Py_ssize_t>(i))));
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) return nullptr;
            PyErr_Clear();
            raise_field_failure(self, i, letter, nullptr);
            return nullptr;
        }
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
        if (v == -1 && PyErr_Occurred()) return nullptr;
        if (overflow || !asmcore::pack_field(letter, v, out)) {
            raise_field_failure(self, i, letter, value.get());
            return nullptr;
        }
        out += letter.width;
    }
    return code.release();
}

// A layout that is not the assembler's own is left to the host's packing
// facility, which then words its failures itself.
PyObject* pack_with_host(PyObject* self, PyObject* fmt, PyObject* count, PyObject* items) {
    Ref repeated(PyNumber_Multiply(fmt, count));
    if (!repeated) return nullptr;
    Ref little_endian(PyUnicode_FromString("<"));
    Ref layout(little_endian ? PyUnicode_Concat(little_endian.get(), repeated.get()) : nullptr);
    if (!layout) return nullptr;
    Py_ssize_t n = PyTuple_GET_SIZE(items);
    Ref arguments(PyTuple_New(n + 1));
    if (!arguments) return nullptr;
    PyTuple_SET_ITEM(arguments.get(), 0, layout.release());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyTuple_GET_ITEM(items, i);
        Py_INCREF(item);
        PyTuple_SET_ITEM(arguments.get(), i + 1, item);
    }
    if (!struct_module()) return nullptr;
    PyObject* code = PyObject_Call(state.struct_pack, arguments.get(), nullptr);
    if (code || !PyErr_ExceptionMatches(state.struct_error)) return code;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref failure(value ? PyObject_Str(value) : nullptr);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    const char* utf8 = failure ? PyUnicode_AsUTF8(failure.get()) : nullptr;
    if (utf8) raise_packing_failure(self, utf8);
    return nullptr;
}

// The word layout `fmt` compiles to, when it is the assembler's own.
std::optional<asmcore::WordLayout> own_layout(PyObject* fmt) {
    if (!PyUnicode_Check(fmt) || !PyUnicode_IS_ASCII(fmt)) return std::nullopt;
    return asmcore::WordLayout::compile(ascii_view(fmt));
}

PyObject* pack_instruction(PyObject* self) {
    Ref fmt(PyObject_GetAttr(self, state.names.bytes_fmt));
    if (!fmt) return nullptr;
    Ref count(PyObject_GetAttr(self, state.names.abi_count));
    if (!count) return nullptr;
    // The layout is the word's layout repeated abi_count times; refuse one
    // too large to build before building it.
    long long words = -1;
    if (PyUnicode_Check(fmt.get()) && PyLong_Check(count.get())) {
        int overflow = 0;
        words = PyLong_AsLongLongAndOverflow(count.get(), &overflow);
        if (words == -1 && PyErr_Occurred()) return nullptr;
        long long letters = static_cast<long long>(PyUnicode_GET_LENGTH(fmt.get()));
        if (overflow > 0 || words > asmcore::kMaxInstructionWords ||
            (words > 0 && letters > asmcore::kMaxInstructionWords * 8 / words)) {
            raise_packing_failure(self, asmcore::word_count_failure_text(overflow > 0 ? INT64_MAX : words));
            return nullptr;
        }
        if (overflow < 0) {
            // Any count below one repeats the layout to nothing, as the
            // host's own repetition does; one too negative for it to take
            // is no different.
            words = -1;
            count = Ref(PyLong_FromLong(0));
            if (!count) return nullptr;
        }
    }
    Ref values(PyObject_GetAttr(self, state.names.raw));
    if (!values) return nullptr;
    Ref items(PySequence_Tuple(values.get()));
    if (!items) return nullptr;
    if (words >= 0)
        if (auto layout = own_layout(fmt.get())) return pack_fields(self, *layout, words, items.get());
    return pack_with_host(self, fmt.get(), count.get(), items.get());
}

}  // namespace

PyObject* host_number(asmcore::Number v) {
    if (v >= INT64_MIN && v <= INT64_MAX) return PyLong_FromLongLong(static_cast<long long>(v));
    if (v > 0) return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v));
    Ref magnitude(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(-v)));
    return magnitude ? PyNumber_Negative(magnitude.get()) : nullptr;
}

}  // namespace orrery::host
