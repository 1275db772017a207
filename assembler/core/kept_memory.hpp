// Arrays emptied for the next program keep their memory, so that it is
// written again where it was last (warm, and nothing to allocate), up to a
// bound: a long program's arrays go back to the C library instead.
#pragma once

#include <cstddef>

namespace orrery::asmcore {

// A program's arrays (entries, places, position keys, labels) are kept up
// to this many bytes each.
inline constexpr std::size_t kKeptArrayBytes = std::size_t{2} << 20;

template <class Vector>
void empty_keeping_room(Vector& v, std::size_t kept_bytes) {
    if (v.capacity() * sizeof(typename Vector::value_type) > kept_bytes)
        Vector().swap(v);
    else
        v.clear();
}

}  // namespace orrery::asmcore
