// The encoding context of the object path: operand texts are read from the
// object's attributes and resolved through its own (possibly overridden)
// resolvers; constants are read through the object; values are host ints.
#pragma once

#include <span>

#include "assembler/host/host_integer.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::host {

class ObjectEncoding {
public:
    using Int = HostInt;

    // `owner` is the class whose `_raw` runs; its binding names the attributes.
    ObjectEncoding(PyObject* self, const isa::InstructionClass& owner) : self_(self), owner_(owner) {}

    Int lit(long long v) const { return HostInt::of(v); }
    Int lit_unsigned(unsigned long long v) const { return HostInt::of_unsigned(v); }
    Int reg(int slot);
    Int imm(int slot);
    Int event(int slot);
    Int cache(int slot);
    Int target(int slot);
    Int constant(isa::Constant k);
    void fields(std::span<const Int> values);
    void extend_with_zero_words();

    // The field list (new reference), or null with the host error set.
    PyObject* result() { return result_.release(); }

private:
    Int resolve(int slot, PyObject* resolver);
    bool failed() const { return PyErr_Occurred() != nullptr; }

    PyObject* self_;
    const isa::InstructionClass& owner_;
    Ref result_;
};

}  // namespace orrery::host
