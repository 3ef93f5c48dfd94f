// Well views: the log curves of a log asset and the well panel resolver.

#include "quarvel_project/project/well_views/well_panel.hpp"

#include <fmt/format.h>

#include <map>

#include "quarvel_compute/semantics/semantics.hpp"
#include "quarvel_core/asset/aliases.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_package/storage/package.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/well_views/log_curves.hpp"
#include "quarvel_project/project/well_views/well_views.hpp"
#include "quarvel_project/project/wells/asset_rows.hpp"
#include "quarvel_project/project/wells/well_math.hpp"

namespace quarvel_project::project {

using quarvel_compute::functions::LogCurveData;
using quarvel_compute::semantics::CurveSemanticDescriptor;
using namespace quarvel_project::project_contracts;

// No name filter is passed on, so the result includes the index curve along with the other numeric
// ones. The semantics come from the asset's manifest, and curves it does not describe are
// classified by the builder.
std::vector<LogCurveData> well_views::read_log_curve_data(QuarvelProject& project, const AssetId& id) {
  AssetRecord asset = project.asset_by_id(id);
  require_asset_kind(asset, AssetKind::Log);
  auto session = quarvel_package::storage::open_package(asset.package_path);
  return log_curve_data_for_compute(session.file(), asset.manifest.curve_semantics);
}

namespace {

// A panel entry of one asset: its ids and its collection's name.
template <typename Set>
Set row_set(const AssetRecord& asset, const AssetCollectionRecord& collection) {
  // Works for any entry type that has these three fields; the caller fills in the rows or samples.
  Set set;
  set.asset_id = asset.id.text;
  set.logical_asset_id = asset.logical_asset_id.text;
  set.asset_name = collection.name;
  return set;
}

// Serves both top rows and well marker rows, which share these field names. A marker's kind and
// note are not carried into the panel.
template <typename Row>
WellPanelTopRowDto top_row_dto(const Row& r) {
  WellPanelTopRowDto d;
  d.name = r.name;
  d.top_depth = r.top_depth;
  d.base_depth = r.base_depth;
  d.source = r.source;
  d.source_depth_reference = r.source_depth_reference;
  d.depth_domain = r.depth_domain;
  d.depth_datum = r.depth_datum;
  return d;
}

}  // namespace

ResolvedWellPanelWellDto well_views::resolve_well_panel_well(QuarvelProject& project, const WellboreId& wellbore_id,
                                                             const std::optional<double>& depth_min,
                                                             const std::optional<double>& depth_max) {
  WellboreRecord wellbore = project.wellbore_by_id(wellbore_id);
  std::optional<project_assets::DepthRange> range;
  // With neither bound given the range stays unset, and with one bound it is open on the other
  // side. The trajectory and observation readers take this range, while logs, tops and markers are
  // read whole and filtered afterwards.
  if (depth_min || depth_max) range = project_assets::DepthRange{depth_min, depth_max};

  ResolvedWellPanelWellDto well;
  well.well_id = wellbore.well_id.text;
  well.wellbore_id = wellbore.id.text;
  well.name = wellbore.name;
  // This label is the same for each well. A top row's own depth datum travels with the row
  // instead.
  well.native_depth_datum = "measured_depth";
  // Gathers the depths of everything that makes it into the panel, across all assets; the depth
  // mapping at the end is built from it.
  std::vector<double> depths;

  for (const auto& summary : project.asset_summaries(wellbore_id)) {
    // Assets that are not current add neither entries nor depths.
    if (!summary.is_current) continue;
    const AssetRecord& asset = summary.asset;
    AssetCollectionRecord collection = project.collection_by_id(asset.collection_id);
    switch (asset.asset_kind) {
      case AssetKind::Log:
        for (const auto& curve : read_log_curve_data(project, asset.id)) {
          auto kept = filter_log_curve_for_depth_range(curve, depth_min, depth_max);
          // A curve with no samples in the range is left out entirely instead of appearing as an
          // empty track.
          if (kept.depths.empty()) continue;
          // This copy has to come before the move into the entry below, which empties kept.depths.
          depths.insert(depths.end(), kept.depths.begin(), kept.depths.end());
          auto dto = row_set<WellPanelLogCurveDto>(asset, collection);
          dto.curve_name = kept.curve_name;
          dto.original_mnemonic = kept.original_mnemonic;
          dto.unit = kept.unit;
          dto.semantic_type = std::string(quarvel_compute::semantics::name(kept.semantic_type));
          dto.log_type = std::string(quarvel_compute::semantics::log_type_name(kept.semantic_type));
          dto.depths = std::move(kept.depths);
          dto.values = std::move(kept.values);
          well.logs.push_back(std::move(dto));
        }
        break;
      case AssetKind::Trajectory: {
        auto rows = read_trajectory_rows(project, asset.id, range);
        // The break leaves only the switch, so the loop goes on with the next asset and no empty
        // trajectory entry is added.
        if (rows.empty()) break;
        auto set = row_set<WellPanelTrajectoryDto>(asset, collection);
        for (const auto& r : rows) {
          depths.push_back(r.measured_depth);
          // The values are matched to the row's fields by position, so their order here must
          // follow the declaration of the row type.
          set.rows.push_back({r.measured_depth, r.true_vertical_depth, r.true_vertical_depth_subsea, r.azimuth_deg,
                              r.inclination_deg, r.northing_offset, r.easting_offset});
        }
        well.trajectories.push_back(std::move(set));
        break;
      }
      // Both kinds end up in the same list of the panel and are told apart by set_kind.
      case AssetKind::TopSet:
      case AssetKind::WellMarkerSet: {
        auto set = row_set<WellPanelTopSetDto>(asset, collection);
        if (asset.asset_kind == AssetKind::TopSet) {
          set.set_kind = "top_set";
          for (const auto& r : filter_top_rows_for_depth_range(read_tops(project, asset.id), depth_min, depth_max))
            set.rows.push_back(top_row_dto(r));
        } else {
          set.set_kind = "well_marker_set";
          for (const auto& r :
               filter_well_marker_rows_for_depth_range(read_well_marker_rows(project, asset.id), depth_min, depth_max))
            set.rows.push_back(top_row_dto(r));
        }
        // Tested after filtering, so a set whose rows all lie outside the range disappears as
        // well.
        if (set.rows.empty()) break;
        // Only the top depths feed the mapping; a base depth stays in its row.
        for (const auto& r : set.rows) depths.push_back(r.top_depth);
        well.top_sets.push_back(std::move(set));
        break;
      }
      case AssetKind::PressureObservation: {
        auto rows = read_pressure_observations(project, asset.id, range);
        if (rows.empty()) break;
        auto set = row_set<WellPanelPressureSetDto>(asset, collection);
        for (const auto& r : rows) {
          // An observation without a measured depth is still listed, but has no depth to add to
          // the mapping.
          if (r.measured_depth) depths.push_back(*r.measured_depth);
          set.rows.push_back({r.measured_depth, r.pressure, r.phase, r.test_kind, r.timestamp});
        }
        well.pressure_observations.push_back(std::move(set));
        break;
      }
      case AssetKind::DrillingObservation: {
        auto rows = read_drilling_observations(project, asset.id, range);
        if (rows.empty()) break;
        auto set = row_set<WellPanelDrillingSetDto>(asset, collection);
        for (const auto& r : rows) {
          // As with pressures, a row without a measured depth is shown but adds nothing to the
          // mapping.
          if (r.measured_depth) depths.push_back(*r.measured_depth);
          set.rows.push_back({r.measured_depth, r.event_kind, r.value, r.unit, r.timestamp, r.comment});
        }
        well.drilling_observations.push_back(std::move(set));
        break;
      }
      // Other asset kinds have no place in the panel and are passed over without an error.
      default: break;
    }
  }
  // Panel depth equals native depth, so each pair holds the same number twice: 1000 becomes {1000,
  // 1000}. This must follow the asset loop, which fills the list.
  for (double d : distinct_panel_depths(depths)) well.panel_depth_mapping.push_back({d, d});
  return well;
}

ResolvedWellPanelSourceDto well_views::resolve_well_panel_source(QuarvelProject& project,
                                                                 const WellPanelRequestDto& request) {
  // An empty request is an error, not an empty panel.
  if (request.wellbore_ids.empty())
    throw quarvel_core::LasError::validation("well-panel request requires at least one wellbore id");
  // Equal bounds are accepted, and a single bound has nothing to be compared with. The per-well
  // resolver does not repeat this check, so direct callers have to order the bounds themselves.
  if (request.depth_min && request.depth_max && *request.depth_min > *request.depth_max)
    throw quarvel_core::LasError::validation("well-panel request requires depth_min <= depth_max");
  ResolvedWellPanelSourceDto panel;
  panel.schema_version = 1;
  // The id lists the wellbores in request order, such as "well-panel:a,b". The depth bounds are
  // not part of it, so two requests that differ only in range share an id.
  panel.id = fmt::format("well-panel:{}", fmt::join(request.wellbore_ids, ","));
  panel.name = "Resolved Well Panel Source";
  // Wells follow the request order, and an id given twice is resolved twice. An exception from one
  // well ends the whole request, with no partial panel.
  for (const auto& id : request.wellbore_ids)
    panel.wells.push_back(resolve_well_panel_well(project, WellboreId(id), request.depth_min, request.depth_max));
  return panel;
}

}  // namespace quarvel_project::project
