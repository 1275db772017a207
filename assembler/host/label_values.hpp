// Keys "$0", "$1", ... and word-address ints for Abi.jump_symbol, made once
// and kept between assemblies: a program writes one of each per line, and
// creating them afresh would cost more than assembling the line.
#pragma once

#include <cstdint>

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

// New references.
PyObject* position_key(std::int64_t position);
PyObject* address_value(std::int64_t address);

}  // namespace orrery::host
