// The one seam between the interpreter and the module's C++: every function
// the interpreter calls is handed to it as guarded<function>, so no C++
// exception ever unwinds into the interpreter's frames. Running out of
// memory becomes MemoryError, as it would in the interpreter's own code;
// any other exception is a fault of the module, reported as SystemError.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

// Sets the host error for the exception being handled; call it in a catch block.
inline void raise_for_current_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error&) {  // a size no allocation can serve
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_Format(PyExc_SystemError, "orrery assembler: internal error: %s", e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "orrery assembler: internal error");
    }
}

template <typename R>
constexpr R failed_call() {
    if constexpr (std::is_pointer_v<R>) return nullptr;  // a function returning an object
    else return -1;                                       // an exec slot, a setter
}

template <auto F>
struct Guarded;

template <typename R, typename... A, R (*F)(A...)>
struct Guarded<F> {
    static R call(A... args) noexcept {
        try {
            return F(args...);
        } catch (...) {
            raise_for_current_exception();
            return failed_call<R>();
        }
    }
};

// `F` with every C++ exception turned into the host error.
template <auto F>
inline constexpr auto guarded = &Guarded<F>::call;

}  // namespace orrery::host
