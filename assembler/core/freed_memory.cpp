#include "assembler/core/freed_memory.hpp"

#include <cstdlib>  // and so __GLIBC__ where it is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orrery::asmcore {

void give_back_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace orrery::asmcore
