// The operand resolvers every instruction object has. The rules of each
// operand kind are the core's readers (core/operands.hpp); what stays here
// is what needs the host: the object's own name tables and the class's
// label table (host dictionaries that host code may change), other
// scripts' digits and letters, and integers past the core's.
#include <string_view>

#include "assembler/core/operands.hpp"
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

bool starts_with(PyObject* s, char c) {
    return PyUnicode_GET_LENGTH(s) > 0 && PyUnicode_READ_CHAR(s, 0) == static_cast<Py_UCS4>(c);
}

// The notation's radix of a text beyond ASCII: its prefix is ASCII or none.
int radix_of(PyObject* text) {
    char head[2] = {};
    for (Py_ssize_t i = 0; i < 2 && i < PyUnicode_GET_LENGTH(text); ++i) {
        Py_UCS4 c = PyUnicode_READ_CHAR(text, i);
        head[i] = c < 0x80 ? static_cast<char>(c) : '\x7F';
    }
    return asmcore::immediate_radix(std::string_view(head, 2));
}

// An immediate's value (a new reference); null without an error set when
// the text does not read. The core reads ASCII; the host's int() reads what
// the core cannot: other scripts' digits and white space, and integers past
// the core's.
PyObject* read_number(PyObject* text) {
    if (PyUnicode_IS_ASCII(text)) {
        asmcore::NumberRead r = asmcore::read_immediate(ascii_view(text));
        if (r.status == asmcore::ReadStatus::ok) return host_number(r.value);
        if (r.status == asmcore::ReadStatus::unreadable) return nullptr;
    }
    PyObject* value = PyLong_FromUnicodeObject(text, radix_of(text));
    if (!value && PyErr_ExceptionMatches(PyExc_ValueError)) PyErr_Clear();
    return value;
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
    // Blanks and "|" are single bytes in UTF-8, so the core splits any text.
    Ref utf8(PyUnicode_AsEncodedString(expression, "utf-8", "surrogatepass"));
    if (!utf8) return nullptr;
    Ref mask(PyLong_FromLong(0));
    if (!mask) return nullptr;
    bool host_error = false;
    auto is_name = [&](std::string_view term) {
        Ref key = text(term);
        Ref bit(key ? PyObject_GetItem(table.get(), key.get()) : nullptr);
        if (!bit) {
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) host_error = true;
            else PyErr_Clear();
            return false;
        }
        mask = Ref(PyNumber_Or(mask.get(), bit.get()));
        host_error = !mask;
        return !host_error;
    };
    std::string_view bytes(PyBytes_AS_STRING(utf8.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.get())));
    std::optional<std::string> failing = asmcore::failing_event_term(bytes, is_name);
    if (host_error) return nullptr;
    if (failing) {
        Ref term = text(*failing);
        if (term) raise_operand_error(self, asmcore::kEventNotFound, term.get());
        return nullptr;
    }
    return mask.release();
}

PyObject* get_real_value(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject *self, *tag;
    if (!unpack("get_real_value", args, nargs, self, tag)) return nullptr;
    if (!require_text(tag)) return nullptr;
    if (starts_with(tag, '!'))
        return PyObject_CallMethodObjArgs(self, state.names.get_event_id, tag, nullptr);
    PyObject* value = read_number(tag);
    if (value || PyErr_Occurred()) return value;
    raise_operand_error(self, asmcore::kImmediateUnreadable, tag);
    return nullptr;
}

PyObject* get_cache_addr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject *self, *tag;
    if (!unpack("get_cache_addr", args, nargs, self, tag)) return nullptr;
    if (!require_text(tag)) return nullptr;
    if (!starts_with(tag, asmcore::kCacheAddressTag)) {
        raise_operand_error(self, asmcore::kCacheAddressUnreadable, tag);
        return nullptr;
    }
    Ref rest(PyUnicode_Substring(tag, 1, PyUnicode_GET_LENGTH(tag)));
    if (!rest) return nullptr;
    PyObject* value = read_number(rest.get());
    if (value || PyErr_Occurred()) return value;
    raise_operand_error(self, asmcore::kCacheAddressUnreadable, rest.get());
    return nullptr;
}

PyObject* get_abi_addr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    PyObject *self, *tag;
    if (!unpack("get_abi_addr", args, nargs, self, tag)) return nullptr;
    if (!require_text(tag)) return nullptr;
    char first = PyUnicode_GET_LENGTH(tag) > 0 && PyUnicode_READ_CHAR(tag, 0) < 0x80
                     ? static_cast<char>(PyUnicode_READ_CHAR(tag, 0)) : '\0';
    const asmcore::TargetForm form = asmcore::target_form(std::string_view(&first, 1));
    const bool position = form == asmcore::TargetForm::position;
    if (form == asmcore::TargetForm::unreadable) {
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
