// The typed readers of well assets.

#include "quarvel_project/project/wells/asset_rows.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_project::project {

using quarvel_core::LasError;
namespace assets = project_assets;

// ---------------------------------------------------------------- row readers

std::vector<assets::TrajectoryRow> wells::read_trajectory_rows(QuarvelProject& project, const AssetId& id,
                                                               const std::optional<assets::DepthRange>& range) {
  // The record is fetched first because it holds both the kind to check and the package path to
  // read. The range goes to the table reader unchanged.
  AssetRecord asset = project.asset_by_id(id);
  require_asset_kind(asset, AssetKind::Trajectory);
  // The assets qualifier matters: it selects the table reader that takes a path, not this function
  // of the same name.
  return assets::read_trajectory_rows(asset.package_path, range);
}

// Takes no depth range, so a caller that wants an interval has to filter the rows itself.
std::vector<assets::TopRow> wells::read_tops(QuarvelProject& project, const AssetId& id) {
  AssetRecord asset = project.asset_by_id(id);
  require_asset_kind(asset, AssetKind::TopSet);
  return assets::read_tops_rows(asset.package_path);
}

// Top sets and marker sets are separate kinds with separate row types, so a caller holding either
// one must branch on the kind before choosing a reader.
std::vector<assets::WellMarkerRow> wells::read_well_marker_rows(QuarvelProject& project, const AssetId& id) {
  AssetRecord asset = project.asset_by_id(id);
  require_asset_kind(asset, AssetKind::WellMarkerSet);
  return assets::read_well_marker_rows(asset.package_path);
}

std::vector<assets::DrillingObservationRow> wells::read_drilling_observations(
    QuarvelProject& project, const AssetId& id, const std::optional<assets::DepthRange>& range) {
  // Same order as the other readers: the kind is checked before the package is opened as a
  // drilling table.
  AssetRecord asset = project.asset_by_id(id);
  require_asset_kind(asset, AssetKind::DrillingObservation);
  return assets::read_drilling_rows(asset.package_path, range);
}

std::vector<assets::PressureObservationRow> wells::read_pressure_observations(
    QuarvelProject& project, const AssetId& id, const std::optional<assets::DepthRange>& range) {
  // The pressure table has its own kind and row type, and the optional range is again applied by
  // the table reader.
  AssetRecord asset = project.asset_by_id(id);
  require_asset_kind(asset, AssetKind::PressureObservation);
  return assets::read_pressure_rows(asset.package_path, range);
}

}  // namespace quarvel_project::project
