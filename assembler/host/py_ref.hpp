// The one owner type for host object references: move-only, releases on
// destruction, so logic code never counts references by hand.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>
#include <utility>

#if PY_VERSION_HEX < 0x03090000
#define PyObject_Vectorcall _PyObject_Vectorcall
static inline PyObject* PyObject_CallNoArgs(PyObject* f) { return PyObject_CallFunctionObjArgs(f, nullptr); }
static inline PyObject* PyObject_CallOneArg(PyObject* f, PyObject* a) {
    return PyObject_CallFunctionObjArgs(f, a, nullptr);
}
#endif

namespace orrery::host {

class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* owned) : p_(owned) {}
    static Ref borrowed(PyObject* p) {
        Py_XINCREF(p);
        return Ref(p);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(p_);
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const { return p_; }
    PyObject* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

inline Ref new_ref(PyObject* p) { return Ref::borrowed(p); }

// The characters of a str known to be ASCII (compact: its data is its text).
inline std::string_view ascii_view(PyObject* s) {
    return {static_cast<const char*>(PyUnicode_DATA(s)), static_cast<std::size_t>(PyUnicode_GET_LENGTH(s))};
}

}  // namespace orrery::host
