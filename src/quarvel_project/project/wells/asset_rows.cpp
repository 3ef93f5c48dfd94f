// The typed readers of well assets and the wellbore markers rebuilt from a
// top or marker set asset.

#include "quarvel_project/project/wells/asset_rows.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/wells/markers.hpp"

namespace quarvel_project::project {

using quarvel_core::LasError;
namespace assets = project_assets;

// ---------------------------------------------------------------- row readers

std::vector<assets::TrajectoryRow> wells::read_trajectory_rows(QuarvelProject& project, const AssetId& id,
                                                               const std::optional<assets::DepthRange>& range) {
  AssetRecord asset = project.asset_by_id(id);
  require_asset_kind(asset, AssetKind::Trajectory);
  return assets::read_trajectory_rows(asset.package_path, range);
}

std::vector<assets::TopRow> wells::read_tops(QuarvelProject& project, const AssetId& id) {
  AssetRecord asset = project.asset_by_id(id);
  require_asset_kind(asset, AssetKind::TopSet);
  return assets::read_tops_rows(asset.package_path);
}

std::vector<assets::WellMarkerRow> wells::read_well_marker_rows(QuarvelProject& project, const AssetId& id) {
  AssetRecord asset = project.asset_by_id(id);
  require_asset_kind(asset, AssetKind::WellMarkerSet);
  return assets::read_well_marker_rows(asset.package_path);
}

std::vector<assets::DrillingObservationRow> wells::read_drilling_observations(
    QuarvelProject& project, const AssetId& id, const std::optional<assets::DepthRange>& range) {
  AssetRecord asset = project.asset_by_id(id);
  require_asset_kind(asset, AssetKind::DrillingObservation);
  return assets::read_drilling_rows(asset.package_path, range);
}

std::vector<assets::PressureObservationRow> wells::read_pressure_observations(
    QuarvelProject& project, const AssetId& id, const std::optional<assets::DepthRange>& range) {
  AssetRecord asset = project.asset_by_id(id);
  require_asset_kind(asset, AssetKind::PressureObservation);
  return assets::read_pressure_rows(asset.package_path, range);
}

void QuarvelProject::sync_well_markers_from_top_set_asset(const WellboreId& wellbore_id, const AssetId& asset_id) {
  AssetRecord asset = asset_by_id(asset_id);
  require_asset_kind(asset, AssetKind::TopSet);
  require_owned_by(asset, wellbore_id, "top set");
  auto rows = read_tops(*this, asset_id);
  replace_well_markers(wellbore_id, canonical_markers_from_top_rows(wellbore_id, asset_id, rows));
}

void QuarvelProject::sync_well_markers_from_marker_set_asset(const WellboreId& wellbore_id, const AssetId& asset_id) {
  AssetRecord asset = asset_by_id(asset_id);
  require_asset_kind(asset, AssetKind::WellMarkerSet);
  require_owned_by(asset, wellbore_id, "well marker set");
  auto rows = read_well_marker_rows(*this, asset_id);
  replace_well_markers(wellbore_id, canonical_markers_from_well_marker_rows(wellbore_id, asset_id, rows));
}

}  // namespace quarvel_project::project
