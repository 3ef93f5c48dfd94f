#pragma once
// The survey map document: surveys with their outlines and grids, their
// imported horizons with one gridded preview, and the wells' plan
// trajectories. Written only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/survey_map_spatial.hpp"
#include "quarvel_seismic/contracts/volume_descriptor.hpp"

namespace quarvel_seismic::contracts::resolve_dtos {

// Same keys and meaning as the geometry summary's integer axis.
struct SurveyIndexAxisDto {
  std::uint64_t count = 0;
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::optional<std::int32_t> step;
  bool regular = false;
  friend bool operator==(const SurveyIndexAxisDto&, const SurveyIndexAxisDto&) = default;
};

constexpr auto json_record(SurveyIndexAxisDto*) {
  using namespace quarvel_platform::json;
  using A = SurveyIndexAxisDto;
  return record<A>("SurveyIndexAxisDto", field("count", &A::count), field("first", &A::first), field("last", &A::last),
                   optional("step", &A::step), field("regular", &A::regular));
}

SurveyIndexAxisDto to_dto(const domain::AxisSummaryI32& axis);

struct SurveyIndexGridDto {
  SurveyIndexAxisDto inline_axis;
  SurveyIndexAxisDto xline_axis;
  friend bool operator==(const SurveyIndexGridDto&, const SurveyIndexGridDto&) = default;
};

constexpr auto json_record(SurveyIndexGridDto*) {
  using namespace quarvel_platform::json;
  return record<SurveyIndexGridDto>("SurveyIndexGridDto", field("inline_axis", &SurveyIndexGridDto::inline_axis),
                                    field("xline_axis", &SurveyIndexGridDto::xline_axis));
}

// The inline and crossline axes of a volume descriptor's geometry summary.
SurveyIndexGridDto survey_index_grid(const domain::GeometrySummary& summary);

struct ResolvedSurveyMapSurveyDto {
  std::string asset_id;
  std::string logical_asset_id;
  std::string name;
  SurveyIndexGridDto index_grid;
  std::optional<CoordinateReferenceBindingDto> coordinate_reference_binding;
  SurveyMapSpatialDescriptorDto native_spatial;
  std::optional<SurveyMapSpatialDescriptorDto> display_spatial;
  SurveyMapTransformStatusDto transform_status = SurveyMapTransformStatusDto::NativeOnly;
  SurveyMapTransformDiagnosticsDto transform_diagnostics;
  std::vector<std::string> notes;
  friend bool operator==(const ResolvedSurveyMapSurveyDto&, const ResolvedSurveyMapSurveyDto&) = default;
};

constexpr auto json_record(ResolvedSurveyMapSurveyDto*) {
  using namespace quarvel_platform::json;
  using S = ResolvedSurveyMapSurveyDto;
  return record<S>("ResolvedSurveyMapSurveyDto", field("asset_id", &S::asset_id),
                   field("logical_asset_id", &S::logical_asset_id), field("name", &S::name),
                   field("index_grid", &S::index_grid),
                   optional_skip("coordinate_reference_binding", &S::coordinate_reference_binding),
                   field("native_spatial", &S::native_spatial), optional_skip("display_spatial", &S::display_spatial),
                   field("transform_status", &S::transform_status),
                   field("transform_diagnostics", &S::transform_diagnostics), defaulted_skip("notes", &S::notes));
}

// The name shown for a survey: its collection's name, or the volume
// descriptor's label when that name is blank.
std::string survey_display_name(std::string_view collection_name, std::string_view volume_label);

// One trajectory row, copied unchanged from the trajectory table; the subsea
// depth is left out when absent, the others written as null.
struct SurveyMapTrajectoryStationDto {
  double measured_depth = 0.0;
  std::optional<double> true_vertical_depth;
  std::optional<double> true_vertical_depth_subsea;
  std::optional<double> azimuth_deg;
  std::optional<double> inclination_deg;
  std::optional<double> northing_offset;
  std::optional<double> easting_offset;
  friend bool operator==(const SurveyMapTrajectoryStationDto&, const SurveyMapTrajectoryStationDto&) = default;
};

constexpr auto json_record(SurveyMapTrajectoryStationDto*) {
  using namespace quarvel_platform::json;
  using T = SurveyMapTrajectoryStationDto;
  return record<T>("SurveyMapTrajectoryStationDto", field("measured_depth", &T::measured_depth),
                   optional("true_vertical_depth", &T::true_vertical_depth),
                   optional_skip("true_vertical_depth_subsea", &T::true_vertical_depth_subsea),
                   optional("azimuth_deg", &T::azimuth_deg), optional("inclination_deg", &T::inclination_deg),
                   optional("northing_offset", &T::northing_offset), optional("easting_offset", &T::easting_offset));
}

struct SurveyMapTrajectoryDto {
  std::string asset_id;
  std::string logical_asset_id;
  std::string asset_name;
  std::vector<SurveyMapTrajectoryStationDto> rows;
  friend bool operator==(const SurveyMapTrajectoryDto&, const SurveyMapTrajectoryDto&) = default;
};

constexpr auto json_record(SurveyMapTrajectoryDto*) {
  using namespace quarvel_platform::json;
  using T = SurveyMapTrajectoryDto;
  return record<T>("SurveyMapTrajectoryDto", field("asset_id", &T::asset_id),
                   field("logical_asset_id", &T::logical_asset_id), field("asset_name", &T::asset_name),
                   field("rows", &T::rows));
}

struct ResolvedSurveyMapWellDto {
  std::string well_id;
  std::string wellbore_id;
  std::string name;
  std::optional<CoordinateReferenceDto> coordinate_reference;
  SurveyMapTransformStatusDto transform_status = SurveyMapTransformStatusDto::NativeOnly;
  SurveyMapTransformDiagnosticsDto transform_diagnostics;
  std::optional<ProjectedPoint2Dto> surface_location;  // the first plan point
  std::vector<ProjectedPoint2Dto> plan_trajectory;
  std::vector<SurveyMapTrajectoryDto> trajectories;
  std::vector<std::string> notes;
  friend bool operator==(const ResolvedSurveyMapWellDto&, const ResolvedSurveyMapWellDto&) = default;
};

constexpr auto json_record(ResolvedSurveyMapWellDto*) {
  using namespace quarvel_platform::json;
  using W = ResolvedSurveyMapWellDto;
  return record<W>(
      "ResolvedSurveyMapWellDto", field("well_id", &W::well_id), field("wellbore_id", &W::wellbore_id),
      field("name", &W::name), optional("coordinate_reference", &W::coordinate_reference),
      field("transform_status", &W::transform_status), field("transform_diagnostics", &W::transform_diagnostics),
      optional("surface_location", &W::surface_location), defaulted_skip("plan_trajectory", &W::plan_trajectory),
      field("trajectories", &W::trajectories), field("notes", &W::notes));
}

struct ResolvedSurveyMapHorizonDto {
  std::string id;
  std::string survey_asset_id;
  std::string name;
  std::string source_path;
  std::uint64_t point_count = 0;
  std::uint64_t mapped_point_count = 0;
  std::uint64_t missing_cell_count = 0;
  std::optional<CoordinateReferenceDto> source_coordinate_reference;
  std::optional<CoordinateReferenceDto> aligned_coordinate_reference;
  bool transformed = false;
  bool preview_available = false;
  SurveyMapTransformStatusDto preview_status = SurveyMapTransformStatusDto::NativeOnly;
  std::vector<std::string> notes;
  friend bool operator==(const ResolvedSurveyMapHorizonDto&, const ResolvedSurveyMapHorizonDto&) = default;
};

constexpr auto json_record(ResolvedSurveyMapHorizonDto*) {
  using namespace quarvel_platform::json;
  using H = ResolvedSurveyMapHorizonDto;
  return record<H>("ResolvedSurveyMapHorizonDto", field("id", &H::id), field("survey_asset_id", &H::survey_asset_id),
                   field("name", &H::name), field("source_path", &H::source_path),
                   field("point_count", &H::point_count), field("mapped_point_count", &H::mapped_point_count),
                   field("missing_cell_count", &H::missing_cell_count),
                   optional_skip("source_coordinate_reference", &H::source_coordinate_reference),
                   optional_skip("aligned_coordinate_reference", &H::aligned_coordinate_reference),
                   field("transformed", &H::transformed), field("preview_available", &H::preview_available),
                   field("preview_status", &H::preview_status), defaulted_skip("notes", &H::notes));
}

// "{survey asset id}::{horizon id}".
std::string survey_map_horizon_id(std::string_view survey_asset_id, std::string_view horizon_id);

// A horizon grid laid out for the map. NaN values (cells without a value)
// are written as null; 32-bit values keep their own shortest form.
struct SurveyMapScalarFieldDto {
  std::string id;
  std::string name;
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
  std::vector<float> values;  // row after row
  ProjectedPoint2Dto origin;
  ProjectedPoint2Dto step;  // x: column to column, y: row to row
  std::optional<std::string> unit;
  std::optional<float> min_value;
  std::optional<float> max_value;
  friend bool operator==(const SurveyMapScalarFieldDto&, const SurveyMapScalarFieldDto&) = default;
};

constexpr auto json_record(SurveyMapScalarFieldDto*) {
  using namespace quarvel_platform::json;
  using F = SurveyMapScalarFieldDto;
  return record<F>("SurveyMapScalarFieldDto", field("id", &F::id), field("name", &F::name),
                   field("columns", &F::columns), field("rows", &F::rows), field("values", &F::values),
                   field("origin", &F::origin), field("step", &F::step), optional_skip("unit", &F::unit),
                   optional_skip("min_value", &F::min_value), optional_skip("max_value", &F::max_value));
}

// The least and greatest finite value; both absent when no value is finite.
struct FiniteF32Range {
  std::optional<float> min;
  std::optional<float> max;
  friend bool operator==(const FiniteF32Range&, const FiniteF32Range&) = default;
};
FiniteF32Range finite_f32_range(std::span<const float> values);

// Lays out a horizon grid (one value per cell, inline by inline with
// crosslines fastest, `has_value` non-zero for the cells that hold one) under a
// grid transform. An axis-aligned transform gives rows of inlines (inline
// basis along y, crossline basis along x) or, transposed, rows of crosslines
// (inline basis along x); a component counts as zero when its magnitude is at
// most 1e-6. A rotated or skewed transform, or values that do not fill the
// grid, give no field.
std::optional<SurveyMapScalarFieldDto> layout_scalar_field(std::string id, std::string name,
                                                           std::span<const float> values,
                                                           std::span<const std::uint8_t> has_value,
                                                           std::uint64_t inline_count, std::uint64_t xline_count,
                                                           const SurveyMapGridTransformDto& transform);
// The same field, laid out in the storage of `values` where the layout allows
// (rows of inlines), so a grid of millions of cells is not copied again.
std::optional<SurveyMapScalarFieldDto> layout_scalar_field_owned(std::string id, std::string name,
                                                                 std::vector<float>&& values,
                                                                 std::span<const std::uint8_t> has_value,
                                                                 std::uint64_t inline_count, std::uint64_t xline_count,
                                                                 const SurveyMapGridTransformDto& transform);
// Whether layout_scalar_field gives a field for a grid of these sizes under
// `transform`, without laying it out.
bool scalar_field_lays_out(std::size_t value_count, std::size_t has_value_count, std::uint64_t inline_count,
                           std::uint64_t xline_count, const SurveyMapGridTransformDto& transform);

struct ResolvedSurveyMapSourceDto {
  std::uint32_t schema_version = 2;
  std::string id;
  std::string name = "Resolved Survey Map Source";
  std::vector<ResolvedSurveyMapSurveyDto> surveys;
  std::vector<ResolvedSurveyMapWellDto> wells;
  std::vector<ResolvedSurveyMapHorizonDto> horizons;
  std::optional<SurveyMapScalarFieldDto> scalar_field;
  std::optional<std::string> scalar_field_horizon_id;
  friend bool operator==(const ResolvedSurveyMapSourceDto&, const ResolvedSurveyMapSourceDto&) = default;
};

constexpr auto json_record(ResolvedSurveyMapSourceDto*) {
  using namespace quarvel_platform::json;
  using D = ResolvedSurveyMapSourceDto;
  return record<D>("ResolvedSurveyMapSourceDto", field("schema_version", &D::schema_version), field("id", &D::id),
                   field("name", &D::name), field("surveys", &D::surveys), field("wells", &D::wells),
                   defaulted_skip("horizons", &D::horizons), optional_skip("scalar_field", &D::scalar_field),
                   optional_skip("scalar_field_horizon_id", &D::scalar_field_horizon_id));
}

// "survey-map:{survey ids joined by ","}:{wellbore ids joined by ","}".
std::string survey_map_source_id(std::span<const std::string> survey_asset_ids,
                                 std::span<const std::string> wellbore_ids);

}  // namespace quarvel_seismic::contracts::resolve_dtos
