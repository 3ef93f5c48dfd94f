/*
 * Loads well time-depth models from package folders, checks them and picks the one to use for a
 * wellbore. A read by asset id looks up the record, checks its kind and passes its package path to
 * the folder reader, which parses the JSON and validates the samples before it returns. The
 * resolver goes through that same read, first for the caller's candidates in order, then for the
 * wellbore's active model. The time conversion stands apart and works on single values.
 */
#include "quarvel_project/project/well_time_depth.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/quarvel_project.hpp"

namespace quarvel_project::project {

using quarvel_seismic::contracts::models::TravelTimeReference;
using quarvel_seismic::contracts::models::WellTimeDepthModel1D;

void validate_well_time_depth_model(const WellTimeDepthModel1D& model) {
  const auto& s = model.samples;
  if (s.empty()) throw quarvel_core::LasError::validation("well time-depth model requires at least one sample");
  // Equal neighbours pass, so depths 100, 100, 120 are accepted and 100, 90 is refused. A single
  // sample has no pair to compare.
  for (std::size_t k = 1; k < s.size(); ++k) {
    if (s[k].depth < s[k - 1].depth)
      throw quarvel_core::LasError::validation("well time-depth model depths must be monotonically increasing");
    if (s[k].time_ms < s[k - 1].time_ms)
      throw quarvel_core::LasError::validation("well time-depth model times must be monotonically increasing");
  }
}

WellTimeDepthModel1D read_well_time_depth_model_package(const std::filesystem::path& folder) {
  std::ifstream in(folder / "well_time_depth_model.json", std::ios::binary);
  // A failed stream open need not set errno, so zero is reported as "no such file".
  if (!in) throw quarvel_core::LasError::os(errno == 0 ? ENOENT : errno);
  std::stringstream ss;
  ss << in.rdbuf();
  WellTimeDepthModel1D model;
  try {
    model = quarvel_platform::json::from_str<WellTimeDepthModel1D>(ss.str());
  } catch (const quarvel_platform::json::Error& e) {
    // The JSON error becomes a LasError, the type the candidate loop below catches.
    throw quarvel_core::LasError::parse(fmt::format("failed to parse well time-depth model package '{}': {}",
                                                    quarvel_platform::text::lossy_utf8(folder.string()), e.what()));
  }
  validate_well_time_depth_model(model);
  return model;
}

double display_time_ms(TravelTimeReference model, TravelTimeReference display, double time_ms) {
  if (model == display) return time_ms;
  // Differing references are taken as one-way against two-way: 500 ms one-way shows as 1000 ms,
  // and 1000 ms two-way as 500 ms.
  return model == TravelTimeReference::OneWay ? time_ms * 2.0 : time_ms * 0.5;
}

WellTimeDepthModel1D QuarvelProject::read_well_time_depth_model(const AssetId& id) {
  AssetRecord asset = asset_by_id(id);
  require_asset_kind(asset, AssetKind::WellTimeDepthModel);
  return read_well_time_depth_model_package(asset.package_path);
}

std::optional<std::pair<AssetId, WellTimeDepthModel1D>> QuarvelProject::resolve_active_well_time_depth_model(
    const WellboreId& wellbore_id, const std::vector<AssetId>& candidates) {
  for (const auto& candidate : candidates) {
    WellTimeDepthModel1D model;
    try {
      model = read_well_time_depth_model(candidate);
    } catch (const quarvel_core::LasError&) {
      continue;  // an unusable candidate is passed over
    }
    // A model that names no wellbore is accepted for any.
    if (model.wellbore_id && *model.wellbore_id != wellbore_id.text) continue;
    return std::make_pair(candidate, std::move(model));
  }
  WellboreRecord wellbore = wellbore_by_id(wellbore_id);
  if (!wellbore.active_well_time_depth_model_asset_id) return std::nullopt;
  // Outside the try block, so a failure to read the active model reaches the caller.
  WellTimeDepthModel1D model = read_well_time_depth_model(*wellbore.active_well_time_depth_model_asset_id);
  if (model.wellbore_id && *model.wellbore_id != wellbore_id.text) return std::nullopt;
  return std::make_pair(*wellbore.active_well_time_depth_model_asset_id, std::move(model));
}

}  // namespace quarvel_project::project
