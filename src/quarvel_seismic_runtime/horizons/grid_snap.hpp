#pragma once
// Snapping map points to the nearest cell of a survey grid, with the grid's
// determinant worked out once for a whole file of points.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "quarvel_seismic/contracts/survey_spatial.hpp"

namespace quarvel_seismic_runtime::horizons {

class GridSnapper {
 public:
  GridSnapper(const quarvel_seismic::contracts::domain::SurveyGridTransform& grid, std::uint64_t inline_count,
              std::uint64_t xline_count)
      : grid_(grid), inline_count_(inline_count), xline_count_(xline_count) {
    det_ = grid.inline_basis.x * grid.xline_basis.y - grid.inline_basis.y * grid.xline_basis.x;
    degenerate_ = !(std::fabs(det_) > std::numeric_limits<double>::epsilon());
  }

  // (inline index, crossline index) of the nearest node, halves rounded away
  // from zero; none off the grid. The range checks run on the rounded doubles,
  // so nothing out of range is ever converted to an integer.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> snap(double x, double y) const {
    if (degenerate_) return std::nullopt;
    const double dx = x - grid_.origin.x;
    const double dy = y - grid_.origin.y;
    const double i = std::round((dx * grid_.xline_basis.y - dy * grid_.xline_basis.x) / det_);
    const double j = std::round((dy * grid_.inline_basis.x - dx * grid_.inline_basis.y) / det_);
    auto index = [](double v, std::uint64_t count) -> std::optional<std::uint64_t> {
      // 2^64: every double below it converts exactly.
      if (!(v >= 0.0 && v < 18446744073709551616.0)) return std::nullopt;
      const auto u = static_cast<std::uint64_t>(v);
      if (u >= count) return std::nullopt;
      return u;
    };
    auto ii = index(i, inline_count_);
    if (!ii) return std::nullopt;
    auto jj = index(j, xline_count_);
    if (!jj) return std::nullopt;
    return std::pair{*ii, *jj};
  }

 private:
  quarvel_seismic::contracts::domain::SurveyGridTransform grid_;
  std::uint64_t inline_count_;
  std::uint64_t xline_count_;
  double det_ = 0.0;
  bool degenerate_ = true;
};

}  // namespace quarvel_seismic_runtime::horizons
