/*
 * Sorts short lists of pairs by key alone and compares the input positions that come out, so equal
 * keys that swapped places would show.
 */
#include "quarvel_platform/algo/stable_merge_sort.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace quarvel_platform::algo {
namespace {

using Item = std::pair<double, int>;  // key, input position

TEST(StableMergeSort, OrdersStablyAndToleratesNaN) {
  const double nan = std::nan("");
  struct Case {
    std::vector<Item> in;
    std::vector<int> want;  // input positions in output order
  };
  std::vector<Case> cases = {
      {{}, {}},
      {{{1, 0}}, {0}},
      {{{3, 0}, {1, 1}, {2, 2}}, {1, 2, 0}},
      {{{1, 0}, {1, 1}, {0, 2}, {1, 3}}, {2, 0, 1, 3}},
      {{{nan, 0}, {2, 1}, {1, 2}}, {0, 2, 1}},  // NaN is never before anything
  };
  for (auto& c : cases) {
    // For the keys NaN, 2, 1 the last merge keeps NaN first, as 1 < NaN is false, then takes 1
    // before 2.
    stable_merge_sort(c.in, [](const Item& a, const Item& b) { return a.first < b.first; });
    std::vector<int> got;
    for (const auto& it : c.in) got.push_back(it.second);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace quarvel_platform::algo
