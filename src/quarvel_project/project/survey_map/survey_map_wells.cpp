// The plan geometry of a wellbore on the survey map.

#include "quarvel_project/project/survey_map/survey_map_wells.hpp"

#include <utility>

#include <fmt/format.h>

#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/survey_map/survey_map.hpp"
#include "quarvel_project/project/well_views/well_views.hpp"
#include "quarvel_project/project/wells/asset_rows.hpp"
#include "quarvel_project/project/wells/marker_horizon_residuals.hpp"

namespace quarvel_project::project::inline survey_map {

namespace text = quarvel_platform::text;
using resolve_dtos::DisplayOutcome;
using resolve_dtos::DisplayUnavailableReason;
using Status = SurveyMapTransformStatusDto;

// Collects the stations that have a position, lets decide_well_display choose an outcome, then
// fills the geometry for that outcome. Messages are appended to the caller's notes, so entries
// already there stay in front.
SurveyMapWellGeometry resolve_survey_map_well_geometry(
    const quarvel_seismic::contracts::models::ResolvedTrajectoryGeometry& trajectory,
    const std::optional<std::string>& display_id, std::vector<std::string>& notes) {
  std::vector<ProjectedPoint2Dto> points;
  // Station order is kept, which matters because the first point kept later becomes the surface
  // location.
  for (const auto& station : trajectory.stations)
    if (station.absolute_xy) points.push_back(projected_point_dto_from_seismic(*station.absolute_xy));
  // With five stations of which three have a position, 3 < 5 makes the result partial. A
  // trajectory without stations gives 0 < 0, so it is empty but not partial.
  const bool partial = points.size() < trajectory.stations.size();
  if (partial)
    notes.emplace_back(
        "trajectory stations without resolved absolute XY were omitted from the survey-map plan trajectory");

  std::optional<CoordinateReferenceDto> native;
  if (trajectory.coordinate_reference) native = coordinate_reference_dto_from_seismic(*trajectory.coordinate_reference);
  // A blank identifier counts as no identifier at all. Only this copy is trimmed; native keeps its
  // text as it was resolved.
  std::optional<std::string> source_id;
  if (native && native->id) {
    std::string_view trimmed = text::trim(*native->id);
    if (!trimmed.empty()) source_id = std::string(trimmed);
  }
  // The view borrows the caller's string, so no copy is made here.
  const std::optional<std::string_view> display = display_id ? std::optional<std::string_view>(*display_id)
                                                             : std::nullopt;
  const SurveyMapDisplayTransformRequest request(source_id, display);
  const auto& target = request.target_coordinate_reference_id();

  // The choice rests on the two identifiers and on whether at least one point was kept; missing
  // stations do not enter it and are passed separately to the status below.
  const resolve_dtos::DisplayDecision decision =
      resolve_dtos::decide_well_display(target, request.source_coordinate_reference_id(), !points.empty());
  const Status status = resolve_dtos::well_transform_status(decision.outcome, partial);
  // Takes the status just computed, so the two calls cannot change places.
  const bool degraded = resolve_dtos::well_degraded(status, partial);

  SurveyMapWellGeometry g;
  g.transform_status = status;
  switch (decision.outcome) {
    // The points go out as resolved, and the reference stays unset when the trajectory has none.
    case DisplayOutcome::NativeOnly:
      g.coordinate_reference = native;
      g.transform_diagnostics = request.diagnostics(std::nullopt, std::nullopt, std::nullopt, degraded, {});
      break;
    case DisplayOutcome::Unavailable: {
      std::string note;
      // Relies on the decision carrying a reason whenever its outcome is Unavailable.
      switch (*decision.reason) {
        case DisplayUnavailableReason::DisplayReferenceNotTransformable:
          note =
              fmt::format("display coordinate reference '{}' is not yet supported for well-map reprojection; phase 2 "
                          "currently accepts only EPSG identifiers",
                          *target);
          break;
        // Both reasons leave nothing to transform, so they share one message.
        case DisplayUnavailableReason::NoAbsoluteStationPositions:
        case DisplayUnavailableReason::NoMapGeometry:
          note = fmt::format(
              "display coordinate reference '{}' was requested but the well trajectory has no transformable "
              "absolute XY geometry",
              *target);
          break;
        case DisplayUnavailableReason::NativeReferenceUnknown:
          note = fmt::format(
              "display coordinate reference '{}' was requested but the well effective native CRS is unknown", *target);
          break;
        // Dereferences source_id, so this reason must come only with a native identifier that is
        // not blank.
        case DisplayUnavailableReason::NativeReferenceNotTransformable:
          note = fmt::format(
              "well effective native CRS '{}' is not yet supported for reprojection; phase 2 currently accepts "
              "only EPSG identifiers",
              *source_id);
          break;
      }
      // The same text goes to the caller's notes and to the diagnostics, hence the copy.
      notes.push_back(note);
      g.transform_diagnostics = request.diagnostics(std::nullopt, std::nullopt, std::nullopt, degraded, {note});
      // Returning here skips the assignments after the switch, so the result has neither surface
      // location nor plan trajectory, even if points were collected.
      return g;
    }
    case DisplayOutcome::Equivalent: {
      // The coordinates stay untouched. The native reference keeps its other fields and takes the
      // requested spelling of the identifier; without a native reference, only the identifier is
      // set.
      CoordinateReferenceDto reference = native.value_or(CoordinateReferenceDto{});
      reference.id = *target;
      g.coordinate_reference = std::move(reference);
      std::vector<std::string> diagnostic_notes;
      if (partial)
        diagnostic_notes.emplace_back("display well-map geometry is partial because some stations have no absolute XY");
      g.transform_diagnostics =
          request.diagnostics(std::nullopt, "identity", 0.0, degraded, std::move(diagnostic_notes));
      break;
    }
    case DisplayOutcome::Reproject: {
      // One transformer serves the whole trajectory, and each point is replaced in place, so order
      // and count do not change.
      auto transformer = build_proj_transformer(*source_id, *target);
      for (auto& p : points) p = transform_point(transformer, p);
      notes.push_back(fmt::format("display well-map geometry was reprojected from {} to {}", *source_id, *target));
      // Only the identifier of the target is known here. Copying the native name or unit would
      // attach them to a different reference system.
      g.coordinate_reference = CoordinateReferenceDto{*target, std::nullopt, std::nullopt, std::nullopt};
      // The general notes already mention omitted stations from the check near the top, while the
      // diagnostics are a separate list and have to say it themselves.
      std::string note =
          partial ? fmt::format("display well-map geometry was reprojected from {} to {}, but stations without "
                                "absolute XY were omitted",
                                *source_id, *target)
                  : fmt::format("display well-map geometry was reprojected from {} to {}", *source_id, *target);
      g.transform_diagnostics = request.diagnostics("proj_crs_to_crs",
                                                    fmt::format("proj_crs_to_crs:{}->{}", *source_id, *target),
                                                    std::nullopt, degraded, {std::move(note)});
      break;
    }
  }
  // Taken after the switch so that it is in the same reference as the trajectory, and before the
  // move that empties points. If the first station has no position, the first one that has becomes
  // the surface location.
  if (!points.empty()) g.surface_location = points.front();
  g.plan_trajectory = std::move(points);
  return g;
}

}  // namespace quarvel_project::project::inline survey_map

namespace quarvel_project::project {

// Joins two separate results: the depth and offset rows of each bound trajectory asset, and the
// plan geometry from the resolved trajectory.
ResolvedSurveyMapWellDto survey_map::resolve_survey_map_well(QuarvelProject& project, const WellboreId& wellbore_id,
                                                             const std::optional<std::string>& display_id) {
  const WellboreRecord wellbore = project.wellbore_by_id(wellbore_id);
  const auto trajectory = resolve_wellbore_trajectory(project, wellbore_id);

  std::vector<resolve_dtos::SurveyMapTrajectoryDto> trajectories;
  for (const auto& summary : project.asset_summaries(wellbore_id, AssetKind::Trajectory)) {
    const AssetRecord& asset = summary.asset;
    if (asset.status != AssetStatus::Bound) continue;
    const AssetCollectionRecord collection = project.collection_by_id(asset.collection_id);
    const auto rows = read_trajectory_rows(project, asset.id);
    // An asset without rows is left out, so a wellbore that has only such assets gets the same
    // note as one with none.
    if (rows.empty()) continue;
    resolve_dtos::SurveyMapTrajectoryDto entry;
    entry.asset_id = asset.id.as_str();
    entry.logical_asset_id = asset.logical_asset_id.as_str();
    // The displayed name belongs to the collection, not to the asset record.
    entry.asset_name = collection.name;
    entry.rows.reserve(rows.size());
    // The values are matched by position, so their order must follow the row DTO; note that
    // northing comes before easting.
    for (const auto& r : rows)
      entry.rows.push_back({r.measured_depth, r.true_vertical_depth, r.true_vertical_depth_subsea, r.azimuth_deg,
                            r.inclination_deg, r.northing_offset, r.easting_offset});
    trajectories.push_back(std::move(entry));
  }

  // A copy, because the geometry step appends to it; the resolver's own notes therefore come
  // first.
  std::vector<std::string> notes = trajectory.notes;
  if (trajectories.empty()) notes.emplace_back("no current trajectory assets are available for this wellbore");
  SurveyMapWellGeometry geometry = resolve_survey_map_well_geometry(trajectory, display_id, notes);

  ResolvedSurveyMapWellDto out;
  out.well_id = wellbore.well_id.as_str();
  out.wellbore_id = wellbore.id.as_str();
  out.name = wellbore.name;
  out.coordinate_reference = std::move(geometry.coordinate_reference);
  out.transform_status = geometry.transform_status;
  out.transform_diagnostics = std::move(geometry.transform_diagnostics);
  out.surface_location = geometry.surface_location;
  out.plan_trajectory = std::move(geometry.plan_trajectory);
  out.trajectories = std::move(trajectories);
  // Moved only after the geometry call above has added its messages.
  out.notes = std::move(notes);
  return out;
}

}  // namespace quarvel_project::project
