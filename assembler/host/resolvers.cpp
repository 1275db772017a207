// The operand resolvers every instruction object has. ASCII number texts go
// through the core's reader; everything else (other scripts' digits, text
// too long for native numbers) through the host's own int().
#include <string_view>

#include "assembler/core/number.hpp"
#include "assembler/core/operand_names.hpp"
#include "assembler/host/host_state.hpp"
#include "assembler/host/instruction_methods.hpp"
#include "assembler/host/messages.hpp"

namespace orrery::host {
namespace {

bool unpack(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject*& self, PyObject*& operand) {
    if (nargs != 2) {
        PyErr_Format(PyExc_TypeError, "%s() takes exactly one argument (%zd given)", name, nargs - 1);
        return false;
    }
    self = args[0];
    operand = args[1];
    return true;
}

bool require_text(PyObject* operand) {
    if (PyUnicode_Check(operand)) return true;
    PyErr_Format(PyExc_TypeError, "operand text must be a str, not '%.200s'", Py_TYPE(operand)->tp_name);
    return false;
}

bool starts_with(PyObject* s, const char* prefix) {
    Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    for (Py_ssize_t i = 0; prefix[i]; ++i)
        if (i >= n || PyUnicode_READ_CHAR(s, i) != static_cast<Py_UCS4>(prefix[i])) return false;
    return true;
}

// int(text, radix), with the core's reader where it is exact. Null without
// an error set means the text is unreadable.
PyObject* read_number(PyObject* text, int radix) {
    if (PyUnicode_IS_ASCII(text)) {
        std::string_view view(static_cast<const char*>(PyUnicode_DATA(text)),
                              static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)));
        auto r = asmcore::read_integer(view, radix);
        if (r.status == asmcore::ReadStatus::ok) return host_number(r.value);
        if (r.status == asmcore::ReadStatus::unreadable) return nullptr;
    }
    PyObject* value = PyLong_FromUnicodeObject(text, radix);
    if (!value && PyErr_ExceptionMatches(PyExc_ValueError)) PyErr_Clear();
    return value;
}

int notation_radix(PyObject* text) {
    if (starts_with(text, "0b")) return 2;
    if (starts_with(text, "0x")) return 16;
    if (starts_with(text, "0o")) return 8;
    return 10;
}

}  // namespace

PyObject* get_reg_id(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject *self, *tag;
    if (!unpack("get_reg_id", args, nargs, self, tag)) return nullptr;
    Ref table(PyObject_GetAttr(self, state.names.reg_symbol));
    if (!table) return nullptr;
    PyObject* value = PyObject_GetItem(table.get(), tag);
    if (value || !PyErr_ExceptionMatches(PyExc_KeyError)) return value;
    PyErr_Clear();
    raise_operand_error(self, asmcore::kRegisterNotFound, tag);
    return nullptr;
}

PyObject* get_event_id(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject *self, *expression;
    if (!unpack("get_event_id", args, nargs, self, expression)) return nullptr;
    if (!require_text(expression)) return nullptr;
    Ref table(PyObject_GetAttr(self, state.names.event_symbol));
    if (!table) return nullptr;
    Ref compact(PyUnicode_Replace(expression, state.names.blank, state.names.empty, -1));
    if (!compact) return nullptr;
    Ref terms(PyUnicode_Split(compact.get(), state.names.bar, -1));
    if (!terms) return nullptr;
    Ref mask(PyLong_FromLong(0));
    Py_ssize_t n = PyList_GET_SIZE(terms.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* term = PyList_GET_ITEM(terms.get(), i);
        Ref bit;
        if (starts_with(term, "!")) {
            bit = Ref(PyObject_GetItem(table.get(), term));
            if (!bit && !PyErr_ExceptionMatches(PyExc_KeyError)) return nullptr;
            PyErr_Clear();
        }
        if (!bit) {
            raise_operand_error(self, asmcore::kEventNotFound, term);
            return nullptr;
        }
        mask = Ref(PyNumber_Or(mask.get(), bit.get()));
        if (!mask) return nullptr;
    }
    return mask.release();
}

PyObject* get_real_value(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject *self, *tag;
    if (!unpack("get_real_value", args, nargs, self, tag)) return nullptr;
    if (!require_text(tag)) return nullptr;
    int radix = notation_radix(tag);
    if (radix == 10 && starts_with(tag, "!"))
        return PyObject_CallMethodObjArgs(self, state.names.get_event_id, tag, nullptr);
    PyObject* value = read_number(tag, radix);
    if (value || PyErr_Occurred()) return value;
    raise_operand_error(self, asmcore::kImmediateUnreadable, tag);
    return nullptr;
}

PyObject* get_cache_addr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject *self, *tag;
    if (!unpack("get_cache_addr", args, nargs, self, tag)) return nullptr;
    if (!require_text(tag)) return nullptr;
    if (!starts_with(tag, "&")) {
        raise_operand_error(self, asmcore::kCacheAddressUnreadable, tag);
        return nullptr;
    }
    Ref rest(PyUnicode_Substring(tag, 1, PyUnicode_GET_LENGTH(tag)));
    if (!rest) return nullptr;
    PyObject* value = read_number(rest.get(), notation_radix(rest.get()));
    if (value || PyErr_Occurred()) return value;
    raise_operand_error(self, asmcore::kCacheAddressUnreadable, rest.get());
    return nullptr;
}

PyObject* get_abi_addr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject *self, *tag;
    if (!unpack("get_abi_addr", args, nargs, self, tag)) return nullptr;
    if (!require_text(tag)) return nullptr;
    bool position = starts_with(tag, "$");
    if (!position && !starts_with(tag, ".")) {
        raise_operand_error(self, asmcore::kJumpTargetUnreadable, tag);
        return nullptr;
    }
    Ref key(PyObject_CallMethodObjArgs(tag, state.names.lower, nullptr));
    if (!key) return nullptr;
    PyObject* cls = reinterpret_cast<PyObject*>(Py_TYPE(self));
    Ref table(PyObject_GetAttr(cls, state.names.jump_symbol));
    if (!table) return nullptr;
    Ref address(PyObject_GetItem(table.get(), key.get()));
    if (!address) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) return nullptr;
        PyErr_Clear();
        raise_operand_error(self, asmcore::kJumpTargetUnreadable, tag);
        return nullptr;
    }
    if (!position) return address.release();
    Ref header(PyObject_GetAttr(cls, state.names.header_instructions));
    if (!header) return nullptr;
    Py_ssize_t header_length = PyObject_Size(header.get());
    if (header_length < 0) return nullptr;
    Ref length(PyLong_FromSsize_t(header_length));
    if (!length) return nullptr;
    Ref sum(PyNumber_Add(address.get(), length.get()));
    if (sum || !PyErr_ExceptionMatches(PyExc_TypeError)) return sum.release();
    PyErr_Clear();
    // A value that takes no addition is no word address: it goes on as a
    // "." target's value does, so that packing refuses both alike. One that
    // is an integer only through __index__ is one.
    if (!PyIndex_Check(address.get())) return address.release();
    Ref index(PyNumber_Index(address.get()));
    return index ? PyNumber_Add(index.get(), length.get()) : nullptr;
}

}  // namespace orrery::host
