/*
 * Builds the import result from a resolved owner and holds the two guards that stop an operation,
 * by a Validation error, when an asset has the wrong kind or wellbore.
 */
#include "quarvel_project/project/base/records.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"

namespace quarvel_project::project::inline base {

using quarvel_core::LasError;

ImportResolution AssetOwnerHandle::import_resolution() const {
  // The order follows the fields of ImportResolution; the two flags are both bool, so swapping
  // them would compile unnoticed.
  return ImportResolution{AssetStatus::Bound, well.id, wellbore.id, created_well, created_wellbore};
}

void require_asset_kind(const AssetRecord& asset, AssetKind expected) {
  if (asset.asset_kind == expected) return;
  throw LasError::validation(
      fmt::format("asset '{}' is {}, not {}", asset.id.as_str(), as_str(asset.asset_kind), as_str(expected)));
}

void require_owned_by(const AssetRecord& asset, const WellboreId& wellbore_id, const char* what) {
  // Only the wellbore id decides; the asset's well id is not compared.
  if (asset.wellbore_id != wellbore_id)
    throw LasError::validation(
        fmt::format("{} asset '{}' does not belong to wellbore '{}'", what, asset.id.as_str(), wellbore_id.as_str()));
}

}  // namespace quarvel_project::project::inline base
