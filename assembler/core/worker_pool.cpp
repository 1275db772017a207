#include "assembler/core/worker_pool.hpp"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#include <pthread.h>

namespace orrery::asmcore {
namespace {

// Eight threads: beyond four, a long program's parts also fit each
// processor's own cache, which is worth as much again as the threads.
constexpr std::size_t kDefaultThreads = 8;
constexpr std::size_t kMaxThreads = 64;
// How long a thread stays awake after its part, waiting for more work.
constexpr std::chrono::microseconds kStayAwake{2000};
// How long the caller, its own parts done, waits awake for the threads to
// finish theirs: a part rarely takes longer, and waking from a sleep can
// cost more than a short program's whole assembly.
constexpr std::chrono::microseconds kWaitAwake{2000};

std::size_t configured_threads() {
    if (const char* text = std::getenv("ORRERY_ASM_THREADS")) {
        char* end = nullptr;
        unsigned long n = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1) return std::min<std::size_t>(n, kMaxThreads);
    }
    std::size_t cpus = 1;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cpus = static_cast<std::size_t>(CPU_COUNT(&set));
    else
        cpus = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(cpus, 1, kDefaultThreads);
}

}  // namespace

// The threads and what they share. Never destroyed: at exit the threads
// are still waiting on it.
//
// A piece of work is handed over without a lock, as threads that spin
// would otherwise queue on it. `state` holds the piece's number and whether
// it is open, in one word: the caller writes the piece, then opens it with
// a new number; a thread that sees a new number joins by counting up
// `active`, then reads `state` again and takes parts only if it still
// holds that very number, open. The caller closes the piece once every
// part is taken and waits for `active` to fall to zero. Both counters are
// sequentially consistent, so a thread either joins before the caller
// closes (and the caller waits for it) or sees the piece closed or
// replaced, and never takes parts of one piece under another's number.
// The mutex and condition variables serve only the threads that sleep, and
// a caller that waits long.
struct WorkerPool::Crew {
    std::mutex busy;  // held by the caller whose work the crew is doing
    std::mutex lock;
    std::condition_variable wake, idle;
    // The current piece's number times two, plus one while threads may
    // still join it.
    std::atomic<std::uint64_t> state{0};
    std::atomic<bool> leaving{false};          // the threads are to end
    std::atomic<std::size_t> active{0};        // threads that joined it and are not done
    std::atomic<std::size_t> sleepers{0};      // threads asleep on `wake`
    std::atomic<bool> caller_asleep{false};    // the caller sleeps on `idle`
    std::atomic<Call> call{nullptr};
    std::atomic<void*> context{nullptr};
    std::atomic<std::size_t> parts{0};
    std::atomic<std::size_t> team{1};  // the caller and the threads started
    // Part i of the current piece is taken by whoever sets claims[i] to its
    // number. Each thread first takes the parts it took last time (its
    // index, then every team-th after it), so that a program assembled
    // again finds each part's memory in the cache of the processor that
    // wrote it last; then whatever is left.
    static constexpr std::size_t kClaims = 256;
    std::array<std::atomic<std::uint64_t>, kClaims> claims{};
    std::atomic<std::size_t> next{0};  // beyond kClaims parts: the next part nobody took yet
    std::vector<std::thread> threads;  // changed only by a holder of `busy`

    // Called with `busy` held.
    void start(std::size_t count) {
        while (threads.size() < count) {
            try {
                // Started before the piece is published: it looks for the next one.
                threads.emplace_back([this, seen = state.load() >> 1, self = threads.size() + 1] { serve(seen, self); });
            } catch (const std::system_error&) {
                return;  // fewer threads: the caller takes what they leave
            }
        }
    }

    // Called with `busy` held: every thread ends and is joined.
    void stop() {
        {
            std::lock_guard<std::mutex> held(lock);
            leaving = true;
        }
        wake.notify_all();
        for (std::thread& t : threads) t.join();
        threads.clear();
        leaving = false;
    }

    // Called with `busy` held.
    std::uint64_t publish(std::size_t count, Call f, void* c) {
        call = f;
        context = c;
        parts = count;
        team = threads.size() + 1;
        next = 0;
        std::uint64_t piece = (state.load() >> 1) + 1;
        state = piece << 1 | 1;
        if (sleepers.load() > 0) {
            { std::lock_guard<std::mutex> held(lock); }  // a thread between its check and its sleep has slept
            wake.notify_all();
        }
        return piece;
    }

    // Takes parts of the current piece (number `piece`) while there
    // are any; `self` is 0 for the caller, 1 and up for the threads.
    void take_parts(std::uint64_t piece, std::size_t self) {
        Call f = call;
        void* c = context;
        std::size_t n = parts;
        if (n > kClaims) {
            for (std::size_t i; (i = next.fetch_add(1)) < n;) f(c, i);
            return;
        }
        auto claim = [&](std::size_t i) {
            return claims[i].load(std::memory_order_relaxed) != piece && claims[i].exchange(piece) != piece;
        };
        std::size_t stride = team.load();
        for (std::size_t i = self; i < n; i += stride)
            if (claim(i)) f(c, i);
        for (std::size_t k = 0; k < n; ++k)
            if (std::size_t i = (self + k) % n; claim(i)) f(c, i);
    }

    // Called once every part is taken: closes the piece and returns when no
    // thread runs a part of it any more.
    void close() {
        state = state.load() & ~std::uint64_t{1};
        auto until = std::chrono::steady_clock::now() + kWaitAwake;
        while (active.load() != 0) {
            for (int i = 0; i < 16; ++i) pause();
            if (std::chrono::steady_clock::now() > until) {
                std::unique_lock<std::mutex> held(lock);
                caller_asleep = true;
                idle.wait(held, [&] { return active.load() == 0; });
                caller_asleep = false;
                return;
            }
        }
    }

    void serve(std::uint64_t seen, std::size_t self) {
        while (true) {
            std::uint64_t now = wait_for_work(seen);
            if (leaving) return;
            seen = now >> 1;
            if (!(now & 1)) continue;  // closed already
            ++active;
            if (state.load() == now) take_parts(seen, self);
            if (--active == 0 && caller_asleep.load()) {
                { std::lock_guard<std::mutex> held(lock); }  // the caller is asleep, not between check and sleep
                idle.notify_one();
            }
        }
    }

    // `state` once it holds a piece numbered other than `seen` (or the
    // threads are to end). Programs are often assembled one after the
    // other: a thread stays awake a little while for the next before
    // sleeping.
    std::uint64_t wait_for_work(std::uint64_t seen) {
        auto until = std::chrono::steady_clock::now() + kStayAwake;
        while (true) {
            for (int i = 0; i < 64; ++i) {
                std::uint64_t now = state.load(std::memory_order_relaxed);
                if ((now >> 1) != seen || leaving.load(std::memory_order_relaxed)) return state.load();
                pause();
            }
            if (std::chrono::steady_clock::now() > until) break;
        }
        std::unique_lock<std::mutex> held(lock);
        ++sleepers;
        wake.wait(held, [&] { return leaving.load() || (state.load() >> 1) != seen; });
        --sleepers;
        return state.load();
    }

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
};

namespace {

std::mutex pool_guard;
WorkerPool* pool = nullptr;

}  // namespace

// Before fork() the threads end, so the parent forks with no thread of
// ours (the interpreter warns about forking a process with threads); they
// start again with the next piece of work. The child starts a pool of its
// own (the parent's, copied, is left alone).
void WorkerPool::before_fork() {
    std::lock_guard<std::mutex> held(pool_guard);
    if (!pool || !pool->crew_) return;
    Crew& crew = *pool->crew_;
    std::lock_guard<std::mutex> no_work(crew.busy);
    crew.stop();
}

void WorkerPool::in_forked_child() { pool = nullptr; }

WorkerPool& WorkerPool::shared() {
    std::lock_guard<std::mutex> held(pool_guard);
    if (!pool) {
        static const bool registered =
            pthread_atfork(&WorkerPool::before_fork, nullptr, &WorkerPool::in_forked_child) == 0;
        (void)registered;
        pool = new WorkerPool(configured_threads());
    }
    return *pool;
}

void WorkerPool::run_parts(std::size_t parts, Call call, void* context) {
    auto alone = [&] {
        for (std::size_t i = 0; i < parts; ++i) call(context, i);
    };
    if (parts <= 1 || threads_ <= 1) return alone();
    std::call_once(made_, [&] { crew_ = new Crew; });
    // Another caller's work in progress: this one runs alone.
    if (!crew_->busy.try_lock()) return alone();
    std::lock_guard<std::mutex> busy(crew_->busy, std::adopt_lock);
    crew_->start(threads_ - 1);
    std::uint64_t piece = crew_->publish(parts, call, context);
    crew_->take_parts(piece, 0);
    crew_->close();
}

}  // namespace orrery::asmcore
