// The parallel back end on oneTBB, built as libquarvel_parallel.so and loaded
// by the program on its first parallel call (see
// quarvel_platform/parallel/parallel.hpp).

#include <pthread.h>

#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include "quarvel_platform/parallel/backend.hpp"

namespace {

namespace backend = quarvel_platform::parallel::backend;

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
    t_worker_name = "quarvel-seismic-compute-" + std::to_string(index);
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
  // Lets the arena have `workers` threads even above the machine's count.
  std::unique_ptr<tbb::global_control> limit;
  std::unique_ptr<tbb::task_arena> arena;
  std::unique_ptr<NamingObserver> observer;
};

// Built once and never destroyed: workers may still be running at exit.
Pool* g_pool = nullptr;
std::once_flag g_pool_once;

void pool_init(std::size_t workers) {
  std::call_once(g_pool_once, [workers] {
    auto* made = new Pool;
    std::size_t current = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    if (workers + 1 > current)
      made->limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, workers + 1);
    int concurrency = workers > static_cast<std::size_t>(std::numeric_limits<int>::max())
                          ? std::numeric_limits<int>::max()
                          : static_cast<int>(workers);
    // No slot is reserved for callers: all `workers` slots go to pool threads.
    made->arena = std::make_unique<tbb::task_arena>(concurrency, 0);
    made->arena->initialize();
    made->observer = std::make_unique<NamingObserver>(*made->arena, workers);
    g_pool = made;
  });
}

void parallel_for(std::size_t begin, std::size_t end, std::size_t grain, bool simple, backend::RangeBody body,
                  void* context) {
  auto run = [&](const tbb::blocked_range<std::size_t>& r) { body(context, r.begin(), r.end()); };
  tbb::blocked_range<std::size_t> range(begin, end, grain);
  if (simple) tbb::parallel_for(range, run, tbb::simple_partitioner());
  else tbb::parallel_for(range, run, tbb::auto_partitioner());
}

void parallel_invoke(backend::Thunk first, void* first_context, backend::Thunk second, void* second_context) {
  tbb::parallel_invoke([&] { first(first_context); }, [&] { second(second_context); });
}

// The arena's concurrency within the process's parallelism limit (a
// benchmark's global_control), so callers can tell a one-thread run.
int max_concurrency() {
  const std::size_t limit = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  const int arena = tbb::this_task_arena::max_concurrency();
  return limit < static_cast<std::size_t>(arena) ? static_cast<int>(limit) : arena;
}

void isolate(backend::Thunk body, void* context) {
  tbb::this_task_arena::isolate([&] { body(context); });
}

int pool_max_concurrency() { return g_pool->arena->max_concurrency(); }

void pool_execute(backend::Thunk body, void* context) {
  g_pool->arena->execute([&] { body(context); });
}

void pool_enqueue(backend::Thunk body, void* context) {
  g_pool->arena->enqueue([body, context] { body(context); });
}

const char* worker_name() { return t_worker_name.c_str(); }

constexpr backend::Api kApi = {
    backend::kVersion, &parallel_for,         &parallel_invoke, &max_concurrency, &isolate,
    &pool_init,        &pool_max_concurrency, &pool_execute,    &pool_enqueue,    &worker_name,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const backend::Api* quarvel_parallel_backend() { return &kApi; }
