// A cheap clock for weighing one stretch of work against another: the
// processor's time-stamp counter where there is one, else the steady clock.
// The unit is whatever the clock counts in; only ratios of ticks mean
// anything. Reading the counter takes a dozen nanoseconds, the steady
// clock three times that, which matters for a caller that reads it once
// per part while seven threads wait on it.
#pragma once

#include <chrono>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace orrery::asmcore {

inline std::int64_t ticks() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<std::int64_t>(__rdtsc());
#else
    return std::chrono::steady_clock::now().time_since_epoch().count();
#endif
}

}  // namespace orrery::asmcore
