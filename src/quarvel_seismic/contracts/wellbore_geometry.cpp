#include "quarvel_seismic/contracts/wellbore_geometry.hpp"

#include <utility>

namespace quarvel_seismic::contracts::models {

namespace {

void merge_sort(std::vector<ResolvedTrajectoryStation>& items, std::vector<ResolvedTrajectoryStation>& scratch,
                std::size_t begin, std::size_t end) {
  if (end - begin < 2) return;
  std::size_t mid = begin + (end - begin) / 2;
  merge_sort(items, scratch, begin, mid);
  merge_sort(items, scratch, mid, end);
  std::size_t left = begin;
  std::size_t right = mid;
  std::size_t out = begin;
  while (left < mid && right < end) {
    // Take from the right only when it is strictly before: ties and NaN keep
    // the left (earlier) station first.
    if (items[right].measured_depth_m < items[left].measured_depth_m)
      scratch[out++] = std::move(items[right++]);
    else
      scratch[out++] = std::move(items[left++]);
  }
  while (left < mid) scratch[out++] = std::move(items[left++]);
  while (right < end) scratch[out++] = std::move(items[right++]);
  for (std::size_t i = begin; i < end; ++i) items[i] = std::move(scratch[i]);
}

}  // namespace

void sort_stations_by_measured_depth(std::vector<ResolvedTrajectoryStation>& stations) {
  std::vector<ResolvedTrajectoryStation> scratch(stations.size());
  merge_sort(stations, scratch, 0, stations.size());
}

}  // namespace quarvel_seismic::contracts::models
