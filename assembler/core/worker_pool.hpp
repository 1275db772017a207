// A few threads kept waiting to take parts of one large piece of work: the
// lines of a long program read in parallel. The parts are plain C++ over
// memory the caller owns; none of them touches the interpreter, so the
// caller keeps whatever lock it holds while they run.
//
// The threads start with the first piece of work that wants them, stay
// awake a few milliseconds after each piece for the next, then sleep. The
// number of threads that share a piece, the caller included, is
// min(8, the processors this process may run on) unless ORRERY_ASM_THREADS
// gives it (1: everything on the caller). The threads end before the
// process forks and start again when next wanted.
#pragma once

#include <cstddef>
#include <mutex>
#include <type_traits>

namespace orrery::asmcore {

class WorkerPool {
public:
    // The process's pool.
    static WorkerPool& shared();

    // How many parts can run at once, the caller's included.
    std::size_t threads() const { return threads_; }

    // Calls part(i) for every i < parts and returns once all have run. The
    // caller runs parts too, so the work is done even when no thread is
    // free (another caller holds the pool, or the threads could not start).
    // `part` must not throw.
    template <class Part>
    void run(std::size_t parts, Part& part) {
        static_assert(std::is_nothrow_invocable_v<Part&, std::size_t>, "a part must not throw");
        run_parts(parts, [](void* context, std::size_t i) noexcept { (*static_cast<Part*>(context))(i); }, &part);
    }

    // Calls first(i) for every i < parts, then on the caller between(),
    // which returns how many parts the second step has (at most `parts`),
    // then second(i) for each of those, and returns once all have run.
    // The threads wait for the second step rather than leave and join
    // again. None of them may throw.
    template <class First, class Between, class Second>
    void run_in_two_steps(std::size_t parts, First& first, Between& between, Second& second) {
        auto nothing = [](std::size_t) noexcept {};
        run_in_two_steps(parts, first, nothing, between, second);
    }

    // The same, and on the caller each_done(i) for every i < parts in
    // order, each once first(i) has run and before between(): the caller
    // takes the first step's outcome as it comes in while it waits for the
    // rest.
    template <class First, class EachDone, class Between, class Second>
    void run_in_two_steps(std::size_t parts, First& first, EachDone& each_done, Between& between, Second& second) {
        static_assert(std::is_nothrow_invocable_v<First&, std::size_t>, "a part must not throw");
        static_assert(std::is_nothrow_invocable_v<EachDone&, std::size_t>, "each_done must not throw");
        static_assert(std::is_nothrow_invocable_r_v<std::size_t, Between&>, "between must not throw");
        static_assert(std::is_nothrow_invocable_v<Second&, std::size_t>, "a part must not throw");
        run_steps(
            parts, [](void* context, std::size_t i) noexcept { (*static_cast<First*>(context))(i); }, &first,
            [](void* context, std::size_t i) noexcept { (*static_cast<EachDone*>(context))(i); }, &each_done,
            [](void* context) noexcept { return (*static_cast<Between*>(context))(); }, &between,
            [](void* context, std::size_t i) noexcept { (*static_cast<Second*>(context))(i); }, &second);
    }

    using Call = void (*)(void*, std::size_t) noexcept;
    using Between = std::size_t (*)(void*) noexcept;

private:
    explicit WorkerPool(std::size_t threads) : threads_(threads) {}
    std::unique_lock<std::mutex> hold_crew();
    void run_parts(std::size_t parts, Call call, void* context);
    void run_steps(std::size_t parts, Call first, void* first_context, Call each_done, void* each_context,
                   Between between, void* between_context, Call second, void* second_context);
    static void before_fork();
    static void in_forked_child();
    struct Crew;
    std::size_t threads_;
    std::once_flag made_;
    Crew* crew_ = nullptr;  // made on first use, never destroyed
};

}  // namespace orrery::asmcore
