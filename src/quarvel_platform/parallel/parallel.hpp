#pragma once
// Parallel loops on TBB's work-stealing scheduler, without TBB at start-up:
// TBB lives in our own shared object (libquarvel_parallel.so), loaded on the
// first parallel call, so commands that never run a parallel loop never map
// TBB. Bodies run as under TBB: on the calling thread's arena (the default
// pool, or the compute pool inside its work), and the first exception thrown
// by a body cancels the rest of the loop and is rethrown to the caller.

#include <cstddef>
#include <type_traits>
#include <utility>

#include "quarvel_platform/parallel/backend.hpp"

namespace quarvel_platform::parallel {

// The back end's entry points, loaded once (thread-safe); throws
// std::runtime_error naming the library when it cannot be loaded.
const backend::Api& api();
// The entry points when already loaded, else null (never loads).
const backend::Api* loaded_api();

// A half-open run of indices handed to a loop body.
class Range {
 public:
  Range(std::size_t begin, std::size_t end, std::size_t grain = 1) : begin_(begin), end_(end), grain_(grain) {}
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return end_; }
  std::size_t size() const { return end_ - begin_; }
  bool empty() const { return end_ <= begin_; }
  std::size_t grainsize() const { return grain_; }

 private:
  std::size_t begin_, end_, grain_;
};

// How a loop splits its range: Auto adapts the pieces to the load; Simple
// splits down to the grain.
enum class Partition { Auto, Simple };

namespace detail {
template <typename F>
void call_range(void* f, std::size_t begin, std::size_t end) {
  (*static_cast<F*>(f))(Range(begin, end));
}
template <typename F>
void call(void* f) {
  (*static_cast<F*>(f))();
}
}  // namespace detail

// Calls body(Range) over pieces of `range`.
template <typename F>
void parallel_for(const Range& range, F&& body, Partition partition = Partition::Auto) {
  if (range.empty()) return;
  using Body = std::remove_reference_t<F>;
  api().parallel_for(range.begin(), range.end(), range.grainsize() == 0 ? 1 : range.grainsize(),
                     partition == Partition::Simple, &detail::call_range<Body>,
                     const_cast<void*>(static_cast<const void*>(&body)));
}

// Calls f(i) for every i in [first, last).
template <typename F>
void parallel_for(std::size_t first, std::size_t last, F&& f) {
  if (last <= first) return;
  auto body = [&f](const Range& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) f(i);
  };
  parallel_for(Range(first, last), body);
}

// Runs both, possibly at once; returns when both have ended.
template <typename F, typename G>
void parallel_invoke(F&& first, G&& second) {
  using A = std::remove_reference_t<F>;
  using B = std::remove_reference_t<G>;
  api().parallel_invoke(&detail::call<A>, const_cast<void*>(static_cast<const void*>(&first)), &detail::call<B>,
                        const_cast<void*>(static_cast<const void*>(&second)));
}

// The threads a loop started here may use: the calling thread's arena's
// concurrency, within the process's parallelism limit.
int max_concurrency();

// Runs f so that, while it waits inside, this thread takes no work of loops
// started outside it.
template <typename F>
void isolate(F&& f) {
  using Body = std::remove_reference_t<F>;
  api().isolate(&detail::call<Body>, const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace quarvel_platform::parallel
