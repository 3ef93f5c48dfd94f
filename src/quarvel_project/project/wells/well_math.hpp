#pragma once
// The numeric core of the well views: minimum-curvature trajectory
// resolution, station interpolation, time-depth evaluation and the depth
// filters of a well panel. Pure functions; notes are appended to the list the
// caller passes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_compute/functions/records.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"
#include "quarvel_project/project_assets/asset_tables.hpp"
#include "quarvel_seismic/contracts/coordinate_reference.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"
#include "quarvel_seismic/contracts/wellbore_geometry.hpp"

namespace quarvel_project::project::inline wells {

using quarvel_project::project_assets::TopRow;
using quarvel_project::project_assets::TrajectoryRow;
using quarvel_project::project_assets::WellMarkerRow;
using quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor;
using quarvel_seismic::contracts::models::DepthReferenceKind;
using quarvel_seismic::contracts::models::ResolvedTrajectoryStation;
using quarvel_seismic::contracts::models::TrajectoryValueOrigin;
using quarvel_seismic::contracts::models::WellboreAnchorReference;
using quarvel_seismic::contracts::models::WellTimeDepthModel1D;

// 2^-52: an interval of this length or less has zero length.
inline constexpr double kDepthEpsilon = 2.220446049250313e-16;
// A depth this close to a stored station depth is that station.
inline constexpr double kStationTolerance = 1e-6;

std::optional<TrajectoryValueOrigin> value_origin(const std::optional<double>& v);
std::optional<TrajectoryValueOrigin> derived_value_origin(const std::optional<double>& v, bool derived);
bool is_metric_length_unit(std::string_view unit);
double lerp(double a, double b, double t);
std::optional<double> lerp_option(const std::optional<double>& a, const std::optional<double>& b, double t);
std::optional<double> depth_for_model(const ResolvedTrajectoryStation& s, DepthReferenceKind reference);
bool depth_brackets_value(double a, double b, double v);
bool depth_in_range(const std::optional<double>& min, const std::optional<double>& max, double depth);
// The second note alone when the first is absent or blank after trimming;
// the first when there is no second; else "{first}; {second}", untrimmed.
std::optional<std::string> merge_optional_notes(std::optional<std::string> first, std::optional<std::string> second);

struct Displacement {
  double north = 0.0;
  double east = 0.0;
  double vertical = 0.0;  // positive downwards
};

struct SurveyStation {
  double measured_depth = 0.0;
  double inclination_deg = 0.0;
  double azimuth_deg = 0.0;
};

Displacement minimum_curvature_delta(const SurveyStation& upper, const SurveyStation& lower);

// Stations in ascending measured depth (stable; NaN depths compare equal).
std::vector<ResolvedTrajectoryStation> resolve_trajectory_rows(const std::vector<TrajectoryRow>& rows,
                                                               std::string_view asset_id,
                                                               std::vector<std::string>& notes);
// Rows already ordered, each with inclination and azimuth, at least one.
std::vector<ResolvedTrajectoryStation> resolve_trajectory_rows_with_minimum_curvature(
    const std::vector<TrajectoryRow>& rows, std::string_view asset_id, std::vector<std::string>& notes);

// Throws the validation error for a present, non-metric unit.
void validate_metric_length_unit(const std::optional<std::string>& unit, std::string_view label,
                                 std::string_view asset_id);

std::optional<CoordinateReferenceDescriptor> coordinate_reference_descriptor_from_project(
    const std::optional<project_assets::CoordinateReference>& reference, const std::optional<std::string>& unit);
bool coordinate_reference_descriptors_compatible(const CoordinateReferenceDescriptor& a,
                                                 const CoordinateReferenceDescriptor& b);
bool can_resolve_absolute_xy(const std::optional<WellboreAnchorReference>& anchor,
                             const std::optional<CoordinateReferenceDescriptor>& trajectory_reference,
                             std::string_view asset_id, std::vector<std::string>& notes);

ResolvedTrajectoryStation interpolate_resolved_trajectory_station(const ResolvedTrajectoryStation& s,
                                                                  const ResolvedTrajectoryStation& e, double t);
std::optional<ResolvedTrajectoryStation> interpolate_trajectory_station_by_depth(
    const std::vector<ResolvedTrajectoryStation>& stations, DepthReferenceKind reference, double target);

std::optional<double> interpolate_well_time_depth_model_ms(const WellTimeDepthModel1D& model, double depth);

// Finite depths, ascending, near-equal runs (< 1e-6 from the last kept)
// collapsed onto their smallest member.
std::vector<double> distinct_panel_depths(const std::vector<double>& depths);

quarvel_compute::functions::LogCurveData filter_log_curve_for_depth_range(
    const quarvel_compute::functions::LogCurveData& curve, const std::optional<double>& min,
    const std::optional<double>& max);
std::vector<TopRow> filter_top_rows_for_depth_range(const std::vector<TopRow>& rows, const std::optional<double>& min,
                                                    const std::optional<double>& max);
std::vector<WellMarkerRow> filter_well_marker_rows_for_depth_range(const std::vector<WellMarkerRow>& rows,
                                                                   const std::optional<double>& min,
                                                                   const std::optional<double>& max);

}  // namespace quarvel_project::project::inline wells
