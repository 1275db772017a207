// Keys "$0", "$1", ... and word-address ints for Abi.jump_symbol, made once
// and kept between assemblies: a program writes one of each per line, and
// creating them afresh would cost more than assembling the line.
#pragma once

#include <cstdint>
#include <vector>

#include "assembler/host/py_ref.hpp"

namespace orrery::host {

// New references.
PyObject* position_key(std::int64_t position);
PyObject* address_value(std::int64_t address);

namespace label_cache {
extern std::vector<PyObject*> keys, values;
PyObject* fill_key(std::int64_t position);
PyObject* fill_value(std::int64_t address);
}  // namespace label_cache

// The cached objects themselves (borrowed), or null with no error set when
// the number lies beyond the cache; null with an error when making one failed.
inline PyObject* cached_position_key(std::int64_t position) {
    auto index = static_cast<std::uint64_t>(position);
    if (index < label_cache::keys.size() && label_cache::keys[index]) [[likely]]
        return label_cache::keys[index];
    return label_cache::fill_key(position);
}
inline PyObject* cached_address_value(std::int64_t address) {
    auto index = static_cast<std::uint64_t>(address);
    if (index < label_cache::values.size() && label_cache::values[index]) [[likely]]
        return label_cache::values[index];
    return label_cache::fill_value(address);
}

}  // namespace orrery::host
