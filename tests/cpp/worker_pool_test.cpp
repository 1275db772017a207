// The shared worker pool runs every part of a piece of work exactly once,
// however the pieces follow each other: many short pieces back to back, of
// varying numbers of parts, so that threads join late, find a piece closed
// or find the next one already open. A part run twice or never (a thread
// taking parts of one piece under another's number) shows as a count other
// than one.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>

#include "assembler/core/worker_pool.hpp"

namespace orrery::asmtest {
namespace {

TEST(WorkerPool, RunsEveryPartExactlyOnce) {
    auto& pool = asmcore::WorkerPool::shared();
    constexpr std::size_t kMostParts = 40;
    std::array<std::atomic<int>, kMostParts> runs{};
    for (int piece = 0; piece < 20000; ++piece) {
        std::size_t parts = 2 + static_cast<std::size_t>(piece * 7 % 39);
        auto part = [&](std::size_t i) noexcept { runs[i].fetch_add(1, std::memory_order_relaxed); };
        pool.run(parts, part);
        for (std::size_t i = 0; i < kMostParts; ++i) {
            int expected = i < parts ? 1 : 0;
            ASSERT_EQ(runs[i].exchange(0), expected) << "piece " << piece << ", part " << i << " of " << parts;
        }
    }
}

}  // namespace
}  // namespace orrery::asmtest
