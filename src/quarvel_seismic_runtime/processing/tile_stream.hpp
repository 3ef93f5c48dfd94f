#pragma once
// The drivers' one-tile-ahead loop: item k + 1 is produced on the compute
// pool while the calling thread consumes item k (writes it, reports it).
// What comes out is what the plain loop "produce k, consume k" gives: the
// items are consumed in order on the calling thread, and a failure is the
// one that loop meets first (a failed consume of k wins over a failed
// produce of k + 1, which is waited for and dropped).

#include <cstddef>
#include <exception>
#include <optional>
#include <utility>

#include <tbb/task_group.h>

#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"

namespace quarvel_seismic_runtime::compute {

namespace detail {

// One item produced by a pool task; the task keeps its failure instead of
// throwing, so nothing depends on when it ran.
template <typename Out>
class ItemInFlight {
 public:
  template <typename F>
  explicit ItemInFlight(F work) {
    compute_pool().execute([&] {
      group_.run([this, work = std::move(work)] {
        try {
          result_.emplace(work());
        } catch (...) {
          error_ = std::current_exception();
        }
      });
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
    if (waited_) return;
    waited_ = true;
    compute_pool().execute([&] { group_.wait(); });
  }

  tbb::task_group group_;
  std::optional<Out> result_;
  std::exception_ptr error_;
  bool waited_ = false;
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

}  // namespace quarvel_seismic_runtime::compute
