#pragma once
// The process-wide seismic compute pool: one TBB arena, created on first use
// and kept until the process ends, whose worker threads are named
// "quarvel-seismic-compute-{}" (the worker's index, counted from 0).
//
// Work handed to it from outside blocks the caller until done; work started
// from one of its own workers stays on the same arena (no second pool, no
// deadlock). TBB's global arena remains the default pool for other parallel
// loops.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tbb/task_arena.h>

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

// The pool itself; concurrent first calls still build exactly one.
tbb::task_arena& compute_arena();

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
