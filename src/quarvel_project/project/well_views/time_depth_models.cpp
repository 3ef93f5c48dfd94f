// The model of a well time-depth model asset and the active model of a wellbore.

#include "quarvel_project/project/well_views/time_depth_models.hpp"

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/packages/well_time_depth.hpp"
#include "quarvel_project/project/well_views/well_views.hpp"

namespace quarvel_project::project {

using quarvel_seismic::contracts::models::WellTimeDepthModel1D;

// The kind is checked before the package path is used, so another kind of asset is refused without
// looking for a model file in its folder.
WellTimeDepthModel1D well_views::read_well_time_depth_model(QuarvelProject& project, const AssetId& id) {
  AssetRecord asset = project.asset_by_id(id);
  require_asset_kind(asset, AssetKind::WellTimeDepthModel);
  return read_well_time_depth_model_package(asset.package_path);
}

std::optional<std::pair<AssetId, WellTimeDepthModel1D>> well_views::resolve_active_well_time_depth_model(
    QuarvelProject& project, const WellboreId& wellbore_id, const std::vector<AssetId>& candidates) {
  // The caller's order decides: the first candidate that can be read and fits the wellbore wins,
  // and the wellbore record is then not looked up.
  for (const auto& candidate : candidates) {
    WellTimeDepthModel1D model;
    try {
      model = read_well_time_depth_model(project, candidate);
    } catch (const quarvel_core::LasError&) {
      continue;  // an unusable candidate is passed over
    }
    // A model without a wellbore id fits any wellbore; one that names another wellbore is skipped.
    if (model.wellbore_id && *model.wellbore_id != wellbore_id.text) continue;
    return std::make_pair(candidate, std::move(model));
  }
  WellboreRecord wellbore = project.wellbore_by_id(wellbore_id);
  if (!wellbore.active_well_time_depth_model_asset_id) return std::nullopt;
  // Unlike a candidate, the active model is read without a catch, so a LasError from it goes to
  // the caller. A model that loads but names another wellbore gives no result instead.
  WellTimeDepthModel1D model = read_well_time_depth_model(project, *wellbore.active_well_time_depth_model_asset_id);
  if (model.wellbore_id && *model.wellbore_id != wellbore_id.text) return std::nullopt;
  return std::make_pair(*wellbore.active_well_time_depth_model_asset_id, std::move(model));
}

}  // namespace quarvel_project::project
