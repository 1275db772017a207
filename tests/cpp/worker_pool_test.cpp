// The shared worker pool runs every part of a piece of work exactly once,
// however the pieces follow each other: many short pieces back to back, of
// varying numbers of parts, so that threads join late, find a piece closed
// or find the next one already open. A part run twice or never (a thread
// taking parts of one piece under another's number) shows as a count other
// than one. A piece in two steps runs what comes between on the caller
// once every first part has run, and each second part exactly once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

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

TEST(WorkerPool, RunsTwoStepsInTurn) {
    auto& pool = asmcore::WorkerPool::shared();
    constexpr std::size_t kMostParts = 40;
    std::array<std::atomic<int>, kMostParts> first_runs{}, second_runs{};
    for (int piece = 0; piece < 10000; ++piece) {
        std::size_t parts = 2 + static_cast<std::size_t>(piece * 7 % 39);
        std::size_t second_parts = static_cast<std::size_t>(piece * 13) % (parts + 1);
        int seen_before = -1;
        bool second_early = false;
        auto first = [&](std::size_t i) noexcept { first_runs[i].fetch_add(1, std::memory_order_relaxed); };
        auto between = [&]() noexcept {
            seen_before = 0;
            for (std::size_t i = 0; i < parts; ++i) seen_before += first_runs[i].load(std::memory_order_relaxed);
            for (std::size_t i = 0; i < kMostParts; ++i) second_early |= second_runs[i].load() != 0;
            return second_parts;
        };
        auto second = [&](std::size_t i) noexcept { second_runs[i].fetch_add(1, std::memory_order_relaxed); };
        // Every other piece takes each first part's outcome as it comes in.
        std::size_t next_done = 0;
        bool done_in_order = true;
        auto each_done = [&](std::size_t i) noexcept {
            done_in_order &= i == next_done++ && first_runs[i].load(std::memory_order_relaxed) == 1 && seen_before < 0;
        };
        if (piece % 2)
            pool.run_in_two_steps(parts, first, each_done, between, second);
        else
            pool.run_in_two_steps(parts, first, between, second);
        if (piece % 2) {
            ASSERT_TRUE(done_in_order && next_done == parts) << "piece " << piece;
        }
        ASSERT_EQ(seen_before, static_cast<int>(parts)) << "piece " << piece;
        ASSERT_FALSE(second_early) << "piece " << piece;
        for (std::size_t i = 0; i < kMostParts; ++i) {
            ASSERT_EQ(first_runs[i].exchange(0), i < parts ? 1 : 0) << "piece " << piece << ", first part " << i;
            ASSERT_EQ(second_runs[i].exchange(0), i < second_parts ? 1 : 0) << "piece " << piece << ", second part " << i;
        }
        // Now and then a plain piece between them.
        if (piece % 5 == 0) {
            auto part = [&](std::size_t i) noexcept { first_runs[i].fetch_add(1, std::memory_order_relaxed); };
            pool.run(parts, part);
            for (std::size_t i = 0; i < kMostParts; ++i) ASSERT_EQ(first_runs[i].exchange(0), i < parts ? 1 : 0);
        }
    }
}

// Pieces far enough apart that the threads fall asleep in between: the
// caller takes the parts of threads not woken yet, in either step, and a
// thread woken late finds its parts taken.
TEST(WorkerPool, TwoStepsWithThreadsAsleep) {
    auto& pool = asmcore::WorkerPool::shared();
    constexpr std::size_t kParts = 12;
    std::array<std::atomic<int>, kParts> first_runs{}, second_runs{};
    for (int piece = 0; piece < 30; ++piece) {
        std::this_thread::sleep_for(std::chrono::milliseconds(piece % 3 == 0 ? 4 : 0));
        auto first = [&](std::size_t i) noexcept { first_runs[i].fetch_add(1, std::memory_order_relaxed); };
        bool all_first = true;
        auto between = [&]() noexcept {
            for (std::size_t i = 0; i < kParts; ++i) all_first &= first_runs[i].load(std::memory_order_relaxed) == 1;
            return kParts;
        };
        auto second = [&](std::size_t i) noexcept { second_runs[i].fetch_add(1, std::memory_order_relaxed); };
        pool.run_in_two_steps(kParts, first, between, second);
        ASSERT_TRUE(all_first) << "piece " << piece;
        for (std::size_t i = 0; i < kParts; ++i) {
            ASSERT_EQ(first_runs[i].exchange(0), 1) << "piece " << piece << ", first part " << i;
            ASSERT_EQ(second_runs[i].exchange(0), 1) << "piece " << piece << ", second part " << i;
        }
    }
}

}  // namespace
}  // namespace orrery::asmtest
