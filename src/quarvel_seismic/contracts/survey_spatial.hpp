#pragma once
// Where a seismic survey lies on the map: its coordinate reference, the affine
// transform from grid indices to map coordinates and the outline of the grid.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/coordinate_reference.hpp"

namespace quarvel_seismic::contracts::domain {

struct ProjectedPoint2 {
  double x = 0.0;  // easting
  double y = 0.0;  // northing
  friend bool operator==(const ProjectedPoint2&, const ProjectedPoint2&) = default;
};

constexpr auto json_record(ProjectedPoint2*) {
  using namespace quarvel_platform::json;
  return record<ProjectedPoint2>("ProjectedPoint2", field("x", &ProjectedPoint2::x), field("y", &ProjectedPoint2::y));
}

struct ProjectedVector2 {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const ProjectedVector2&, const ProjectedVector2&) = default;
};

constexpr auto json_record(ProjectedVector2*) {
  using namespace quarvel_platform::json;
  return record<ProjectedVector2>("ProjectedVector2", field("x", &ProjectedVector2::x),
                                  field("y", &ProjectedVector2::y));
}

struct ProjectedPolygon2 {
  std::vector<ProjectedPoint2> exterior;  // outer ring; importers close it
  friend bool operator==(const ProjectedPolygon2&, const ProjectedPolygon2&) = default;
};

constexpr auto json_record(ProjectedPolygon2*) {
  using namespace quarvel_platform::json;
  return record<ProjectedPolygon2>("ProjectedPolygon2", field("exterior", &ProjectedPolygon2::exterior));
}

// Map position of grid index (i, j) = origin + i * inline_basis + j * xline_basis.
struct SurveyGridTransform {
  ProjectedPoint2 origin;
  ProjectedVector2 inline_basis;
  ProjectedVector2 xline_basis;
  friend bool operator==(const SurveyGridTransform&, const SurveyGridTransform&) = default;
};

constexpr auto json_record(SurveyGridTransform*) {
  using namespace quarvel_platform::json;
  using T = SurveyGridTransform;
  return record<T>("SurveyGridTransform", field("origin", &T::origin), field("inline_basis", &T::inline_basis),
                   field("xline_basis", &T::xline_basis));
}

enum class SurveySpatialAvailability { Available, Partial, Unavailable };

constexpr auto json_enum(SurveySpatialAvailability*) {
  return quarvel_platform::json::enum_names<SurveySpatialAvailability>("SurveySpatialAvailability",
                                                                       {"available", "partial", "unavailable"});
}

// Reference, transform and footprint are written as null when absent; notes
// are always written and required on read.
struct SurveySpatialDescriptor {
  std::optional<CoordinateReferenceDescriptor> coordinate_reference;
  std::optional<SurveyGridTransform> grid_transform;
  std::optional<ProjectedPolygon2> footprint;
  SurveySpatialAvailability availability = SurveySpatialAvailability::Unavailable;
  std::vector<std::string> notes;
  friend bool operator==(const SurveySpatialDescriptor&, const SurveySpatialDescriptor&) = default;
};

constexpr auto json_record(SurveySpatialDescriptor*) {
  using namespace quarvel_platform::json;
  using S = SurveySpatialDescriptor;
  return record<S>("SurveySpatialDescriptor", optional("coordinate_reference", &S::coordinate_reference),
                   optional("grid_transform", &S::grid_transform), optional("footprint", &S::footprint),
                   field("availability", &S::availability), field("notes", &S::notes));
}

// Map position of the trace at grid index (inline_index, xline_index).
ProjectedPoint2 grid_map_position(const SurveyGridTransform& transform, double inline_index, double xline_index);

// The outline of the full grid: the five corner points (0,0), (last inline,0),
// (last inline, last xline), (0, last xline), (0,0), where a last index is the
// count minus one (0 for an empty axis).
ProjectedPolygon2 survey_footprint(const SurveyGridTransform& transform, std::uint64_t inline_count,
                                   std::uint64_t xline_count);

}  // namespace quarvel_seismic::contracts::domain
