/*
 * These tests run the loop templates, parallel_invoke and isolate through the back end and check
 * what a caller relies on: complete coverage, skipped empty ranges, exceptions passed on and
 * finished work on return. Bodies may run on several threads at once, so shared results are
 * atomic, locked or split by index.
 */
#include "quarvel_platform/parallel/parallel.hpp"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel_platform::parallel {
namespace {
namespace parallel_test {

TEST(Parallel, EveryIndexOnceWhateverTheSplit) {
  struct Case {
    std::size_t begin, end, grain;
    Partition partition;
  };
  const std::vector<Case> cases = {
      {0, 1, 1, Partition::Auto},       {0, 10000, 1, Partition::Auto},   {7, 5003, 64, Partition::Auto},
      {0, 10000, 1, Partition::Simple}, {3, 1000, 37, Partition::Simple}, {0, 5, 100, Partition::Simple},
  };
  for (const Case& c : cases) {
    // Sized to the end, not the length, so indices before the start are checked too: with 7..5003,
    // slots 0 to 6 must stay 0.
    std::vector<std::atomic<int>> seen(c.end);
    std::mutex m;
    std::size_t largest = 0;
    parallel_for(
        Range(c.begin, c.end, c.grain),
        [&](const Range& r) {
          // The assertion returns from this lambda only; the loop and the test go on.
          ASSERT_FALSE(r.empty());
          for (std::size_t i = r.begin(); i != r.end(); ++i) seen[i].fetch_add(1);
          // Pieces can finish together and `largest` is a plain integer.
          std::lock_guard lock(m);
          largest = std::max(largest, r.size());
        },
        c.partition);
    for (std::size_t i = 0; i < c.end; ++i) ASSERT_EQ(seen[i].load(), i >= c.begin ? 1 : 0) << i;
    // The simple split goes down to the grain.
    if (c.partition == Partition::Simple) {
      EXPECT_LE(largest, c.grain) << c.begin << ".." << c.end;
    }
  }
}

TEST(Parallel, IndexLoopAndEmptyRanges) {
  std::vector<int> out(1000, 0);
  parallel_for(std::size_t{0}, out.size(), [&](std::size_t i) { out[i] = static_cast<int>(i) + 1; });
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<int>(i) + 1);
  // A plain int will do, since neither body may run.
  int calls = 0;
  parallel_for(std::size_t{5}, std::size_t{5}, [&](std::size_t) { ++calls; });
  parallel_for(Range(9, 3), [&](const Range&) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(Parallel, ABodysExceptionReachesTheCaller) {
  EXPECT_THROW(parallel_for(std::size_t{0}, std::size_t{100000},
                            [](std::size_t i) {
                              if (i == 4321) throw std::runtime_error("body failed");
                            }),
               std::runtime_error);
  try {
    parallel_invoke([] {}, [] { throw std::invalid_argument("second failed"); });
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "second failed");
  }
}

TEST(Parallel, InvokeIsolateAndConcurrency) {
  std::atomic<int> ran{0};
  parallel_invoke([&] { ran += 1; }, [&] { ran += 2; });
  EXPECT_EQ(ran.load(), 3);
  int inside = 0;
  isolate([&] { inside = 42; });
  EXPECT_EQ(inside, 42);
  EXPECT_GE(max_concurrency(), 1);
  // loaded_api() never loads, so this holds because the calls above went through api().
  EXPECT_NE(loaded_api(), nullptr);
}

}  // namespace parallel_test
}  // namespace
}  // namespace quarvel_platform::parallel
