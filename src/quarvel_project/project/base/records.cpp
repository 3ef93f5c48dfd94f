#include "quarvel_project/project/base/records.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"

namespace quarvel_project::project::inline base {

using quarvel_core::LasError;

ImportResolution AssetOwnerHandle::import_resolution() const {
  return ImportResolution{AssetStatus::Bound, well.id, wellbore.id, created_well, created_wellbore};
}

void require_asset_kind(const AssetRecord& asset, AssetKind expected) {
  if (asset.asset_kind == expected) return;
  throw LasError::validation(
      fmt::format("asset '{}' is {}, not {}", asset.id.as_str(), as_str(asset.asset_kind), as_str(expected)));
}

}  // namespace quarvel_project::project::inline base
