#pragma once
// The pieces of a log import that do not touch the catalog: the curve
// classification, the log asset manifest, the collection name and the
// import result document.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_compute/semantics/semantics.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_package/metadata/package_metadata.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"

namespace quarvel_project::project::inline packages {

// What every import answers: the resolved owner, the collection and the new version.
struct LogAssetImportResult {
  ImportResolution resolution;
  AssetCollectionRecord collection;
  AssetRecord asset;
  friend bool operator==(const LogAssetImportResult&, const LogAssetImportResult&) = default;
};

constexpr auto json_record(LogAssetImportResult*) {
  using namespace quarvel_platform::json;
  using R = LogAssetImportResult;
  return record<R>("LogAssetImportResult", field("resolution", &R::resolution), field("collection", &R::collection),
                   field("asset", &R::asset));
}

inline constexpr const char* kLogSchemaVersion = "0.1.0";

// One descriptor per curve column of the file's package metadata, index included.
std::vector<quarvel_compute::semantics::CurveSemanticDescriptor> classify_log_curves_from_file(
    const quarvel_core::asset::LasFile& file);
// The same for the file held by a log package folder; fails as opening it fails.
std::vector<quarvel_compute::semantics::CurveSemanticDescriptor> classify_log_curves_from_package(
    const std::filesystem::path& package_root);

// The manifest of a new log version; reads the clock, cannot fail.
project_assets::AssetManifest log_asset_manifest(const quarvel_core::asset::LasFile& file, const WellRecord& well,
                                                 const WellboreId& wellbore_id, const AssetCollectionRecord& collection,
                                                 const AssetId& logical_asset_id, const AssetId& asset_id,
                                                 const std::optional<AssetId>& supersedes);
// The same from the package metadata the writer already built for `file`.
project_assets::AssetManifest log_asset_manifest(const quarvel_core::asset::LasFile& file,
                                                 const quarvel_package::metadata::PackageMetadata& metadata,
                                                 const WellRecord& well, const WellboreId& wellbore_id,
                                                 const AssetCollectionRecord& collection,
                                                 const AssetId& logical_asset_id, const AssetId& asset_id,
                                                 const std::optional<AssetId>& supersedes);

// The given name unchanged (an empty text is a name), else the file stem of
// `stem_source`, else "log".
std::string log_collection_name(const std::optional<std::string>& given, std::string_view stem_source);

}  // namespace quarvel_project::project::inline packages
