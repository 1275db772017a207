// A vector whose resize() leaves new elements of a trivial type unwritten,
// for arrays that are written in full right after they grow (entries and
// position keys of a long program, filled in parallel): zeroing them first
// would cost a sequential pass over memory that the writers touch anyway.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace orrery::asmcore {

template <class T>
class UnfilledAllocator : public std::allocator<T> {
public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };

    UnfilledAllocator() = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}

    // Value-initialisation (what resize() asks for) becomes default
    // initialisation: nothing for a trivial type.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }
};

template <class T, class U>
bool operator==(const UnfilledAllocator<T>&, const UnfilledAllocator<U>&) noexcept {
    return true;
}

template <class T>
using UnfilledVector = std::vector<T, UnfilledAllocator<T>>;

}  // namespace orrery::asmcore
