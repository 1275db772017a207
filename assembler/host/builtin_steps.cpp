// The binding and field-value steps of the built-in classes on the object
// path: one C function each, told apart by the class index they carry.
#include "assembler/host/entry_point.hpp"
#include "assembler/host/host_state.hpp"
#include "assembler/host/instruction_methods.hpp"
#include "assembler/host/messages.hpp"
#include "assembler/host/object_encoding.hpp"
#include "assembler/isa/encode.hpp"

namespace orrery::host {
namespace {

const isa::InstructionClass* row_class(PyObject* row) {
    long index = PyLong_AsLong(row);
    if (index < 0 || static_cast<std::size_t>(index) >= isa::InstructionSet::builtin().classes().size()) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "unknown instruction class");
        return nullptr;
    }
    return &isa::InstructionSet::builtin().at(static_cast<int>(index));
}

void raise_not_supported(PyObject* self) {
    Ref diagnostic = line_diagnostic(self);
    if (!diagnostic) return;
    Ref mnemonic(PyObject_GetAttr(self, state.names.mnemonic));
    if (!mnemonic) return;
    Ref message = with_reason(diagnostic.get(), asmcore::kNotSupported, mnemonic.get());
    Ref reason = reason_line(asmcore::kNotSupported, mnemonic.get());
    if (message && reason) raise_instruction_error(PyExc_RuntimeError, asmcore::kFaultUnsupported, self, message.get(), 0, reason.get());
}

// A section marker's binding: its label, or the failure of a missing one.
PyObject* bind_section(PyObject* self, PyObject* const* texts, std::size_t count) {
    if (count == 0) {
        Ref message = text(asmcore::kMissingSectionLabel);
        if (message)
            raise_instruction_error(PyExc_IndexError, asmcore::kFaultSectionLabel, self, message.get(), 0,
                                    message.get());
        return nullptr;
    }
    Ref idx(PyLong_FromLong(-1));
    if (PyObject_SetAttr(self, state.names.flag, texts[0]) < 0 || PyObject_SetAttr(self, state.names.idx, idx.get()) < 0)
        return nullptr;
    Py_RETURN_NONE;
}

// Each slot's attribute: its operand's text or its fixed text, upper-cased
// where the slot says so.
bool store_slots(const isa::InstructionClass& cls, PyObject* self, PyObject* const* texts) {
    const isa::Binding& binding = *cls.binding;
    const auto& names = state.slot_names[static_cast<std::size_t>(cls.index)];
    for (std::size_t i = 0; i < binding.slot_count; ++i) {
        const isa::Slot& slot = binding.slots[i];
        Ref value;
        if (slot.operand >= 0)
            value = new_ref(texts[slot.operand]);
        else
            value = Ref(PyUnicode_FromString(slot.fixed));
        if (value && slot.upper) value = Ref(PyObject_CallMethodObjArgs(value.get(), state.names.upper, nullptr));
        if (!value || PyObject_SetAttr(self, names[i], value.get()) < 0) return false;
    }
    return true;
}

}  // namespace

PyObject* builtin_init(PyObject* row, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    const isa::InstructionClass* cls = row_class(row);
    if (!cls) return nullptr;
    if (nargs < 1) {
        PyErr_SetString(PyExc_TypeError, "_init() needs the instruction object");
        return nullptr;
    }
    PyObject* self = args[0];
    PyObject* const* texts = args + 1;
    auto count = static_cast<std::size_t>(nargs - 1);
    const isa::Binding& binding = *cls->binding;

    switch (binding.style) {
        case isa::BindStyle::ignore: Py_RETURN_NONE;
        case isa::BindStyle::section: return bind_section(self, texts, count);
        case isa::BindStyle::store:
        case isa::BindStyle::unsupported: break;
    }
    if (count < binding.named) {
        // Converted by construction into the operand-count error.
        PyErr_Format(PyExc_TypeError, "_init() missing %zu required positional argument(s)", binding.named - count);
        return nullptr;
    }
    if (!store_slots(*cls, self, texts)) return nullptr;
    if (binding.style == isa::BindStyle::unsupported) {
        raise_not_supported(self);
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject* builtin_raw(PyObject* row, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    const isa::InstructionClass* cls = row_class(row);
    if (!cls) return nullptr;
    if (nargs != 1) {
        PyErr_SetString(PyExc_TypeError, "_raw() takes no arguments");
        return nullptr;
    }
    ObjectEncoding context(args[0], *cls);
    isa::encode(*cls, context);
    PyObject* result = context.result();
    if (!result && !PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "no field values");
    return result;
}

namespace {

int builtin_row(PyObject* bound, VectorFunction step) {
    PyObject* function = PyMethod_Check(bound) ? PyMethod_GET_FUNCTION(bound) : bound;
    if (!PyCFunction_Check(function)) return -1;
    auto* def = reinterpret_cast<PyCFunctionObject*>(function)->m_ml;
    if (reinterpret_cast<void*>(def->ml_meth) != reinterpret_cast<void*>(step)) return -1;
    PyObject* row = PyCFunction_GET_SELF(function);
    long index = row ? PyLong_AsLong(row) : -1;
    if (index == -1) PyErr_Clear();
    return static_cast<int>(index);
}

}  // namespace

// The functions the classes hold are the guarded ones.
int builtin_init_row(PyObject* bound_init) { return builtin_row(bound_init, guarded<builtin_init>); }
int builtin_raw_row(PyObject* bound_raw) { return builtin_row(bound_raw, guarded<builtin_raw>); }

}  // namespace orrery::host
