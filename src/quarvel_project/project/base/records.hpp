#pragma once
// The catalog records of collections and asset versions, the import
// resolution, the listing entry of resolvers and the owner binding.

#include <optional>
#include <string>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project/base/well_records.hpp"
#include "quarvel_project/project/base/asset_manifest.hpp"

namespace quarvel_project::project::inline base {

// One row of `asset_collections`.
struct AssetCollectionRecord {
  AssetCollectionId id;
  WellboreId wellbore_id;
  AssetKind asset_kind = AssetKind::Log;
  std::string name;
  AssetId logical_asset_id;
  AssetStatus status = AssetStatus::Bound;
  friend bool operator==(const AssetCollectionRecord&, const AssetCollectionRecord&) = default;
};

constexpr auto json_record(AssetCollectionRecord*) {
  using namespace quarvel_platform::json;
  using R = AssetCollectionRecord;
  return record<R>("AssetCollectionRecord", field("id", &R::id), field("wellbore_id", &R::wellbore_id),
                   field("asset_kind", &R::asset_kind), field("name", &R::name),
                   field("logical_asset_id", &R::logical_asset_id), field("status", &R::status));
}

// One row of `assets`: `package_path` is the project root joined with the
// stored relative path, as text.
struct AssetRecord {
  AssetId id;
  AssetId logical_asset_id;
  AssetCollectionId collection_id;
  WellId well_id;
  WellboreId wellbore_id;
  AssetKind asset_kind = AssetKind::Log;
  AssetStatus status = AssetStatus::Bound;
  std::string package_path;
  AssetManifest manifest;
  friend bool operator==(const AssetRecord&, const AssetRecord&) = default;
};

constexpr auto json_record(AssetRecord*) {
  using namespace quarvel_platform::json;
  using R = AssetRecord;
  return record<R>("AssetRecord", field("id", &R::id), field("logical_asset_id", &R::logical_asset_id),
                   field("collection_id", &R::collection_id), field("well_id", &R::well_id),
                   field("wellbore_id", &R::wellbore_id), field("asset_kind", &R::asset_kind),
                   field("status", &R::status), field("package_path", &R::package_path),
                   field("manifest", &R::manifest));
}

// Which well and wellbore an import used or created.
struct ImportResolution {
  AssetStatus status = AssetStatus::Bound;
  WellId well_id;
  WellboreId wellbore_id;
  bool created_well = false;
  bool created_wellbore = false;
  friend bool operator==(const ImportResolution&, const ImportResolution&) = default;
};

constexpr auto json_record(ImportResolution*) {
  using namespace quarvel_platform::json;
  using R = ImportResolution;
  return record<R>("ImportResolution", field("status", &R::status), field("well_id", &R::well_id),
                   field("wellbore_id", &R::wellbore_id), field("created_well", &R::created_well),
                   field("created_wellbore", &R::created_wellbore));
}

// One asset version of a wellbore listing.
struct ProjectAssetSummary {
  AssetRecord asset;
  std::optional<AssetId> supersedes;
  bool is_current = false;
};

// The owner of a collection: its wellbore (the default), a survey or the project.
struct AssetOwnerBinding {
  AssetOwnerScope scope = AssetOwnerScope::Wellbore;
  std::string owner_id;
  std::string display_name;
  friend bool operator==(const AssetOwnerBinding&, const AssetOwnerBinding&) = default;
};

// The resolved owner of one import: the well and wellbore that receive it,
// the identifier set that found the well, and an explicit owner for the
// import's collection (none means "the wellbore").
struct AssetOwnerHandle {
  WellRecord well;
  WellboreRecord wellbore;
  WellIdentifierSet identifiers;
  std::optional<AssetOwnerBinding> binding;
  bool created_well = false;
  bool created_wellbore = false;

  // Status Bound, the well and wellbore ids, the two created flags.
  ImportResolution import_resolution() const;
};

// The system well and wellbore that hold source files belonging to no well.
struct ProjectArchiveResolution {
  WellboreRecord wellbore;
  WellRecord well;
  bool created_well = false;
  bool created_wellbore = false;
};

inline constexpr std::string_view kProjectArchiveName = "Quarvel Project Archive";
inline constexpr std::string_view kProjectArchiveNote =
    "System-owned archive container for preserved non-well source bundles.";
inline constexpr std::string_view kProjectArchiveOwnerId = "project-archive";
inline constexpr std::string_view kProjectArchiveOwnerName = "Project Archive";

// Nothing when the asset has the expected kind; otherwise the Validation kind
// with "asset '{}' is {}, not {}".
void require_asset_kind(const AssetRecord& asset, AssetKind expected);
// Validation failure unless the asset belongs to the wellbore; `what` names the asset's role.
void require_owned_by(const AssetRecord& asset, const WellboreId& wellbore_id, const char* what);

}  // namespace quarvel_project::project::inline base
