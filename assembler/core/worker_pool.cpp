#include "assembler/core/worker_pool.hpp"

#include <sched.h>

#include <algorithm>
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

// Four threads give most of what reading in parts can gain; more would mostly
// add threads that wait.
constexpr std::size_t kDefaultThreads = 4;
constexpr std::size_t kMaxThreads = 64;
// How long a thread stays awake after its part, waiting for more work.
constexpr std::chrono::microseconds kStayAwake{5000};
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
struct WorkerPool::Crew {
    std::mutex busy;  // held by the caller whose work the crew is doing
    std::mutex lock;
    std::condition_variable wake, idle;
    std::atomic<std::uint64_t> generation{0};  // one more for every piece of work
    std::atomic<bool> leaving{false};          // the threads are to end
    bool open = false;                         // threads may still join the current piece
    std::atomic<std::size_t> active{0};        // threads that joined it and are not done (changed under `lock`)
    Call call = nullptr;
    void* context = nullptr;
    std::size_t parts = 0;
    std::atomic<std::size_t> next{0};  // the next part nobody took yet
    std::vector<std::thread> threads;  // changed only by a holder of `busy`

    // Called with `busy` held.
    void start(std::size_t count) {
        while (threads.size() < count) {
            try {
                threads.emplace_back([this] { serve(); });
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

    void serve() {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> held(lock);
        auto work = [&] { return leaving || (open && generation.load() != seen); };
        while (true) {
            if (!work()) {
                // Programs are often assembled one after the other: stay
                // awake a little while for the next before sleeping.
                held.unlock();
                spin_while_unchanged(seen);
                held.lock();
                wake.wait(held, work);
            }
            if (leaving) return;
            seen = generation.load();
            ++active;
            Call f = call;
            void* c = context;
            std::size_t n = parts;
            held.unlock();
            for (std::size_t i; (i = next.fetch_add(1)) < n;) f(c, i);
            held.lock();
            if (--active == 0) idle.notify_one();
        }
    }

    // Called by the caller once `open` is false: returns when no thread
    // runs a part of its work any more.
    void wait_until_idle() {
        auto until = std::chrono::steady_clock::now() + kWaitAwake;
        while (active.load(std::memory_order_acquire) != 0) {
            for (int i = 0; i < 16; ++i) pause();
            if (std::chrono::steady_clock::now() > until) {
                std::unique_lock<std::mutex> held(lock);
                idle.wait(held, [&] { return active.load() == 0; });
                return;
            }
        }
    }

    void spin_while_unchanged(std::uint64_t seen) const {
        auto until = std::chrono::steady_clock::now() + kStayAwake;
        while (generation.load(std::memory_order_relaxed) == seen && !leaving.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 64; ++i) pause();
            if (std::chrono::steady_clock::now() > until) return;
        }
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
    {
        std::lock_guard<std::mutex> held(crew_->lock);
        crew_->call = call;
        crew_->context = context;
        crew_->parts = parts;
        crew_->next.store(0);
        crew_->open = true;
        ++crew_->generation;
    }
    crew_->wake.notify_all();
    for (std::size_t i; (i = crew_->next.fetch_add(1)) < parts;) call(context, i);
    // Every part is taken; wait for the threads still running theirs.
    {
        std::lock_guard<std::mutex> held(crew_->lock);
        crew_->open = false;
    }
    crew_->wait_until_idle();
}

}  // namespace orrery::asmcore
