/*
 * Picks a tile shape by scoring all candidate pairs of inline and crossline extents and keeping
 * the cheapest; the sample axis is never split. The byte target is first turned into a number of
 * traces per tile, which the cost function then weighs against padding, squareness and tile count.
 * Size products saturate, so a huge volume still compares as huge.
 */
#include "quarvel_seismic_runtime/storage/tile_recommendation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quarvel_platform/algo/checked.hpp"

namespace quarvel_seismic_runtime::storage::qmvol {

namespace {

// Products saturate: a huge shape must not wrap to a small (or zero) size.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  return quarvel_platform::algo::checked_mul(a, b).value_or(std::numeric_limits<std::uint64_t>::max());
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

std::uint16_t recommended_default_qmvol_tile_target_mib(const std::array<std::uint64_t, 3>& shape) {
  // Four bytes per sample; a saturated product still lands on the large side of the threshold
  // below.
  const std::uint64_t bytes = sat_mul(sat_mul(sat_mul(shape[0], shape[1]), shape[2]), 4);
  // For example, 1024 x 1024 x 192 samples are exactly 768 MiB and give 8; with 191 samples the
  // answer is 4.
  return bytes >= 768ull * 1024 * 1024 ? 8 : 4;
}

std::array<std::uint64_t, 3> recommended_qmvol_tile_shape(const std::array<std::uint64_t, 3>& shape,
                                                          std::uint16_t target_mib) {
  // Zero extents count as 1, which keeps the divisions below defined and the returned tile free of
  // zero extents.
  const std::uint64_t e = std::max<std::uint64_t>(shape[0], 1);
  const std::uint64_t f = std::max<std::uint64_t>(shape[1], 1);
  const std::uint64_t g = std::max<std::uint64_t>(shape[2], 1);
  const std::uint64_t trace_bytes = sat_mul(4, g);
  const std::uint64_t target_bytes = static_cast<std::uint64_t>(target_mib) * 1024 * 1024;
  // Whole traces that fit the target, at least one. With 1000 samples a trace takes 4000 bytes, so
  // 4 MiB gives 4194304 / 4000 = 1048.
  const std::uint64_t m = std::max<std::uint64_t>(target_bytes / trace_bytes, 1);
  const std::uint64_t total = sat_mul(e, f);
  if (m >= total) return {e, f, g};

  const double md = static_cast<double>(m);
  std::uint64_t best_ti = 1, best_tx = 1;
  double best_cost = std::numeric_limits<double>::infinity();
  constexpr double kEpsilon = 2.220446049250313e-16;
  for (std::uint64_t ti = 1; ti <= e; ++ti) {
    const std::uint64_t gi = ceil_div(e, ti);
    for (std::uint64_t tx = 1; tx <= f; ++tx) {
      const std::uint64_t gx = ceil_div(f, tx);
      // ti x gi < e + ti and tx x gx < f + tx, so these fit while e x f does.
      const std::uint64_t padded = sat_mul(ti * gi, tx * gx);
      // Cells the grid covers beyond the volume. For 10 inlines and ti = 4, gi is 3 and 12 inlines
      // are covered.
      const std::uint64_t excess = padded - total;
      const std::uint64_t traces = ti * tx;
      const std::uint64_t distance = traces > m ? traces - m : m - traces;
      double cost = 5.0 * static_cast<double>(distance) / md;
      cost = cost + 4.0 * static_cast<double>(excess) / static_cast<double>(std::max<std::uint64_t>(padded, 1));
      // The logarithm is zero for a square tile and grows equally in both directions: 2 x 8 is
      // charged like 8 x 2.
      cost = cost + 0.05 * std::fabs(std::log(static_cast<double>(ti) / static_cast<double>(tx)));
      cost = cost + 0.001 * static_cast<double>(gi * gx);
      // On a near tie the tile with more traces wins; if that is equal too, the earlier candidate
      // stays.
      const bool better = cost < best_cost || (std::fabs(cost - best_cost) < kEpsilon && ti * tx > best_ti * best_tx);
      if (better) {
        best_cost = cost;
        best_ti = ti;
        best_tx = tx;
      }
    }
  }
  return {best_ti, best_tx, g};
}

}  // namespace quarvel_seismic_runtime::storage::qmvol
