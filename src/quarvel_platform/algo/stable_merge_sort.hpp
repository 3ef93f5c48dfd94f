#pragma once
// A stable merge sort that only asks "is b strictly before a". With keys that
// cannot be compared (NaN) the answer is simply no, so such items keep their
// order; std::sort and std::stable_sort need a strict weak order and would
// be undefined there.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace quarvel_platform::algo {

template <typename T, typename Before>
void stable_merge_sort(std::vector<T>& items, Before before) {
  std::vector<T> scratch(items.size());
  for (std::size_t width = 1; width < items.size(); width *= 2) {
    for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
      std::size_t mid = std::min(lo + width, items.size());
      std::size_t hi = std::min(lo + 2 * width, items.size());
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (before(items[j], items[i])) scratch[k++] = std::move(items[j++]);
        else scratch[k++] = std::move(items[i++]);
      }
      while (i < mid) scratch[k++] = std::move(items[i++]);
      while (j < hi) scratch[k++] = std::move(items[j++]);
    }
    items.swap(scratch);
  }
}

}  // namespace quarvel_platform::algo
