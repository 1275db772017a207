// The arrays of an assembly are kept from one program to the next while
// they are small; a long program's go back with it.
#pragma once

#include <cstddef>

namespace orrery::assembly {

inline constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

// Empties `v`, giving its memory back when it holds more than kKeptBytes;
// true when it did.
template <class Vector>
bool empty(Vector& v) {
    if (v.capacity() * sizeof(v[0]) <= kKeptBytes) {
        v.clear();
        return false;
    }
    Vector().swap(v);
    return true;
}

}  // namespace orrery::assembly
