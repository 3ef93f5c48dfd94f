#pragma once
// The drivers' tile loops. In the one-tile-ahead loop item k + 1 is produced
// on the compute pool while the calling thread consumes item k (writes it,
// reports it); in the three-stage loop the pool only computes, one item at
// a time, while the calling thread reads the items ahead and writes the
// items behind. What comes out is what the plain loop gives: items consumed
// in order on the calling thread, and the failure that loop meets first.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"

namespace quarvel_seismic_runtime::processing {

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
  // Whether the task has ended (take() then does not block).
  bool ready() {
    std::lock_guard lock(mutex_);
    return done_;
  }
  // Waits for the task and forgets its outcome.
  void drop() { wait(); }

 private:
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

// The three-stage loop over N slots (N >= 2): item k lives in slots[k % N]
// from its read to its write. read(k, Slot&) and write(k, Slot&) run on the
// calling thread, compute(k, Slot&) on the pool, one item at a time. While
// an item is computed the calling thread reads the next one, writes the
// items computed before it, in order, and reads further ahead into the
// slots those writes free, so that neither the pool nor the calling thread
// waits on the other for a single slow item. With two slots that is: while
// item k is computed, write k - 1, then read k + 1.
// Order and failure are those of the plain loop "read k, compute k,
// write k": every item before the first failure in that order is written,
// and that failure is thrown; a compute still running when it is met is
// waited for and dropped.
template <typename Slot, std::size_t N, typename Read, typename Compute, typename Write>
void read_compute_write_in_order(std::size_t count, std::array<Slot, N>& slots, Read&& read, Compute&& compute,
                                 Write&& write) {
  static_assert(N >= 2);
  if (count == 0) return;
  // Items [written, read_to) hold slots; [written, computed) are computed;
  // `computing` is item `computed` while in flight.
  std::size_t read_to = 0, computed = 0, written = 0;
  std::optional<detail::ItemInFlight<bool>> computing;
  // The first item the plain loop would not get past, and its failure
  // (read or compute of that item); nothing at or after it is read or
  // computed, and the failure is thrown once every item before it is written.
  std::size_t stop_at = count;
  std::exception_ptr stop_failure;
  auto slot_of = [&](std::size_t k) -> Slot& { return slots[k % N]; };
  auto read_next = [&] {
    const std::size_t k = read_to++;
    try {
      read(k, slot_of(k));
    } catch (...) {
      stop_at = k;
      stop_failure = std::current_exception();
    }
  };
  auto finish_compute = [&] {
    try {
      computing->take();
      ++computed;
    } catch (...) {
      stop_at = computed;
      stop_failure = std::current_exception();
    }
    computing.reset();
  };
  auto can_read = [&] { return read_to < stop_at && read_to - written < N; };

  while (written < count) {
    if (!computing && computed < read_to && computed < stop_at) {
      const std::size_t k = computed;
      computing.emplace([&compute, &slot_of, k] {
        compute(k, slot_of(k));
        return true;
      });
    }
    if (computing && computing->ready()) {
      finish_compute();
    } else if (read_to == computed + (computing ? 1 : 0) && can_read()) {
      // The pool's next item first.
      read_next();
    } else if (written < computed) {
      try {
        write(written, slot_of(written));
      } catch (...) {
        if (computing) computing->drop();
        throw;
      }
      ++written;
    } else if (can_read()) {
      read_next();
    } else if (computing) {
      finish_compute();
    } else {
      // Nothing in flight and nothing left to write before the stop.
      std::rethrow_exception(stop_failure);
    }
  }
}

}  // namespace quarvel_seismic_runtime::processing
