#pragma once
// The drivers' tile loops. In the one-tile-ahead loop item k + 1 is produced
// on the compute pool while the calling thread consumes item k (writes it,
// reports it); in the three-stage loop the pool only computes item k while
// the calling thread writes item k - 1 and reads item k + 1. What comes out
// is what the plain loop gives: items consumed in order on the calling
// thread, and the failure that loop meets first.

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

// The three-stage loop over two slots: item k lives in slots[k % 2] from
// its read to its write. read(k, Slot&) and write(k, Slot&) run on the
// calling thread, compute(k, Slot&) on the pool; while item k is computed
// the calling thread writes item k - 1 and then reads item k + 1 into the
// slot that write has freed. Order and failure are those of the plain loop
// "read k, compute k, write k": a failed write of k - 1 wins over the
// compute of k (waited for and dropped), which wins over a failed read of
// k + 1, thrown only once item k is written.
template <typename Slot, typename Read, typename Compute, typename Write>
void read_compute_write_in_order(std::size_t count, std::array<Slot, 2>& slots, Read&& read, Compute&& compute,
                                 Write&& write) {
  if (count == 0) return;
  read(std::size_t{0}, slots[0]);
  for (std::size_t k = 0; k < count; ++k) {
    Slot& current = slots[k % 2];
    Slot& other = slots[(k + 1) % 2];
    std::exception_ptr read_failure;
    {
      detail::ItemInFlight<bool> computing([&compute, &current, k] {
        compute(k, current);
        return true;
      });
      if (k > 0) write(k - 1, other);
      if (k + 1 < count) {
        try {
          read(k + 1, other);
        } catch (...) {
          read_failure = std::current_exception();
        }
      }
      computing.take();
    }
    if (read_failure) {
      write(k, current);
      std::rethrow_exception(read_failure);
    }
  }
  write(count - 1, slots[(count - 1) % 2]);
}

}  // namespace quarvel_seismic_runtime::processing
