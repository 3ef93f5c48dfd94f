#pragma once
// The drivers' one-tile-ahead loop: item k + 1 is produced on the compute
// pool while the calling thread consumes item k (writes it, reports it).
// What comes out is what the plain loop "produce k, consume k" gives: the
// items are consumed in order on the calling thread, and a failure is the
// one that loop meets first (a failed consume of k wins over a failed
// produce of k + 1, which is waited for and dropped).

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"

namespace quarvel_seismic_runtime::compute {

namespace detail {

// One item produced by a task enqueued on the pool. The calling thread never
// enters the pool to wait for it (the pool reserves no slot for callers, so
// such an entry may be handed to a worker): it blocks on a condition until
// the task has ended. The task keeps its failure instead of throwing.
template <typename Out>
class ItemInFlight {
 public:
  template <typename F>
  explicit ItemInFlight(F work) {
    compute_pool().enqueue([this, work = std::move(work)] {
      std::optional<Out> result;
      std::exception_ptr error;
      try {
        result.emplace(work());
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      result_ = std::move(result);
      error_ = error;
      done_ = true;
      // Notified under the lock: the waiter may destroy this object as soon
      // as it sees done_.
      ended_.notify_all();
    });
  }
  ItemInFlight(const ItemInFlight&) = delete;
  ItemInFlight& operator=(const ItemInFlight&) = delete;
  ~ItemInFlight() { wait(); }

  Out take() {
    wait();
    if (error_) std::rethrow_exception(error_);
    return std::move(*result_);
  }

  // take(), calling idle() first for as long as the task runs and idle()
  // returns true.
  template <typename Idle>
  Out take(Idle&& idle) {
    while (!done() && idle()) {
    }
    return take();
  }

 private:
  bool done() {
    std::lock_guard lock(mutex_);
    return done_;
  }

  void wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return done_; });
  }

  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<Out> result_;
  std::exception_ptr error_;
  bool done_ = false;
};

}  // namespace detail

// produce(k) -> Out runs on the pool (the first one on the calling thread);
// consume(k, Out&) on the calling thread.
template <typename Produce, typename Consume>
void produce_and_consume_in_order(std::size_t count, Produce&& produce, Consume&& consume) {
  using Out = decltype(produce(std::size_t{0}));
  if (count == 0) return;
  Out current = produce(std::size_t{0});
  for (std::size_t k = 0; k < count; ++k) {
    std::optional<detail::ItemInFlight<Out>> next;
    if (k + 1 < count) next.emplace([&produce, k] { return produce(k + 1); });
    consume(k, current);
    if (next) current = next->take();
  }
}

// The same loop with the calling thread's waits put to use. prepare(k) runs
// on the calling thread just before item k goes to the pool and gives what
// produce(k, In&&) starts from; while the calling thread waits for item
// k + 1 it calls idle(k + 2) for as long as that item runs and idle returns
// true. idle must not throw: what it cannot do is left to produce, which
// meets any failure where the plain loop does. Items, order and failure are
// those of produce_and_consume_in_order.
template <typename Prepare, typename Produce, typename Consume, typename Idle>
void prepare_produce_and_consume_in_order(std::size_t count, Prepare&& prepare, Produce&& produce,
                                          Consume&& consume, Idle&& idle) {
  using In = decltype(prepare(std::size_t{0}));
  using Out = decltype(produce(std::size_t{0}, std::declval<In>()));
  if (count == 0) return;
  Out current = produce(std::size_t{0}, prepare(std::size_t{0}));
  for (std::size_t k = 0; k < count; ++k) {
    // Declared before the item, so that it outlives the task using it.
    std::optional<In> in;
    std::optional<detail::ItemInFlight<Out>> next;
    if (k + 1 < count) {
      in.emplace(prepare(k + 1));
      next.emplace([&produce, &in, k] { return produce(k + 1, std::move(*in)); });
    }
    consume(k, current);
    if (next) current = next->take([&] { return idle(k + 2); });
  }
}

}  // namespace quarvel_seismic_runtime::compute
