// Well views: the resolved trajectory of a wellbore.

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/well_views/well_views.hpp"
#include "quarvel_project/project/wells/asset_rows.hpp"
#include "quarvel_project/project/wells/well_math.hpp"

namespace quarvel_project::project {

using quarvel_seismic::contracts::domain::ProjectedPoint2;
using quarvel_seismic::contracts::models::ResolvedTrajectoryGeometry;

// Merges the wellbore's trajectory assets into one list of stations in measured-depth order.
// Relative offsets become map positions only where the anchor and the asset's coordinate reference
// allow it. Gaps such as missing rows, units or an anchor are reported in the notes, while a wrong
// definitive asset throws.
ResolvedTrajectoryGeometry well_views::resolve_wellbore_trajectory(QuarvelProject& project,
                                                                   const WellboreId& wellbore_id) {
  WellboreRecord wellbore = project.wellbore_by_id(wellbore_id);
  std::optional<WellboreAnchorReference> anchor;
  if (wellbore.geometry && wellbore.geometry->anchor) anchor = wellbore.geometry->anchor;

  std::optional<std::string> fingerprint;
  if (anchor) {
    // The hash covers the anchor's whole JSON text, and it goes into the geometry's id below, so
    // the id is tied to the anchor as well as to the assets.
    fingerprint = stable_project_blob_hash("wellbore-anchor", quarvel_core::compact_json(*anchor));
  }

  std::vector<std::string> notes;
  std::vector<std::string> contributing;
  std::vector<ResolvedTrajectoryStation> stations;
  // The anchor's reference comes first. Without one, the first asset that has rows and a reference
  // supplies it in the loop below.
  std::optional<CoordinateReferenceDescriptor> current = anchor ? anchor->coordinate_reference
                                                                : std::optional<CoordinateReferenceDescriptor>{};
  bool depth_unit_noted = false, coordinate_unit_noted = false, merged_noted = false;

  std::vector<AssetRecord> selected;
  // A definitive trajectory replaces the search for current assets. If it has the wrong kind or
  // belongs to another wellbore, the call fails instead of falling back to the others.
  if (wellbore.definitive_trajectory_asset_id) {
    AssetRecord asset = project.asset_by_id(*wellbore.definitive_trajectory_asset_id);
    require_asset_kind(asset, AssetKind::Trajectory);
    if (asset.wellbore_id != wellbore_id)
      throw quarvel_core::LasError::validation(fmt::format(
          "definitive trajectory asset '{}' does not belong to wellbore '{}'", asset.id.text, wellbore_id.text));
    notes.push_back(fmt::format("using definitive trajectory asset '{}'", asset.id.text));
    selected.push_back(std::move(asset));
  } else {
    for (auto& summary : project.asset_summaries(wellbore_id, AssetKind::Trajectory))
      if (summary.is_current) selected.push_back(std::move(summary.asset));
  }
  if (selected.empty()) notes.emplace_back("no current trajectory assets are available for this wellbore");

  for (const auto& asset : selected) {
    const std::string& asset_id = asset.id.text;
    // Tested when a further asset comes up after one has already contributed. Assets without rows
    // do not count as contributors, and the flag keeps the note to one.
    if (!merged_noted && !contributing.empty()) {
      notes.emplace_back("multiple current trajectory assets were merged in measured-depth order");
      merged_noted = true;
    }
    auto rows = read_trajectory_rows(project, asset.id);
    if (rows.empty()) {
      notes.push_back(fmt::format("trajectory asset '{}' has no trajectory rows", asset_id));
      // Skipping here keeps the asset out of the source ids and the geometry's key, and its units
      // are not looked at.
      continue;
    }
    const auto& meta = asset.manifest.reference_metadata;
    auto asset_reference =
        coordinate_reference_descriptor_from_project(meta.coordinate_reference, meta.unit_system.coordinate_unit);
    validate_metric_length_unit(meta.unit_system.depth_unit, "depth", asset_id);
    validate_metric_length_unit(meta.unit_system.coordinate_unit, "coordinate", asset_id);
    // The flag is shared by all assets, so only the first one without a depth unit is named in the
    // notes.
    if (!meta.unit_system.depth_unit && !depth_unit_noted) {
      notes.push_back(fmt::format(
          "trajectory asset '{}' does not store a depth unit; resolved depth fields assume the source values "
          "are already meters",
          asset_id));
      depth_unit_noted = true;
    }
    if (!meta.unit_system.coordinate_unit && !coordinate_unit_noted) {
      notes.push_back(fmt::format(
          "trajectory asset '{}' does not store a coordinate unit; resolved offset fields assume the source "
          "values are already meters",
          asset_id));
      coordinate_unit_noted = true;
    }
    if (!current) {
      current = asset_reference;
    } else if (asset_reference && !coordinate_reference_descriptors_compatible(*current, *asset_reference)) {
      notes.push_back(fmt::format(
          "trajectory asset '{}' uses a different coordinate reference than the current resolved trajectory "
          "geometry; absolute XY was left unresolved",
          asset_id));
      current.reset();
    }
    // Decided for each asset, so one trajectory can get map positions while another in the same
    // merge keeps only its offsets.
    bool absolute = can_resolve_absolute_xy(anchor, asset_reference, asset_id, notes);
    contributing.push_back(asset_id);
    for (auto& s : resolve_trajectory_rows(rows, asset_id, notes)) {
      // Position is anchor plus offset: an anchor x of 500000 with an easting offset of 12.5 gives
      // 500012.5. Both offsets are needed. In the other case the position is cleared, so no
      // station keeps one that was not computed here.
      if (absolute && anchor && s.easting_offset_m && s.northing_offset_m)
        s.absolute_xy =
            ProjectedPoint2{anchor->location.x + *s.easting_offset_m, anchor->location.y + *s.northing_offset_m};
      else s.absolute_xy.reset();
      stations.push_back(std::move(s));
    }
  }
  if (!anchor)
    notes.emplace_back("wellbore geometry has no anchor, so absolute XY could not be resolved from relative offsets");
  // Stations were appended asset by asset, so the sort has to wait until all assets are in.
  quarvel_seismic::contracts::models::sort_stations_by_measured_depth(stations);

  // The exact text, Some("...") or None, is part of the hashed key. Writing it another way would
  // change the id of each resolved trajectory.
  std::string fingerprint_debug = fingerprint ? fmt::format("Some(\"{}\")", *fingerprint) : std::string("None");
  // Has to be built before the contributing ids are moved into the geometry below. The ids are
  // joined in the order the assets were merged, so a different order gives a different key.
  std::string key = fmt::format("{}|{}|{}", wellbore.id.text, fingerprint_debug, fmt::join(contributing, "|"));

  ResolvedTrajectoryGeometry geometry;
  geometry.id = stable_project_blob_hash("resolved-trajectory", key);
  geometry.wellbore_id = wellbore.id.text;
  geometry.source_asset_ids = std::move(contributing);
  geometry.coordinate_reference = current;
  geometry.anchor_fingerprint = fingerprint;
  geometry.stations = std::move(stations);
  geometry.notes = std::move(notes);
  return geometry;
}

}  // namespace quarvel_project::project
