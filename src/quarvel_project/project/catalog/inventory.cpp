// The survey inventory: bound seismic assets with their collection, owner,
// well, wellbore and effective coordinate reference.

#include <algorithm>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/catalog_connection.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/packages/seismic_asset_metadata.hpp"

namespace quarvel_project::project::inline catalog {

using quarvel_core::LasError;

namespace {

// Both fields stay unset when the package has no effective reference or its metadata cannot be
// read; callers cannot tell the two apart.
struct EffectiveReference {
  std::optional<std::string> id;
  std::optional<std::string> name;
};

// The effective coordinate reference of a seismic package's metadata. A
// document that cannot be read or parsed gives none: the item is still listed.
EffectiveReference effective_reference_of_package(const fs::path& package) {
  EffectiveReference out;
  try {
    const auto metadata = read_seismic_asset_metadata(package);
    const auto& binding = metadata.descriptor.coordinate_reference_binding;
    if (!binding || !binding->effective) return out;
    out.id = binding->effective->id;
    out.name = binding->effective->name;
  } catch (const LasError&) {
    // Only LasError is turned into an empty result; any other exception leaves the function and
    // ends the whole inventory.
    return {};
  }
  return out;
}

}  // namespace

// Works in three passes: collect the ids of bound seismic assets, build one item per id from the
// catalog, then order the items and read each package's metadata for its coordinate reference.
ProjectWellOverlayInventory QuarvelProject::project_well_overlay_inventory() {
  std::vector<std::string> ids;
  {
    // The inner block destroys the statement once the ids are copied out, before the lookups below
    // begin.
    auto stmt = connection_->prepare("SELECT id FROM assets WHERE asset_kind = ?1 AND status = ?2 "
                                     "ORDER BY created_at_unix_seconds DESC, id ASC");
    stmt.bind(1, as_str(AssetKind::SeismicTraceData)).bind(2, as_str(AssetStatus::Bound));
    while (stmt.step()) ids.push_back(stmt.column_text(0));
  }
  ProjectWellOverlayInventory inventory;
  // Runs parallel to inventory.surveys: packages[i] is the folder of surveys[i]. Sorting either
  // one alone would give surveys the wrong coordinate reference, which is why indices are sorted
  // instead.
  std::vector<std::string> packages;
  for (const auto& id : ids) {
    AssetRecord asset = asset_by_id(AssetId(id));
    AssetCollectionRecord collection = collection_by_id(asset.collection_id);
    AssetOwnerBinding owner = collection_owner_binding(collection.id);
    ProjectSurveyAssetInventoryItem item;
    item.asset_id = asset.id;
    item.logical_asset_id = asset.logical_asset_id;
    item.collection_id = collection.id;
    item.name = collection.name;
    item.status = asset.status;
    item.owner_scope = owner.scope;
    item.owner_id = owner.owner_id;
    item.owner_name = owner.display_name;
    item.well_id = asset.well_id;
    item.well_name = well_by_id(asset.well_id).name;
    item.wellbore_id = asset.wellbore_id;
    item.wellbore_name = wellbore_by_id(asset.wellbore_id).name;
    inventory.surveys.push_back(std::move(item));
    packages.push_back(asset.package_path);
  }
  // Byte-wise keys; asset ids are unique, so the query's order never shows.
  std::vector<std::size_t> order(inventory.surveys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& x = inventory.surveys[a];
    const auto& y = inventory.surveys[b];
    // The first key that differs decides; equal keys fall through to the next. Two surveys with
    // the same owner and name but wellbores "A" and "B" are settled by the third key. Being
    // byte-wise, "Zeta" sorts before "alpha".
    if (int c = x.owner_name.compare(y.owner_name)) return c < 0;
    if (int c = x.name.compare(y.name)) return c < 0;
    if (int c = x.wellbore_name.compare(y.wellbore_name)) return c < 0;
    return x.asset_id.as_str().compare(y.asset_id.as_str()) < 0;
  });
  ProjectWellOverlayInventory sorted;
  for (std::size_t i : order) {
    // Each index occurs once in order, so each item is moved from once. With order {2, 0, 1},
    // surveys[2] comes out first and is paired with packages[2].
    auto item = std::move(inventory.surveys[i]);
    auto ref = effective_reference_of_package(fs::path(packages[i]));
    item.effective_coordinate_reference_id = std::move(ref.id);
    item.effective_coordinate_reference_name = std::move(ref.name);
    sorted.surveys.push_back(std::move(item));
  }
  return sorted;
}

}  // namespace quarvel_project::project::inline catalog
