// Whole-word loads that may run past the end of a text but never past the
// end of its page: the bytes beyond the text are masked off by the caller,
// never used. Reading them is what lets the scanners look at 8 or 16
// characters at once without a copy.
//
// Under AddressSanitizer or ThreadSanitizer such a load would be reported,
// so there the loads are kept out of line and uninstrumented; elsewhere they
// inline to one instruction.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ORRERY_ASM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORRERY_ASM_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define ORRERY_ASM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORRERY_ASM_THREAD_SANITIZER 1
#endif
#endif

#if defined(ORRERY_ASM_ADDRESS_SANITIZER)
#define ORRERY_ASM_PAGE_READ inline __attribute__((noinline, no_sanitize("address")))
#elif defined(ORRERY_ASM_THREAD_SANITIZER)
#define ORRERY_ASM_PAGE_READ inline __attribute__((noinline, no_sanitize("thread")))
#else
#define ORRERY_ASM_PAGE_READ inline __attribute__((always_inline))
#endif

namespace orrery::asmcore {

// Whether `bytes` bytes from `p` lie in one page.
inline bool within_page(const void* p, std::size_t bytes) {
    return (reinterpret_cast<std::uintptr_t>(p) & 4095) <= 4096 - bytes;
}

// An unaligned load as one instruction: never a call to memcpy, which the
// sanitizer would check.
ORRERY_ASM_PAGE_READ std::uint64_t load_8(const char* p) {
#if defined(__SSE2__) && defined(__x86_64__)
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
#else
    std::uint64_t word;
    __builtin_memcpy(&word, p, 8);
    return word;
#endif
}

#if defined(__SSE2__)
ORRERY_ASM_PAGE_READ __m128i load_16(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
#endif

}  // namespace orrery::asmcore
