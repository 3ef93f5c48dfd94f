#include "quarvel_platform/pool/compute_pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <tbb/global_control.h>
#include <tbb/task_scheduler_observer.h>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::pool {

namespace {

thread_local std::string t_worker_name;
thread_local std::size_t t_worker_index = 0;

// Names each worker thread as it enters the arena: the lowest index not held
// by another worker inside it, so the names run from 0 to the worker count
// minus 1 (TBB's own slot numbers need not).
class NamingObserver final : public tbb::task_scheduler_observer {
 public:
  NamingObserver(tbb::task_arena& arena, std::size_t workers)
      : tbb::task_scheduler_observer(arena), used_(workers, false) {
    observe(true);
  }
  ~NamingObserver() override { observe(false); }

  void on_scheduler_entry(bool is_worker) override {
    if (!is_worker) return;
    std::size_t index;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      index = 0;
      while (index < used_.size() && used_[index]) ++index;
      if (index == used_.size()) used_.push_back(false);
      used_[index] = true;
    }
    t_worker_index = index;
    t_worker_name = fmt::format("quarvel-seismic-compute-{}", index);
    std::string shown = t_worker_name.substr(0, 15);
    pthread_setname_np(pthread_self(), shown.c_str());
  }

  void on_scheduler_exit(bool is_worker) override {
    if (!is_worker || t_worker_name.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    used_[t_worker_index] = false;
    t_worker_name.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<bool> used_;
};

struct Pool {
  std::size_t workers;
  // Lets the arena have `workers` threads even above the machine's count.
  std::unique_ptr<tbb::global_control> limit;
  std::unique_ptr<tbb::task_arena> arena;
  std::unique_ptr<NamingObserver> observer;
};

Pool& pool() {
  // Built once and never destroyed: workers may still be running at exit.
  static Pool* p = [] {
    auto* made = new Pool;
    const char* env = std::getenv("QUARVEL_BENCHMARK_WORKERS");
    made->workers = worker_count_from(
        env ? std::optional<std::string_view>(env) : std::nullopt, available_parallelism());
    std::size_t current = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    if (made->workers + 1 > current)
      made->limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                          made->workers + 1);
    int concurrency = made->workers > static_cast<std::size_t>(std::numeric_limits<int>::max())
                          ? std::numeric_limits<int>::max()
                          : static_cast<int>(made->workers);
    // No slot is reserved for callers: all `workers` slots go to pool threads.
    made->arena = std::make_unique<tbb::task_arena>(concurrency, 0);
    made->arena->initialize();
    made->observer = std::make_unique<NamingObserver>(*made->arena, made->workers);
    return made;
  }();
  return *p;
}

}  // namespace

std::size_t worker_count_from(std::optional<std::string_view> env_value, std::size_t available) {
  if (available == 0) available = 1;
  if (!env_value || !text::is_valid_utf8(*env_value)) return available;
  std::string_view v = text::trim(*env_value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.front() < '0' || v.front() > '9') return available;
  std::size_t n = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n == 0) return available;
  return n;
}

std::size_t available_parallelism() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : hw;
}

std::size_t compute_worker_count() { return pool().workers; }

tbb::task_arena& compute_arena() { return *pool().arena; }

std::string compute_worker_name() { return t_worker_name; }

}  // namespace quarvel_platform::pool
