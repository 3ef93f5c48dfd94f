#pragma once
// The process-wide seismic compute pool: one TBB arena, created on first use
// and kept until the process ends, whose worker threads are named
// "quarvel-seismic-compute-{}" (the worker's index, counted from 0).
//
// Work handed to it from outside blocks the caller until done; work started
// from one of its own workers stays on the same arena (no second pool, no
// deadlock). TBB's global arena remains the default pool for other parallel
// loops. The arena lives in the parallel back end (see parallel.hpp).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quarvel_platform/parallel/parallel.hpp"

namespace quarvel_platform::pool {

// The worker count for a value of QUARVEL_BENCHMARK_WORKERS (none when the
// variable is unset): the value with Unicode white space trimmed, read as an
// unsigned decimal with an optional leading '+', when that succeeds and is
// above 0; otherwise `available` (itself at least 1).
std::size_t worker_count_from(std::optional<std::string_view> env_value, std::size_t available);

// Hardware threads available to this process (its CPU affinity), at least 1.
std::size_t available_parallelism();

// The worker count of the pool: the environment is read once, when the pool
// is built.
std::size_t compute_worker_count();

// The pool's arena.
class ComputeArena {
 public:
  // Runs f on the pool, blocking until it returns, and returns its result.
  template <typename F>
  decltype(auto) execute(F&& f) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      execute_thunk(&parallel::detail::call<std::remove_reference_t<F>>,
                    const_cast<void*>(static_cast<const void*>(&f)));
    } else {
      std::optional<R> result;
      auto run = [&] { result.emplace(f()); };
      execute_thunk(&parallel::detail::call<decltype(run)>, &run);
      return R(std::move(*result));
    }
  }
  // Hands f (copied or moved) to a pool worker and returns at once.
  template <typename F>
  void enqueue(F&& f) {
    using Task = std::decay_t<F>;
    auto task = std::make_unique<Task>(std::forward<F>(f));
    enqueue_thunk(&run_and_delete<Task>, task.get());
    task.release();
  }
  int max_concurrency() const;

 private:
  template <typename Task>
  static void run_and_delete(void* p) {
    std::unique_ptr<Task> task(static_cast<Task*>(p));
    (*task)();
  }
  void execute_thunk(parallel::backend::Thunk body, void* context);
  void enqueue_thunk(parallel::backend::Thunk body, void* context);
};

// The pool itself; concurrent first calls still build exactly one.
ComputeArena& compute_arena();

// Runs `f` on the pool and returns its result.
template <typename F>
decltype(auto) run_on_compute_pool(F&& f) {
  return compute_arena().execute(std::forward<F>(f));
}

// The full name of the calling thread when it is a pool worker inside the
// pool, else empty. (The system's thread name holds 15 bytes at most, so it
// shows a shortened form.)
std::string compute_worker_name();

}  // namespace quarvel_platform::pool
