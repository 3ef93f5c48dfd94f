#include "quarvel_seismic/contracts/wellbore_geometry.hpp"

#include "quarvel_platform/algo/stable_merge_sort.hpp"

namespace quarvel_seismic::contracts::models {

void sort_stations_by_measured_depth(std::vector<ResolvedTrajectoryStation>& stations) {
  // Ties and NaN keep the earlier station first.
  quarvel_platform::algo::stable_merge_sort(
      stations, [](const auto& a, const auto& b) { return a.measured_depth_m < b.measured_depth_m; });
}

}  // namespace quarvel_seismic::contracts::models
