/*
 * Settles how many workers the compute pool gets and forwards the arena's calls to the parallel
 * back end. The first call that needs the pool reads the environment, picks a count and
 * initialises the back end with it; later calls reuse that one object. ComputeArena holds no state
 * of its own: its methods rely on that initialisation, which compute_arena() completes before it
 * hands the arena out.
 */
#include "quarvel_platform/pool/compute_pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <thread>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::pool {

namespace {

struct Pool {
  std::size_t workers;
  ComputeArena arena;
};

Pool& pool() {
  // Built once and never destroyed: workers may still be running at exit.
  static Pool* p = [] {
    const char* env = std::getenv("QUARVEL_BENCHMARK_WORKERS");
    std::size_t workers =
        worker_count_from(env ? std::optional<std::string_view>(env) : std::nullopt, available_parallelism());
    parallel::api().pool_init(workers);
    return new Pool{workers, {}};
  }();
  return *p;
}

}  // namespace

std::size_t worker_count_from(std::optional<std::string_view> env_value, std::size_t available) {
  // Raised first, so that every fallback below returns at least 1.
  if (available == 0) available = 1;
  if (!env_value || !text::is_valid_utf8(*env_value)) return available;
  std::string_view v = text::trim(*env_value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.front() < '0' || v.front() > '9') return available;
  std::size_t n = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  // Turns away overflow, trailing text such as "6x", and zero. An accepted count is not capped by
  // `available`: "128" with 5 available gives 128.
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n == 0) return available;
  return n;
}

std::size_t available_parallelism() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails, for instance, when the kernel's CPU mask is larger than cpu_set_t; the hardware count
  // then serves, with its 0 for "unknown" turned into 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : hw;
}

std::size_t compute_worker_count() { return pool().workers; }

ComputeArena& compute_arena() { return pool().arena; }

int ComputeArena::max_concurrency() const { return parallel::api().pool_max_concurrency(); }

void ComputeArena::execute_thunk(parallel::backend::Thunk body, void* context) {
  parallel::api().pool_execute(body, context);
}

void ComputeArena::enqueue_thunk(parallel::backend::Thunk body, void* context) {
  parallel::api().pool_enqueue(body, context);
}

std::string compute_worker_name() {
  // No pool thread exists before the back end is loaded.
  const parallel::backend::Api* api = parallel::loaded_api();
  return api ? std::string(api->worker_name()) : std::string();
}

}  // namespace quarvel_platform::pool
