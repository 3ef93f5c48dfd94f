/*
 * Checks the parsing of worker counts as a plain function, then the live pool: its size, its
 * worker names and nested work. The pool tests share one process-wide arena whose size the
 * environment may set, so they compare with compute_worker_count() rather than a fixed number.
 * Results come back through the return value of the blocking call, or through a promise that an
 * enqueued task fills.
 */
#include "quarvel_platform/pool/compute_pool.hpp"

#include <atomic>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

namespace quarvel_platform::pool {
namespace {

TEST(ComputePool, WorkerCountFromTheEnvironmentText) {
  struct Case {
    std::optional<std::string_view> value;
    std::size_t expected;
  };
  const std::size_t avail = 5;
  const std::vector<Case> cases = {
      {"6", 6},
      {" 6 ", 6},
      {"\t7\n", 7},
      {"+6", 6},
      {"\xE3\x80\x80"
       "8",
       8},  // U+3000 is white space too
      {"1", 1},
      {"128", 128},  // no upper limit
      {std::nullopt, avail},
      {"0", avail},
      {"-3", avail},
      {"six", avail},
      {"", avail},
      {"   ", avail},
      {"+", avail},
      {"++6", avail},
      {"6 6", avail},
      {"6x", avail},
      {"0x10", avail},
      {"18446744073709551616", avail},  // beyond 64 bits
      {"\xFF"
       "6",
       avail},  // not valid text
  };
  for (const auto& c : cases)
    EXPECT_EQ(worker_count_from(c.value, avail), c.expected) << (c.value ? *c.value : "<unset>");
  // "0" is refused and the fallback is itself 0, so the result is the floor of 1.
  EXPECT_EQ(worker_count_from("0", 0), 1u);
}

TEST(ComputePool, AvailableParallelismIsPositive) { EXPECT_GE(available_parallelism(), 1u); }

TEST(ComputePool, OneArenaSizedByTheWorkerCount) {
  ComputeArena& a = compute_arena();
  EXPECT_EQ(&a, &compute_arena());
  EXPECT_GE(compute_worker_count(), 1u);
  EXPECT_EQ(static_cast<std::size_t>(a.max_concurrency()), compute_worker_count());
}

TEST(ComputePool, WorkersCarryTheirNames) {
  // An enqueued task runs on a pool worker, never on this thread.
  std::promise<std::string> name;
  compute_arena().enqueue([&] { name.set_value(compute_worker_name()); });
  // Waits for the worker to store its name, since enqueue returns without waiting.
  std::string got = name.get_future().get();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(got, m, std::regex("quarvel-seismic-compute-([0-9]+)"))) << got;
  // Indexes start at 0, so with 4 workers the highest allowed is 3.
  EXPECT_LT(std::stoul(m[1]), compute_worker_count());
  EXPECT_EQ(compute_worker_name(), "");
}

TEST(ComputePool, ParallelWorkFromOutsideAndFromInside) {
  std::vector<int> out(10000, 0);
  run_on_compute_pool([&] {
    // Each index writes its own element of a vector that is never resized here, so the loop needs
    // no lock.
    tbb::parallel_for(std::size_t{0}, out.size(), [&](std::size_t i) {
      // nested use from a pool thread stays on the same arena
      int inner = run_on_compute_pool([&] { return static_cast<int>(i) * 2; });
      out[i] = inner;
    });
  });
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<int>(i) * 2);
  EXPECT_EQ(run_on_compute_pool([] { return 41 + 1; }), 42);
}

}  // namespace
}  // namespace quarvel_platform::pool
