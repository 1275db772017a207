// Host integers for the word formats on the object path: exact, of any
// size, with the operations a format applies. A failed operation yields an
// empty value (with the host error set) and every operation on an empty
// value stays empty, so a format runs to its end and the first error wins.
#pragma once

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

class HostInt {
public:
    HostInt() = default;
    explicit HostInt(PyObject* owned) : p_(owned) {}
    HostInt(const HostInt& o) : p_(o.p_) { Py_XINCREF(p_); }
    HostInt(HostInt&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    HostInt& operator=(HostInt o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~HostInt() { Py_XDECREF(p_); }

    static HostInt of(long long v) { return HostInt(PyLong_FromLongLong(v)); }
    static HostInt of_unsigned(unsigned long long v) { return HostInt(PyLong_FromUnsignedLongLong(v)); }

    PyObject* get() const { return p_; }
    PyObject* release() {
        PyObject* p = p_;
        p_ = nullptr;
        return p;
    }

    friend HostInt operator&(const HostInt& a, const HostInt& b) { return apply(PyNumber_And, a, b); }
    friend HostInt operator+(const HostInt& a, const HostInt& b) { return apply(PyNumber_Add, a, b); }
    friend HostInt operator&(const HostInt& a, long long b) { return a & of(b); }
    friend HostInt operator<<(const HostInt& a, long long b) { return apply(PyNumber_Lshift, a, of(b)); }
    friend HostInt operator>>(const HostInt& a, long long b) { return apply(PyNumber_Rshift, a, of(b)); }

private:
    static HostInt apply(PyObject* (*op)(PyObject*, PyObject*), const HostInt& a, const HostInt& b) {
        // An operation that failed left the host's error set: no host call
        // runs with it pending.
        if (!a.p_ || !b.p_ || PyErr_Occurred()) return HostInt();
        return HostInt(op(a.p_, b.p_));
    }
    PyObject* p_ = nullptr;
};

}  // namespace orrery::host
