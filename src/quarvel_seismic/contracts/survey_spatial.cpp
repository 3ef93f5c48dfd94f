/*
 * Maps grid indices to map coordinates through an affine transform, and builds a grid's outline by
 * passing its corner indices through that same mapping.
 */
#include "quarvel_seismic/contracts/survey_spatial.hpp"

namespace quarvel_seismic::contracts::domain {

ProjectedPoint2 grid_map_position(const SurveyGridTransform& t, double i, double j) {
  return ProjectedPoint2{t.origin.x + i * t.inline_basis.x + j * t.xline_basis.x,
                         t.origin.y + i * t.inline_basis.y + j * t.xline_basis.y};
}

ProjectedPolygon2 survey_footprint(const SurveyGridTransform& transform, std::uint64_t inline_count,
                                   std::uint64_t xline_count) {
  // The counts are unsigned, so without the zero check 0 - 1 would wrap to a huge index.
  const double last_i = inline_count == 0 ? 0.0 : static_cast<double>(inline_count - 1);
  const double last_j = xline_count == 0 ? 0.0 : static_cast<double>(xline_count - 1);
  ProjectedPolygon2 p;
  // An axis with one line or none gives the ring no extent along it.
  p.exterior = {grid_map_position(transform, 0, 0), grid_map_position(transform, last_i, 0),
                grid_map_position(transform, last_i, last_j), grid_map_position(transform, 0, last_j),
                grid_map_position(transform, 0, 0)};
  return p;
}

}  // namespace quarvel_seismic::contracts::domain
