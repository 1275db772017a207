#include "assembler/host/object_encoding.hpp"

#include <string>

#include "assembler/core/word_layout.hpp"
#include "assembler/host/host_state.hpp"
#include "assembler/host/messages.hpp"

namespace orrery::host {

HostInt ObjectEncoding::resolve(int slot, PyObject* resolver) {
    if (failed()) return {};
    PyObject* name = state.slot_names[static_cast<std::size_t>(owner_.index)][static_cast<std::size_t>(slot)];
    Ref operand(PyObject_GetAttr(self_, name));
    if (!operand) return {};
    HostInt value(PyObject_CallMethodObjArgs(self_, resolver, operand.get(), nullptr));
    if (!value.get()) retarget_raised_fault(self_, owner_.binding->slots[static_cast<std::size_t>(slot)].attribute);
    return value;
}

HostInt ObjectEncoding::reg(int slot) { return resolve(slot, state.names.get_reg_id); }
HostInt ObjectEncoding::imm(int slot) { return resolve(slot, state.names.get_real_value); }
HostInt ObjectEncoding::event(int slot) { return resolve(slot, state.names.get_event_id); }
HostInt ObjectEncoding::cache(int slot) { return resolve(slot, state.names.get_cache_addr); }
HostInt ObjectEncoding::target(int slot) { return resolve(slot, state.names.get_abi_addr); }

HostInt ObjectEncoding::constant(isa::Constant k) {
    if (failed()) return {};
    return HostInt(PyObject_GetAttr(self_, state.constant_names[static_cast<std::size_t>(k)]));
}

void ObjectEncoding::fields(std::span<const HostInt> values) {
    if (failed()) return;
    Ref list(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return;
    Py_ssize_t i = 0;
    for (const HostInt& v : values) {
        if (!v.get()) return;  // error already set
        Py_INCREF(v.get());
        PyList_SET_ITEM(list.get(), i++, v.get());
    }
    result_ = std::move(list);
}

// The base class's `_raw` on this object, then len(bytes_fmt) * (abi_count - 1) zeros.
void ObjectEncoding::extend_with_zero_words() {
    PyObject* defining = state.classes[static_cast<std::size_t>(owner_.index)];
    Ref super(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PySuper_Type), defining, self_, nullptr));
    if (!super) return;
    Ref first(PyObject_CallMethodObjArgs(super.get(), state.names.raw_method, nullptr));
    if (!first) return;
    Ref fmt(PyObject_GetAttr(self_, state.names.bytes_fmt));
    if (!fmt) return;
    Py_ssize_t letters = PyObject_Size(fmt.get());
    if (letters < 0) return;
    Ref count(PyObject_GetAttr(self_, state.names.abi_count));
    if (!count) return;
    Ref one(PyLong_FromLong(1));
    Ref extra_words(PyNumber_Subtract(count.get(), one.get()));
    if (!extra_words) return;
    Ref letters_obj(PyLong_FromSsize_t(letters));
    Ref zeros_obj(PyNumber_Multiply(letters_obj.get(), extra_words.get()));
    if (!zeros_obj) return;
    int overflow = 0;
    long long zeros = PyLong_AsLongLongAndOverflow(zeros_obj.get(), &overflow);
    if (zeros == -1 && PyErr_Occurred()) return;
    if (overflow > 0 || zeros > asmcore::kMaxInstructionWords * static_cast<long long>(asmcore::kMaxLettersPerWord)) {
        int count_overflow = 0;
        long long n = PyLong_Check(count.get()) ? PyLong_AsLongLongAndOverflow(count.get(), &count_overflow) : -1;
        if (count_overflow || n < 0) n = INT64_MAX;
        raise_packing_failure(self_, asmcore::word_count_failure_text(n));
        return;
    }
    Ref list(PySequence_List(first.get()));
    if (!list) return;
    Ref zero(PyLong_FromLong(0));
    for (long long i = 0; i < zeros; ++i)
        if (PyList_Append(list.get(), zero.get()) < 0) return;
    result_ = std::move(list);
}

}  // namespace orrery::host
