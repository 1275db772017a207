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
// a new number; a thread that sees a new number joins by writing that
// number into its own slot, then reads `state` again and takes parts only
// if it still holds that very number, open. The caller closes the piece
// once every part is taken and waits until no slot holds its number. Slots
// and `state` are sequentially consistent, so a thread either joins before
// the caller closes (and the caller waits for it) or sees the piece closed
// or replaced, and never takes parts of one piece under another's number.
// What the threads write goes to lines of its own (a slot, a claim), since
// threads writing one line each write it in turn. The mutex and condition
// variables serve only the threads that sleep, and a caller that waits
// long.
struct WorkerPool::Crew {
    std::mutex busy;  // held by the caller whose work the crew is doing
    std::mutex lock;
    std::condition_variable wake, idle;
    // Written by the caller as it publishes a piece, read by every thread.
    // The current piece's number times two, plus one while threads may
    // still join it.
    alignas(64) std::atomic<std::uint64_t> state{0};
    std::atomic<bool> leaving{false};          // the threads are to end
    std::atomic<Call> call{nullptr};
    std::atomic<void*> context{nullptr};
    std::atomic<std::size_t> parts{0};
    std::atomic<std::size_t> team{1};  // the caller and the threads started
    std::atomic<bool> two_steps{false};  // the piece has a second step (run_in_two_steps)
    // Its second step: written by the caller between the steps, then opened
    // by writing the piece's number into `second_open`.
    alignas(64) std::atomic<std::uint64_t> second_open{0};
    std::atomic<Call> second_call{nullptr};
    std::atomic<void*> second_context{nullptr};
    std::atomic<std::size_t> second_parts{0};
    alignas(64) std::atomic<std::size_t> sleepers{0};  // threads asleep on `wake`
    std::atomic<bool> caller_asleep{false};            // the caller sleeps on `idle`
    alignas(64) std::atomic<std::size_t> next{0};  // beyond kClaims parts: the next part nobody took yet
    // The number of the piece a thread runs parts of, 0 when none; thread
    // `self` has slot self - 1.
    struct alignas(64) Slot {
        std::atomic<std::uint64_t> piece{0};
    };
    std::array<Slot, kMaxThreads> slots{};
    // Part i of the current piece is taken by whoever sets claims[i] to its
    // number (in `second` for the second step). Each thread first takes the
    // parts it took last time (its index, then every team-th after it), so
    // that a program assembled again finds each part's memory in the cache
    // of the processor that wrote it last; then whatever is left. In the
    // first of two steps, `done` gets the number once the part has run.
    static constexpr std::size_t kClaims = 256;
    struct alignas(64) Claim {
        std::atomic<std::uint64_t> piece{0};
        std::atomic<std::uint64_t> second{0};
        std::atomic<std::uint64_t> done{0};
    };
    std::array<Claim, kClaims> claims{};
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
    std::uint64_t publish(std::size_t count, Call f, void* c, bool in_two_steps) {
        call = f;
        context = c;
        parts = count;
        team = threads.size() + 1;
        next = 0;
        two_steps = in_two_steps;
        std::uint64_t piece = (state.load() >> 1) + 1;
        state = piece << 1 | 1;
        wake_sleepers();
        return piece;
    }

    void wake_sleepers() {
        if (sleepers.load() > 0) {
            { std::lock_guard<std::mutex> held(lock); }  // a thread between its check and its sleep has slept
            wake.notify_all();
        }
    }

    // Called with `busy` held, every part of the first step taken: returns
    // once they have all run, calling each_done(i) for each in order as
    // soon as part i has.
    void wait_for_first_step(std::uint64_t piece, Call each_done, void* each_context) {
        std::size_t n = parts;
        auto until = std::chrono::steady_clock::now() + kWaitAwake;
        for (std::size_t i = 0; i < n; ++i) {
            while (claims[i].done.load(std::memory_order_acquire) != piece) {
                pause();
                // A part this long: its thread may have lost its processor.
                if (std::chrono::steady_clock::now() > until) std::this_thread::yield();
            }
            each_done(each_context, i);
        }
    }

    // Called with `busy` held: opens the second step with `count` parts.
    void open_second_step(std::uint64_t piece, std::size_t count, Call f, void* c) {
        second_call = f;
        second_context = c;
        second_parts = count;
        second_open = piece;
        wake_sleepers();
    }

    // Returns once ready() holds: awake a little while, as pieces and
    // steps often follow each other closely, then asleep on `wake`, which
    // publishing a piece or opening a second step signals.
    template <class Ready>
    void await(Ready ready) {
        auto until = std::chrono::steady_clock::now() + kStayAwake;
        while (true) {
            for (int i = 0; i < 64; ++i) {
                if (ready()) return;
                pause();
            }
            if (std::chrono::steady_clock::now() > until) break;
        }
        std::unique_lock<std::mutex> held(lock);
        ++sleepers;
        wake.wait(held, ready);
        --sleepers;
    }

    // A thread done with the first step waits for the second to open (the
    // caller runs what comes between).
    void wait_for_second_step(std::uint64_t piece) {
        await([&] { return second_open.load() == piece; });
    }

    // Takes parts of the current piece (number `piece`) while there
    // are any; `self` is 0 for the caller, 1 and up for the threads. In a
    // piece of two steps, the first step's parts, then (once the caller
    // opens it) the second's; the caller takes those itself.
    void take_parts(std::uint64_t piece, std::size_t self) {
        if (!two_steps) return take_step(piece, self, call, context, parts, &Claim::piece, false);
        take_step(piece, self, call, context, parts, &Claim::piece, true);
        if (self == 0) return;
        wait_for_second_step(piece);
        take_step(piece, self, second_call, second_context, second_parts, &Claim::second, false);
    }

    // Takes parts of one step, claiming part i in claims[i].*stamp; marks
    // each done once it has run when `mark_done`.
    void take_step(std::uint64_t piece, std::size_t self, Call f, void* c, std::size_t n,
                   std::atomic<std::uint64_t> Claim::*stamp, bool mark_done) {
        if (n > kClaims) {  // never in two steps
            for (std::size_t i; (i = next.fetch_add(1)) < n;) f(c, i);
            return;
        }
        auto claim = [&](std::size_t i) {
            std::atomic<std::uint64_t>& c = claims[i].*stamp;
            return c.load(std::memory_order_relaxed) != piece && c.exchange(piece) != piece;
        };
        auto run = [&](std::size_t i) {
            f(c, i);
            if (mark_done) claims[i].done.store(piece, std::memory_order_release);
        };
        std::size_t stride = team.load();
        for (std::size_t i = self; i < n; i += stride)
            if (claim(i)) run(i);
        for (std::size_t k = 0; k < n; ++k)
            if (std::size_t i = (self + k) % n; claim(i)) run(i);
    }

    // Called once every part is taken: closes the piece and returns when no
    // thread runs a part of it any more.
    void close() {
        std::uint64_t now = state.load();
        state = now & ~std::uint64_t{1};
        const std::uint64_t piece = now >> 1;
        const std::size_t count = threads.size();
        auto running = [&] {
            for (std::size_t t = 0; t < count; ++t)
                if (slots[t].piece.load() == piece) return true;
            return false;
        };
        auto until = std::chrono::steady_clock::now() + kWaitAwake;
        while (running()) {
            for (int i = 0; i < 16; ++i) pause();
            if (std::chrono::steady_clock::now() > until) {
                std::unique_lock<std::mutex> held(lock);
                caller_asleep = true;
                idle.wait(held, [&] { return !running(); });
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
            std::atomic<std::uint64_t>& slot = slots[self - 1].piece;
            slot = seen;
            if (state.load() == now) take_parts(seen, self);
            slot = 0;
            if (caller_asleep.load()) {
                { std::lock_guard<std::mutex> held(lock); }  // the caller is asleep, not between check and sleep
                idle.notify_one();
            }
        }
    }

    // `state` once it holds a piece numbered other than `seen` (or the
    // threads are to end).
    std::uint64_t wait_for_work(std::uint64_t seen) {
        await([&] { return leaving.load() || (state.load() >> 1) != seen; });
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

// The crew, held for this caller with its threads started; not held while
// another caller's work is in progress.
std::unique_lock<std::mutex> WorkerPool::hold_crew() {
    std::call_once(made_, [&] { crew_ = new Crew; });
    std::unique_lock<std::mutex> busy(crew_->busy, std::try_to_lock);
    if (busy) crew_->start(threads_ - 1);
    return busy;
}

void WorkerPool::run_parts(std::size_t parts, Call call, void* context) {
    auto alone = [&] {
        for (std::size_t i = 0; i < parts; ++i) call(context, i);
    };
    if (parts <= 1 || threads_ <= 1) return alone();
    auto busy = hold_crew();
    if (!busy) return alone();  // another caller's work in progress
    std::uint64_t piece = crew_->publish(parts, call, context, false);
    crew_->take_parts(piece, 0);
    crew_->close();
}

void WorkerPool::run_steps(std::size_t parts, Call first, void* first_context, Call each_done, void* each_context,
                           Between between, void* between_context, Call second, void* second_context) {
    auto apart = [&] {  // each step a piece of its own, or run alone
        run_parts(parts, first, first_context);
        for (std::size_t i = 0; i < parts; ++i) each_done(each_context, i);
        run_parts(between(between_context), second, second_context);
    };
    if (parts <= 1 || threads_ <= 1 || parts > Crew::kClaims) return apart();
    auto busy = hold_crew();
    if (!busy) return apart();
    std::uint64_t piece = crew_->publish(parts, first, first_context, true);
    crew_->take_parts(piece, 0);
    crew_->wait_for_first_step(piece, each_done, each_context);
    std::size_t count = std::min(between(between_context), parts);
    crew_->open_second_step(piece, count, second, second_context);
    crew_->take_step(piece, 0, second, second_context, count, &Crew::Claim::second, false);
    crew_->close();
}

}  // namespace orrery::asmcore
