/*
 * Projects well trajectories onto one inline or xline section of a seismic survey and cuts them
 * into runs of samples in depth or two-way time. A request resolves its survey, grid and tolerance
 * once; each wellbore's trajectory is then refined with interpolated stations, and each station is
 * tested against a ribbon around the section. The refined size is counted before anything is
 * built, using the same subdivision rule as the refinement itself. Both domains collect samples
 * through one segment builder, which ends a segment at a station it cannot use. Invalid requests
 * and grids throw, while a missing time-depth model gives an overlay without segments and a
 * diagnostic.
 */
#include "quarvel_project/project/survey_map/section_overlays.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/packages/well_time_depth.hpp"
#include "quarvel_project/project/well_views/well_views.hpp"
#include "quarvel_project/project/wells/marker_horizon_residuals.hpp"
#include "quarvel_project/project/wells/well_math.hpp"

namespace quarvel_project::project::inline survey_map {

namespace domain = quarvel_seismic::contracts::domain;
namespace models = quarvel_seismic::contracts::models;
using project_contracts::SectionWellOverlayDomainDto;
using project_contracts::SectionWellOverlaySampleDto;
using quarvel_core::LasError;

// ---------------------------------------------------------------- geometry

std::optional<SurveyMapGridTransformDto> preferred_section_grid_transform(const ResolvedSurveyMapSurveyDto& survey) {
  // The display transform wins when there is one. Otherwise the native one is returned, which may
  // itself be empty; the caller turns that into an error.
  if (survey.display_spatial && survey.display_spatial->grid_transform) return survey.display_spatial->grid_transform;
  return survey.native_spatial.grid_transform;
}

// Returns a step that is safe to divide by, which the projection relies on when it turns line
// numbers into grid steps. Negative steps pass, since numbering may run downwards.
double required_regular_axis_step(const SurveyIndexAxisDto& axis, std::string_view name) {
  if (!axis.step)
    throw LasError::validation(
        fmt::format("survey {} axis is irregular; section overlays currently require regular inline/xline axes", name));
  if (*axis.step == 0) throw LasError::validation(fmt::format("survey {} axis step cannot be zero", name));
  return static_cast<double>(*axis.step);
}

// Collects what the projection needs and throws if either axis is irregular, even the one the
// section does not cut. The index is a line number, not a position in the grid.
SectionAxisSpec section_axis_spec(const SurveyIndexGridDto& grid, SectionAxis axis, std::int32_t index) {
  SectionAxisSpec spec;
  spec.inline_step = required_regular_axis_step(grid.inline_axis, "inline");
  spec.xline_step = required_regular_axis_step(grid.xline_axis, "xline");
  spec.axis = axis;
  spec.index = static_cast<double>(index);
  spec.inline_first = static_cast<double>(grid.inline_axis.first);
  spec.xline_first = static_cast<double>(grid.xline_axis.first);
  // A section at a fixed inline runs across the xlines, so its trace count comes from the other
  // axis. With 100 inlines and 200 xlines, an inline section has 200 traces.
  spec.trace_count = axis == SectionAxis::Inline ? grid.xline_axis.count : grid.inline_axis.count;
  return spec;
}

double default_section_tolerance_m(const SurveyMapGridTransformDto& grid, SectionAxis axis) {
  return 0.5 * vector_length_m(axis == SectionAxis::Inline ? grid.inline_basis : grid.xline_basis);
}

// max and min that ignore a NaN operand, as the settings are defined.
SectionDensificationSettings section_densification_settings(const SurveyMapGridTransformDto& grid, double tolerance) {
  // The finer of the two grid spacings counts, with a floor of 1 m so that a degenerate basis
  // vector cannot bring the step down to zero.
  const double spacing =
      std::fmax(std::fmin(vector_length_m(grid.inline_basis), vector_length_m(grid.xline_basis)), 1.0);
  // Steps stay within half a grid spacing, and below the tolerance unless that is under 1 m.
  // Spacings of 25 and 12.5 m with a tolerance of 12.5 m give min(6.25, 12.5) = 6.25 m.
  const double lateral = std::fmin(0.5 * spacing, std::fmax(tolerance, 1.0));
  // The first limit never drops below 5 m, while the other two follow the lateral value, which can
  // go down to 0.5 m.
  return {std::fmax(lateral, 5.0), lateral, lateral};
}

// Tells into how many equal pieces a distance must be cut so that none is longer than the step.
// The result is at least 1, which means no station is added.
std::uint64_t required_axis_subdivisions(double distance, double step) {
  // Written as !(step > 0.0) to refuse zero and negative steps alike. Values that cannot be
  // measured add no stations instead of failing.
  if (!std::isfinite(distance) || !std::isfinite(step) || !(step > 0.0)) return 1;
  // The sign is dropped because a well may also climb. With a step of 12.5, a distance of 100
  // gives 8 pieces and 101 gives ceil(8.08) = 9.
  const double count = std::ceil(std::fabs(distance) / step);
  // 2^64 and above (an infinite ratio included) saturate.
  if (!(count < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
  // The conversion is defined only because larger values have already returned above.
  const auto n = static_cast<std::uint64_t>(count);
  // Two stations at the same place give a count of 0, which is raised to 1 so that the pair still
  // contributes its end station.
  return n < 1 ? 1 : n;
}

double planar_distance_m(const domain::ProjectedPoint2& a, const domain::ProjectedPoint2& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Takes the largest of the counts along the hole, in plan and in depth, so a pair cut into equal
// fractions meets all three limits at once. A quantity missing at either end counts as 1 and
// leaves the decision to the others.
std::uint64_t required_section_subdivisions(const ResolvedTrajectoryStation& a, const ResolvedTrajectoryStation& b,
                                            const SectionDensificationSettings& settings) {
  const std::uint64_t along =
      required_axis_subdivisions(b.measured_depth_m - a.measured_depth_m, settings.max_md_step_m);
  std::uint64_t lateral = 1;
  // Absolute positions are used only if both stations have them. The fallback needs both offsets
  // at both stations, so an absolute position is never measured against a relative one.
  if (a.absolute_xy && b.absolute_xy) {
    lateral = required_axis_subdivisions(planar_distance_m(*a.absolute_xy, *b.absolute_xy), settings.max_xy_chord_m);
  } else if (a.northing_offset_m && a.easting_offset_m && b.northing_offset_m && b.easting_offset_m) {
    lateral = required_axis_subdivisions(
        planar_distance_m({*a.easting_offset_m, *a.northing_offset_m}, {*b.easting_offset_m, *b.northing_offset_m}),
        settings.max_xy_chord_m);
  }
  std::uint64_t vertical = 1;
  // Both depths of a pair must use the same reference. Subtracting a subsea depth from a plain
  // vertical depth would add the datum shift to the distance.
  if (a.true_vertical_depth_m && b.true_vertical_depth_m)
    vertical =
        required_axis_subdivisions(*b.true_vertical_depth_m - *a.true_vertical_depth_m, settings.max_vertical_chord_m);
  else if (a.true_vertical_depth_subsea_m && b.true_vertical_depth_subsea_m)
    vertical = required_axis_subdivisions(*b.true_vertical_depth_subsea_m - *a.true_vertical_depth_subsea_m,
                                          settings.max_vertical_chord_m);
  // For example, 100 m along the hole at a 6.25 m step gives 16, 30 m in plan gives 5 and 95 m of
  // depth gives 16, so the pair is cut into 16 pieces.
  return std::max({along, lateral, vertical});
}

// Gives the exact size of the result of densify_trajectory_for_section without allocating it. The
// two functions must keep the same counting rule, or the limit checked by the caller no longer
// bounds the allocation.
std::uint64_t densified_station_count(const std::vector<ResolvedTrajectoryStation>& stations,
                                      const SectionDensificationSettings& settings) {
  if (stations.size() < 2) return stations.size();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Starts at 1 for the first station. Each pair then adds n: its n - 1 interpolated stations and
  // its end station.
  std::uint64_t total = 1;
  for (std::size_t k = 1; k < stations.size(); ++k) {
    const std::uint64_t n = required_section_subdivisions(stations[k - 1], stations[k], settings);
    // Saturates instead of wrapping. A wrapped sum could come out small and pass the station
    // limit.
    total = n > kMax - total ? kMax : total + n;
  }
  return total;
}

// Keeps the input stations unchanged and in order, and puts interpolated ones between them. The
// size is not limited here, so callers must check densified_station_count first.
std::vector<ResolvedTrajectoryStation> densify_trajectory_for_section(
    const std::vector<ResolvedTrajectoryStation>& stations, const SectionDensificationSettings& settings) {
  if (stations.size() < 2) return stations;
  std::vector<ResolvedTrajectoryStation> out;
  out.push_back(stations.front());
  for (std::size_t k = 1; k < stations.size(); ++k) {
    const auto& a = stations[k - 1];
    const auto& b = stations[k];
    const std::uint64_t n = required_section_subdivisions(a, b, settings);
    // Runs from 1 to n - 1, so neither end is produced twice. With n = 4 the fractions are 0.25,
    // 0.5 and 0.75, and b itself follows as the exact original.
    for (std::uint64_t s = 1; s < n; ++s)
      out.push_back(interpolate_resolved_trajectory_station(a, b, static_cast<double>(s) / static_cast<double>(n)));
    out.push_back(b);
  }
  return out;
}

// Gives the nearest trace, or nothing when that trace lies off the section; positions are not
// clamped to the edge. With 200 traces, 199.4 gives 199 while 199.5 rounds to 200 and is refused.
std::optional<std::uint64_t> rounded_trace_index(std::uint64_t trace_count, double position) {
  const double rounded = std::round(position);  // halves away from zero
  // A position of -0.4 rounds to -0, which is not below zero and is accepted as trace 0, while
  // -0.5 rounds to -1 and is refused.
  if (!std::isfinite(rounded) || rounded < 0.0) return std::nullopt;
  const std::uint64_t last = trace_count == 0 ? 0 : trace_count - 1;
  // Has to come before the cast, because converting a double that does not fit the integer type is
  // undefined.
  if (!(rounded < 18446744073709551616.0)) return std::nullopt;
  const auto index = static_cast<std::uint64_t>(rounded);  // a rounded -0 is 0
  if (index > last) return std::nullopt;
  return index;
}

// Places a station on the section in grid terms: its map position becomes fractional inline and
// xline ordinals, one of which gives the distance from the section and the other the trace.
// Returns nothing if the grid cannot be inverted, the station is too far away, or it lies beyond
// the first or last trace.
std::optional<SectionStationProjection> project_well_station_onto_section(const ResolvedTrajectoryStation& station,
                                                                          const domain::ProjectedPoint2& xy,
                                                                          const SurveyMapGridTransformDto& grid,
                                                                          const SectionAxisSpec& spec,
                                                                          double tolerance) {
  const auto ordinals = invert_survey_grid_transform(grid, xy.x, xy.y);
  if (!ordinals) return std::nullopt;
  const auto [i, j] = *ordinals;
  const double inline_number = spec.inline_first + i * spec.inline_step;
  const double xline_number = spec.xline_first + j * spec.xline_step;
  double offset = 0.0;
  double position = 0.0;
  double trace_coordinate = 0.0;
  if (spec.axis == SectionAxis::Inline) {
    offset = std::fabs((inline_number - spec.index) / spec.inline_step) * vector_length_m(grid.inline_basis);
    position = j;
    trace_coordinate = xline_number;
  } else {
    offset = std::fabs((xline_number - spec.index) / spec.xline_step) * vector_length_m(grid.xline_basis);
    position = i;
    trace_coordinate = inline_number;
  }
  // A station exactly at the tolerance is kept.
  if (offset > tolerance) return std::nullopt;
  const auto trace_index = rounded_trace_index(spec.trace_count, position);
  if (!trace_index) return std::nullopt;
  SectionStationProjection p;
  // Vertical depth comes before subsea depth, and having neither is not a failure here. The depth
  // walk handles the empty value, and the time walk picks its own depth by the model's reference.
  p.depth_m = station.true_vertical_depth_m ? station.true_vertical_depth_m : station.true_vertical_depth_subsea_m;
  p.trace_index = *trace_index;
  // Keeps the fractional line number, whereas trace_index is rounded to the nearest trace.
  p.trace_coordinate = trace_coordinate;
  return p;
}

std::string format_fixed3(double value) {
  // Gives NaN one fixed spelling in the notes, where the formatter would write it in lower case.
  if (std::isnan(value)) return "NaN";
  return fmt::format("{:.3f}", value);
}

// ---------------------------------------------------------------- segments

namespace {

constexpr const char* kSplitNoXy = "segment was split because a resolved trajectory station has no absolute XY";
constexpr const char* kSplitOutside =
    "segment was split because the resolved trajectory moved outside the section tolerance ribbon";

// Pending samples and the notes the next closed segment takes.
class SegmentWalk {
 public:
  // The opening note goes to the first segment only if a sample arrives before any split, since a
  // split replaces the waiting notes.
  explicit SegmentWalk(std::string first_note) { pending_notes_.push_back(std::move(first_note)); }

  void add(SectionWellOverlaySampleDto sample) { pending_.push_back(std::move(sample)); }

  // Closes the pending samples, if any, then the reason becomes the notes of
  // the next segment.
  void split(std::string reason) {
    // Splitting with nothing pending adds no empty segment. After several unusable stations in a
    // row, only the last reason is therefore left for the next segment.
    if (!pending_.empty()) segments_.push_back({std::move(pending_), pending_notes_});
    // The vector has just been moved from, and clearing it gives it a known empty state for the
    // next samples.
    pending_.clear();
    pending_notes_.assign(1, std::move(reason));
  }

  // Callable only on an rvalue, because it empties the walk. Callers write
  // std::move(walk).finish() and must not use the walk afterwards.
  std::vector<SectionWellOverlaySegmentDto> finish() && {
    if (!pending_.empty()) segments_.push_back({std::move(pending_), std::move(pending_notes_)});
    return std::move(segments_);
  }

 private:
  std::vector<SectionWellOverlaySegmentDto> segments_;
  std::vector<SectionWellOverlaySampleDto> pending_;
  std::vector<std::string> pending_notes_;
};

// The value is what the display plots vertically: a depth in the depth overlay, two-way time in
// the time overlay. The depth overlay passes no time, so twt_ms stays empty there.
SectionWellOverlaySampleDto sample_of(const ResolvedTrajectoryStation& s, const domain::ProjectedPoint2& xy,
                                      const SectionStationProjection& p, double value, std::optional<double> twt) {
  SectionWellOverlaySampleDto out;
  out.trace_index = p.trace_index;
  out.trace_coordinate = p.trace_coordinate;
  out.sample_value = value;
  out.x = xy.x;
  out.y = xy.y;
  out.measured_depth_m = s.measured_depth_m;
  out.true_vertical_depth_m = s.true_vertical_depth_m;
  out.true_vertical_depth_subsea_m = s.true_vertical_depth_subsea_m;
  out.twt_ms = twt;
  return out;
}

}  // namespace

// Walks the refined stations in order, so consecutive usable ones form one segment and a gap
// begins a new one. It also writes to two arguments: it appends to notes and fills depth_reference
// if that is still empty.
std::vector<SectionWellOverlaySegmentDto> depth_section_overlay_segments(
    const std::vector<ResolvedTrajectoryStation>& stations, const SurveyMapGridTransformDto& grid,
    const SectionAxisSpec& spec, double tolerance, const SectionDensificationSettings& settings,
    std::vector<std::string>& notes, std::optional<DepthReferenceKind>& depth_reference) {
  SegmentWalk walk(fmt::format(
      "depth overlay uses a densified trajectory polyline with max MD step {} m, max XY chord {} m, and max "
      "vertical chord {} m",
      format_fixed3(settings.max_md_step_m), format_fixed3(settings.max_xy_chord_m),
      format_fixed3(settings.max_vertical_chord_m)));
  for (const auto& s : stations) {
    if (!s.absolute_xy) {
      walk.split(kSplitNoXy);
      continue;
    }
    const auto p = project_well_station_onto_section(s, *s.absolute_xy, grid, spec, tolerance);
    if (!p) {
      walk.split(kSplitOutside);
      continue;
    }
    if (!p->depth_m) {
      // This gap is reported once per station in the overlay's notes, in addition to the reason
      // attached to the next segment. The other two kinds of gap leave only the segment note.
      notes.push_back(
          fmt::format("station at measured depth {} m has no TVD/TVDSS depth, so it was omitted from the depth overlay",
                      format_fixed3(s.measured_depth_m)));
      walk.split("segment was split because a resolved trajectory station has no depth-domain value");
      continue;
    }
    // Set once, by the first station that yields a sample. The choice must mirror the order in
    // project_well_station_onto_section, which also prefers vertical depth.
    if (!depth_reference)
      depth_reference = s.true_vertical_depth_m ? DepthReferenceKind::TrueVerticalDepth
                                                : DepthReferenceKind::TrueVerticalDepthSubsea;
    walk.add(sample_of(s, *s.absolute_xy, *p, *p->depth_m, std::nullopt));
  }
  return std::move(walk).finish();
}

// Follows the same walk as the depth version, but a station also needs a depth in the model's
// reference and a time within the model's coverage. Either one missing ends the segment.
std::vector<SectionWellOverlaySegmentDto> time_section_overlay_segments(
    const std::vector<ResolvedTrajectoryStation>& stations, const SurveyMapGridTransformDto& grid,
    const SectionAxisSpec& spec, double tolerance, const WellTimeDepthModel1D& model) {
  SegmentWalk walk("time overlay uses the active compiled well time-depth model evaluated along the densified "
                   "trajectory polyline");
  for (const auto& s : stations) {
    if (!s.absolute_xy) {
      walk.split(kSplitNoXy);
      continue;
    }
    const auto p = project_well_station_onto_section(s, *s.absolute_xy, grid, spec, tolerance);
    if (!p) {
      walk.split(kSplitOutside);
      continue;
    }
    // The depth is chosen by the model's reference and not taken from the projection, whose choice
    // of vertical or subsea depth may differ from what the model is defined on.
    const std::optional<double> depth = depth_for_model(s, model.depth_reference);
    if (!depth) {
      walk.split(
          "segment was split because a resolved trajectory station does not contain the depth reference required "
          "by the active well model");
      continue;
    }
    const std::optional<double> time = interpolate_well_time_depth_model_ms(model, *depth);
    if (!time) {
      walk.split("segment was split because the active well model has no time coverage for that trajectory interval");
      continue;
    }
    // Brings one-way times to two-way before they are stored, so a one-way 850 ms is shown at 1700
    // ms. The same value then serves as the plotted value and as twt_ms.
    const double twt = display_time_ms(model.travel_time_reference, models::TravelTimeReference::TwoWay, *time);
    walk.add(sample_of(s, *s.absolute_xy, *p, twt, twt));
  }
  return std::move(walk).finish();
}

}  // namespace quarvel_project::project::inline survey_map

namespace quarvel_project::project {

namespace text = quarvel_platform::text;

// Does the work common to all wells once and then resolves them one by one. Overlays come back in
// request order, one per id, and an exception for one wellbore ends the whole request without a
// partial response.
project_contracts::ResolveSectionWellOverlaysResponse survey_map::resolve_section_well_overlays(
    QuarvelProject& project, const project_contracts::SectionWellOverlayRequestDto& request) {
  // Trimmed for the test only, so an id of nothing but blanks is refused here instead of failing
  // later as an unknown asset.
  if (text::trim(request.survey_asset_id).empty())
    throw LasError::validation("section well overlay request requires a survey asset id");
  if (request.wellbore_ids.empty())
    throw LasError::validation("section well overlay request requires at least one wellbore id");
  const ResolvedSurveyMapSurveyDto survey = resolve_survey_map_survey(project, request.survey_asset_id, std::nullopt);
  const std::optional<SurveyMapGridTransformDto> grid = preferred_section_grid_transform(survey);
  if (!grid)
    throw LasError::validation(
        fmt::format("survey '{}' has no mappable grid transform for section overlays", survey.name));
  const SectionAxisSpec spec = section_axis_spec(survey.index_grid, request.axis, request.index);
  // A tolerance in the request replaces the default of half the line spacing and is used as given.
  const double tolerance = request.tolerance_m ? *request.tolerance_m
                                               : default_section_tolerance_m(*grid, request.axis);

  project_contracts::ResolveSectionWellOverlaysResponse out;
  out.schema_version = 1;
  out.overlays.reserve(request.wellbore_ids.size());
  for (const auto& wellbore_id : request.wellbore_ids)
    out.overlays.push_back(
        resolve_single_section_well_overlay(project, WellboreId(wellbore_id), survey, *grid, spec, request, tolerance));
  return out;
}

// Prepares the refined stations and the notes that both domains share, then either hands over to
// the time version or builds the depth overlay itself.
ResolvedSectionWellOverlayDto survey_map::resolve_single_section_well_overlay(
    QuarvelProject& project, const WellboreId& wellbore_id, const ResolvedSurveyMapSurveyDto& survey,
    const SurveyMapGridTransformDto& grid, const SectionAxisSpec& spec,
    const project_contracts::SectionWellOverlayRequestDto& request, double tolerance) {
  const WellboreRecord wellbore = project.wellbore_by_id(wellbore_id);
  const auto trajectory = resolve_wellbore_trajectory(project, wellbore_id);

  std::vector<std::string> notes = trajectory.notes;
  notes.push_back(fmt::format("section overlay projected against survey '{}'", survey.name));
  notes.push_back(fmt::format("section tolerance is {} m", format_fixed3(tolerance)));

  const SectionDensificationSettings settings = section_densification_settings(grid, tolerance);
  // Counted before anything is allocated: corrupt depths or offsets would
  // otherwise ask for billions of stations.
  if (densified_station_count(trajectory.stations, settings) > kMaxSectionOverlayStations)
    throw LasError::validation(
        fmt::format("trajectory of wellbore '{}' would densify to more than {} stations for the section overlay",
                    wellbore_id.as_str(), kMaxSectionOverlayStations));
  std::vector<ResolvedTrajectoryStation> stations = densify_trajectory_for_section(trajectory.stations, settings);
  if (stations.size() > trajectory.stations.size())
    notes.push_back(fmt::format("trajectory densified from {} to {} stations before section projection",
                                trajectory.stations.size(), stations.size()));

  // Must return at once, because the notes have been moved into the call and are not usable here
  // afterwards.
  if (request.display_domain == SectionWellOverlayDomainDto::Time)
    return resolve_time_section_well_overlay(project, wellbore, stations, grid, spec, request, std::move(notes),
                                             tolerance);

  ResolvedSectionWellOverlayDto out;
  out.well_id = wellbore.well_id.as_str();
  out.wellbore_id = wellbore.id.as_str();
  out.name = wellbore.name;
  out.display_domain = SectionWellOverlayDomainDto::Depth;
  // Appends to notes and sets the depth reference, so it has to run before the notes are moved
  // into the diagnostics.
  out.segments = depth_section_overlay_segments(stations, grid, spec, tolerance, settings, notes, out.depth_reference);
  if (out.segments.empty())
    notes.emplace_back(
        "no resolved trajectory stations fell within the requested section tolerance and depth-domain coverage");
  out.diagnostics = std::move(notes);
  return out;
}

ResolvedSectionWellOverlayDto survey_map::resolve_time_section_well_overlay(
    QuarvelProject& project, const WellboreRecord& wellbore, const std::vector<ResolvedTrajectoryStation>& stations,
    const SurveyMapGridTransformDto& grid, const SectionAxisSpec& spec,
    const project_contracts::SectionWellOverlayRequestDto& request, std::vector<std::string> notes, double tolerance) {
  ResolvedSectionWellOverlayDto out;
  out.well_id = wellbore.well_id.as_str();
  out.wellbore_id = wellbore.id.as_str();
  out.name = wellbore.name;
  out.display_domain = SectionWellOverlayDomainDto::Time;

  std::vector<AssetId> candidates;
  candidates.reserve(request.active_well_model_ids.size());
  for (const auto& id : request.active_well_model_ids) candidates.emplace_back(id);
  const auto model = resolve_active_well_time_depth_model(project, wellbore.id, candidates);
  // Having no model is an ordinary outcome and not an error. The overlay comes back without
  // segments, with a diagnostic and, if the request named models, the first of their ids.
  if (!model) {
    notes.emplace_back(
        "time-domain section overlay requires an active compiled well time-depth model for this wellbore");
    if (!request.active_well_model_ids.empty()) out.active_model_id = request.active_well_model_ids.front();
    out.diagnostics = std::move(notes);
    return out;
  }
  // The names refer into the optional above, so that has to stay alive until the function returns.
  const auto& [model_id, model_1d] = *model;
  // Only tells the reader about the conversion, which takes place sample by sample in
  // time_section_overlay_segments.
  if (model_1d.travel_time_reference == quarvel_seismic::contracts::models::TravelTimeReference::OneWay)
    notes.push_back(
        fmt::format("active well model '{}' is one-way time; section overlay converts it to two-way time for display",
                    model_id.as_str()));
  out.segments = time_section_overlay_segments(stations, grid, spec, tolerance, model_1d);
  if (out.segments.empty())
    notes.emplace_back(
        "no resolved trajectory stations fell within both the section tolerance ribbon and the active well-model "
        "time coverage");
  out.diagnostics = std::move(notes);
  out.active_model_id = model_id.as_str();
  out.depth_reference = model_1d.depth_reference;
  // Fixed to two-way whatever the model uses, because the samples have been converted by now.
  // Copying the model's reference would mislabel those from a one-way model.
  out.travel_time_reference = quarvel_seismic::contracts::models::TravelTimeReference::TwoWay;
  return out;
}

}  // namespace quarvel_project::project
