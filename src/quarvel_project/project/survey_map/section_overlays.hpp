#pragma once
// Section well overlays: wellbore trajectories densified, projected station
// by station onto one inline or crossline section through the survey's grid
// transform, kept inside a tolerance ribbon and split into segments of
// samples in depth or in two-way time. The operations on a project are
// declared last, after their helpers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project/survey_map/survey_map.hpp"
#include "quarvel_project/project_contracts/section_overlay.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"
#include "quarvel_seismic/contracts/views.hpp"
#include "quarvel_seismic/contracts/wellbore_geometry.hpp"

namespace quarvel_project::project::inline survey_map {

using project_contracts::ResolvedSectionWellOverlayDto;
using project_contracts::SectionWellOverlaySegmentDto;
using quarvel_seismic::contracts::models::DepthReferenceKind;
using quarvel_seismic::contracts::models::ResolvedTrajectoryStation;
using quarvel_seismic::contracts::models::WellTimeDepthModel1D;
using quarvel_seismic::contracts::views::SectionAxis;
using resolve_dtos::SurveyIndexAxisDto;
using resolve_dtos::SurveyIndexGridDto;

// A densified trajectory longer than this fails instead of allocating.
inline constexpr std::uint64_t kMaxSectionOverlayStations = 1000000;

struct SectionAxisSpec {
  SectionAxis axis = SectionAxis::Inline;
  double index = 0.0;  // the section's inline or crossline number
  double inline_first = 0.0;
  double inline_step = 0.0;
  double xline_first = 0.0;
  double xline_step = 0.0;
  std::uint64_t trace_count = 0;
};

struct SectionDensificationSettings {
  double max_md_step_m = 0.0;
  double max_xy_chord_m = 0.0;
  double max_vertical_chord_m = 0.0;
};

struct SectionStationProjection {
  std::optional<double> depth_m;
  std::uint64_t trace_index = 0;
  double trace_coordinate = 0.0;
};

// The display grid transform when there is one, else the native one.
std::optional<SurveyMapGridTransformDto> preferred_section_grid_transform(const ResolvedSurveyMapSurveyDto& survey);
// Validation kind for an axis without step ("irregular") or with step 0.
double required_regular_axis_step(const SurveyIndexAxisDto& axis, std::string_view name);
// Both axes checked, the inline axis first.
SectionAxisSpec section_axis_spec(const SurveyIndexGridDto& grid, SectionAxis axis, std::int32_t index);
// Half the distance between neighbouring sections.
double default_section_tolerance_m(const SurveyMapGridTransformDto& grid, SectionAxis axis);
SectionDensificationSettings section_densification_settings(const SurveyMapGridTransformDto& grid, double tolerance);

// max(ceil(|d| / step), 1), saturating; 1 unless both are finite and step > 0.
std::uint64_t required_axis_subdivisions(double distance, double step);
std::uint64_t required_section_subdivisions(const ResolvedTrajectoryStation& a, const ResolvedTrajectoryStation& b,
                                            const SectionDensificationSettings& settings);
// The length of the densified list, saturating, without building it.
std::uint64_t densified_station_count(const std::vector<ResolvedTrajectoryStation>& stations,
                                      const SectionDensificationSettings& settings);
std::vector<ResolvedTrajectoryStation> densify_trajectory_for_section(
    const std::vector<ResolvedTrajectoryStation>& stations, const SectionDensificationSettings& settings);
double planar_distance_m(const quarvel_seismic::contracts::domain::ProjectedPoint2& a,
                         const quarvel_seismic::contracts::domain::ProjectedPoint2& b);

// The position rounded half away from zero; none when not finite, negative or
// beyond the last trace.
std::optional<std::uint64_t> rounded_trace_index(std::uint64_t trace_count, double position);
// None outside the ribbon, beyond the section's traces or for a degenerate grid.
std::optional<SectionStationProjection> project_well_station_onto_section(
    const ResolvedTrajectoryStation& station, const quarvel_seismic::contracts::domain::ProjectedPoint2& xy,
    const SurveyMapGridTransformDto& grid, const SectionAxisSpec& spec, double tolerance);

// "{:.3}": three decimals.
std::string format_fixed3(double value);

// The segments of the depth domain; notes of stations without depth go to
// `notes`, the first sample's reference to `depth_reference`.
std::vector<SectionWellOverlaySegmentDto> depth_section_overlay_segments(
    const std::vector<ResolvedTrajectoryStation>& stations, const SurveyMapGridTransformDto& grid,
    const SectionAxisSpec& spec, double tolerance, const SectionDensificationSettings& settings,
    std::vector<std::string>& notes, std::optional<DepthReferenceKind>& depth_reference);
// The segments of the time domain through one model, times made two-way.
std::vector<SectionWellOverlaySegmentDto> time_section_overlay_segments(
    const std::vector<ResolvedTrajectoryStation>& stations, const SurveyMapGridTransformDto& grid,
    const SectionAxisSpec& spec, double tolerance, const WellTimeDepthModel1D& model);

// ---- operations

// Wellbores projected onto one inline or crossline section, in depth or
// two-way time; only request, survey, wellbore and model problems fail.
project_contracts::ResolveSectionWellOverlaysResponse resolve_section_well_overlays(
    QuarvelProject& project, const project_contracts::SectionWellOverlayRequestDto& request);
ResolvedSectionWellOverlayDto resolve_single_section_well_overlay(
    QuarvelProject& project, const WellboreId& wellbore_id, const ResolvedSurveyMapSurveyDto& survey,
    const SurveyMapGridTransformDto& grid, const SectionAxisSpec& spec,
    const project_contracts::SectionWellOverlayRequestDto& request, double tolerance);
// `notes` holds the overlay's notes so far.
ResolvedSectionWellOverlayDto resolve_time_section_well_overlay(
    QuarvelProject& project, const WellboreRecord& wellbore, const std::vector<ResolvedTrajectoryStation>& stations,
    const SurveyMapGridTransformDto& grid, const SectionAxisSpec& spec,
    const project_contracts::SectionWellOverlayRequestDto& request, std::vector<std::string> notes, double tolerance);

}  // namespace quarvel_project::project::inline survey_map
