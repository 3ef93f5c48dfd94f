/*
 * Defines plain value types for the project summary and the survey inventory, and the json_record
 * overloads that tie their members to JSON keys. The types hold copies of names, ids and counts
 * and no reference to a catalog, so they can outlive the connection they were filled from.
 */
#pragma once
// The documents the project commands print: the project summary and the
// survey inventory.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"

namespace quarvel_project::project::inline base {

struct ProjectSummary {
  // The three locations are held as text rather than as filesystem paths, which lets them be
  // mapped as ordinary string fields.
  std::string root;
  std::string catalog_path;
  std::string manifest_path;
  // The counts start at zero, so a default-constructed summary describes an empty project.
  std::uint64_t well_count = 0;
  std::uint64_t wellbore_count = 0;
  std::uint64_t asset_collection_count = 0;
  std::uint64_t asset_count = 0;
  friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};

// The pointer parameter only selects the overload by type and is never read. The quoted names are
// the document's keys: renaming a member leaves the output alone, while changing a string changes
// what readers of the JSON see.
constexpr auto json_record(ProjectSummary*) {
  using namespace quarvel_platform::json;
  using R = ProjectSummary;
  return record<R>("ProjectSummary", field("root", &R::root), field("catalog_path", &R::catalog_path),
                   field("manifest_path", &R::manifest_path), field("well_count", &R::well_count),
                   field("wellbore_count", &R::wellbore_count),
                   field("asset_collection_count", &R::asset_collection_count), field("asset_count", &R::asset_count));
}

// One bound seismic survey asset with its collection, owner, well, wellbore
// and the coordinate reference its volume is effectively bound to.
struct ProjectSurveyAssetInventoryItem {
  AssetId asset_id;
  AssetId logical_asset_id;
  AssetCollectionId collection_id;
  std::string name;
  AssetStatus status = AssetStatus::Bound;
  // Wellbore is the default scope, matching a collection that has no explicit owner.
  AssetOwnerScope owner_scope = AssetOwnerScope::Wellbore;
  std::string owner_id;
  std::string owner_name;
  WellId well_id;
  std::string well_name;
  WellboreId wellbore_id;
  std::string wellbore_name;
  // Id and name are separate optionals, so the type itself does not force them to be present
  // together; a reader has to test each one.
  std::optional<std::string> effective_coordinate_reference_id;
  std::optional<std::string> effective_coordinate_reference_name;
  friend bool operator==(const ProjectSurveyAssetInventoryItem&, const ProjectSurveyAssetInventoryItem&) = default;
};

constexpr auto json_record(ProjectSurveyAssetInventoryItem*) {
  using namespace quarvel_platform::json;
  using R = ProjectSurveyAssetInventoryItem;
  // The last two fields use optional instead of field because their members may hold no value.
  return record<R>("ProjectSurveyAssetInventoryItem", field("asset_id", &R::asset_id),
                   field("logical_asset_id", &R::logical_asset_id), field("collection_id", &R::collection_id),
                   field("name", &R::name), field("status", &R::status), field("owner_scope", &R::owner_scope),
                   field("owner_id", &R::owner_id), field("owner_name", &R::owner_name), field("well_id", &R::well_id),
                   field("well_name", &R::well_name), field("wellbore_id", &R::wellbore_id),
                   field("wellbore_name", &R::wellbore_name),
                   optional("effective_coordinate_reference_id", &R::effective_coordinate_reference_id),
                   optional("effective_coordinate_reference_name", &R::effective_coordinate_reference_name));
}

// No JSON form of its own: `list-project-surveys` prints `surveys`.
struct ProjectWellOverlayInventory {
  std::vector<ProjectSurveyAssetInventoryItem> surveys;
};

}  // namespace quarvel_project::project::inline base
