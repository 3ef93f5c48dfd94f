#pragma once
// Where an imported survey lies on the map: a least-squares affine fit of
// map coordinates on grid positions (from SEG-Y CDP headers with SCALCO, or
// from an MDIO store's coordinate arrays), the footprint it gives, and the
// coordinate reference binding beside it. The fit is a single pass of sums
// in input order and Cramer's rule, so its digits are reproducible.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarvel_seismic/contracts/survey_spatial.hpp"
#include "quarvel_seismic_io/reader/reader.hpp"
#include "quarvel_seismic_io/reader/survey_geometry.hpp"

namespace quarvel_seismic_runtime::ingest {

namespace domain = quarvel_seismic::contracts::domain;
using quarvel_seismic_io::reader::GeometryReport;
using quarvel_seismic_io::reader::HeaderField;
using quarvel_seismic_io::reader::SegyReader;

inline constexpr HeaderField SOURCE_GROUP_SCALAR{"SOURCE_GROUP_SCALAR", 71,
                                                 quarvel_seismic_io::reader::HeaderValueType::I16};
inline constexpr HeaderField COORDINATE_UNITS{"COORDINATE_UNITS", 89, quarvel_seismic_io::reader::HeaderValueType::I16};

// A grid position (i, j) and its map coordinates (x, y).
struct CoordinateSample {
  double i = 0.0;
  double j = 0.0;
  double x = 0.0;
  double y = 0.0;
};

using Matrix3 = std::array<std::array<double, 3>, 3>;
using Vector3 = std::array<double, 3>;

// Always a descriptor; SeisIoRead when the six header fields cannot be read.
domain::SurveySpatialDescriptor derive_survey_spatial_descriptor(const SegyReader& reader,
                                                                 const GeometryReport& report);
// The six header fields the placement reads, in this order: inline,
// crossline, CDP X, CDP Y, SCALCO and coordinate units.
std::array<HeaderField, 6> spatial_header_fields(const quarvel_seismic_io::reader::HeaderMapping& mapping,
                                                 const HeaderField& inline_field, const HeaderField& crossline_field);
// The same from a header table of those six fields, in that order.
domain::SurveySpatialDescriptor derive_survey_spatial_descriptor_from_table(
    const quarvel_seismic_io::reader::HeaderTable& table, const GeometryReport& report);
// The compact per-trace columns an import keeps for the placement, in file
// order, and how often each coordinate-units code occurs (index code +
// 32768, 65536 entries).
struct PlacementColumns {
  std::span<const std::int32_t> inline_values;
  std::span<const std::int32_t> crossline_values;
  std::span<const std::int32_t> cdp_x;
  std::span<const std::int32_t> cdp_y;
  std::span<const std::int16_t> scalco;
  std::span<const std::uint64_t> unit_counts;
};
// The same from those columns.
domain::SurveySpatialDescriptor derive_survey_spatial_descriptor_from_columns(const PlacementColumns& columns,
                                                                              const GeometryReport& report);
// {detected, effective: the descriptor's reference, source header}, or none
// without a descriptor or a reference.
std::optional<domain::CoordinateReferenceBinding> coordinate_reference_binding_from_spatial(
    const std::optional<domain::SurveySpatialDescriptor>& descriptor);

// The sums of the least-squares fit, added sample by sample: the same fit
// as over the list of those samples in that order, without the list.
struct GridFitSums {
  double n = 0, si = 0, sj = 0, sii = 0, sij = 0, sjj = 0, sx = 0, six = 0, sjx = 0, sy = 0, siy = 0, sjy = 0;
  void add(const CoordinateSample& s);
  std::optional<domain::SurveyGridTransform> solve() const;
};

std::optional<domain::SurveyGridTransform> fit_grid_transform(std::span<const CoordinateSample> samples);
// None when |det| < 1e-9 (a NaN determinant is not small).
std::optional<Vector3> solve_3x3(const Matrix3& m, const Vector3& rhs);
double determinant_3x3(const Matrix3& m);
domain::ProjectedPoint2 affine_grid_point(const domain::ProjectedPoint2& origin,
                                          const domain::ProjectedVector2& inline_basis,
                                          const domain::ProjectedVector2& xline_basis, double i, double j);
// The closed ring origin, P(mi, 0), P(mi, mj), P(0, mj), origin with
// mi, mj the last grid positions (0 for an empty axis).
domain::ProjectedPolygon2 grid_footprint(const domain::SurveyGridTransform& transform, std::uint64_t inline_count,
                                         std::uint64_t xline_count);

// SCALCO: 0 gives 1, s > 0 multiplies by s, s < 0 by 1 / |s|.
double segy_coordinate_scalar(std::int16_t raw);
// 1 "length", 2 "seconds_of_arc", anything else none.
std::optional<std::string> coordinate_unit_label(std::optional<std::int16_t> code);
// The most frequent 16-bit value; ties go to the smallest; none when empty.
std::optional<std::int16_t> dominant_i16_value(std::span<const std::int64_t> values);
// The same from the count of each code (index code + 32768).
std::optional<std::int16_t> dominant_i16_value_of_counts(std::span<const std::uint64_t> counts);

}  // namespace quarvel_seismic_runtime::ingest
