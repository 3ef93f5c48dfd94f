#pragma once
// The table of entry points the parallel back end (our TBB shared object)
// hands to the program. Plain function pointers and context pointers, so the
// program's side needs no TBB header; exceptions thrown by a body pass
// through the back end to the caller, as TBB's own loops pass them.

#include <cstddef>

namespace quarvel_platform::parallel::backend {

inline constexpr unsigned kVersion = 1;

using RangeBody = void (*)(void* context, std::size_t begin, std::size_t end);
using Thunk = void (*)(void* context);

struct Api {
  unsigned version;
  // Splits [begin, end) into ranges of at least `grain` (auto partitioner,
  // or the simple one that splits down to the grain) on the current arena.
  void (*parallel_for)(std::size_t begin, std::size_t end, std::size_t grain, bool simple, RangeBody body,
                       void* context);
  void (*parallel_invoke)(Thunk first, void* first_context, Thunk second, void* second_context);
  int (*max_concurrency)();  // of the calling thread's arena
  void (*isolate)(Thunk body, void* context);
  // The compute pool: built once with this many workers, before any use.
  void (*pool_init)(std::size_t workers);
  int (*pool_max_concurrency)();
  void (*pool_execute)(Thunk body, void* context);
  // Runs `body(context)` on a pool worker later; the body owns the context.
  void (*pool_enqueue)(Thunk body, void* context);
  // The calling worker's full name inside the pool, else "".
  const char* (*worker_name)();
};

}  // namespace quarvel_platform::parallel::backend

// The one symbol the back end exports.
extern "C" const quarvel_platform::parallel::backend::Api* quarvel_parallel_backend();
