#pragma once
// Raw source bundles: source files kept exactly as they were received, with
// their fingerprints, as a versioned asset of a wellbore or of the project
// archive.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"

namespace quarvel_project::project::inline packages {

// "metadata.json" of a bundle version.
struct RawSourceBundleMetadata {
  std::string schema_version;
  std::uint64_t source_count = 0;
  std::vector<project_assets::SourceArtifactRef> source_artifacts;
};

constexpr auto json_record(RawSourceBundleMetadata*) {
  using namespace quarvel_platform::json;
  using M = RawSourceBundleMetadata;
  return record<M>("RawSourceBundleMetadata", field("schema_version", &M::schema_version),
                   field("source_count", &M::source_count), field("source_artifacts", &M::source_artifacts));
}

// The existing paths of a bundle request, in the given order. Failures: none
// exists, or one of them is a folder (the Validation kind).
std::vector<std::filesystem::path> raw_source_bundle_paths(const std::vector<std::filesystem::path>& paths);

// The collection a bundle goes into without a given name: the stem of its
// first path, else "raw source bundle".
std::string raw_source_bundle_collection_name(const std::optional<std::string>& collection_name,
                                              const std::vector<std::filesystem::path>& paths);

// Provenance from the first path; also copies every source file under
// "sources/" in `package_root` and lists them after "metadata.json".
project_assets::AssetManifest raw_source_bundle_manifest(
    const std::vector<std::filesystem::path>& paths, const std::vector<project_assets::SourceArtifactRef>& refs,
    const WellId& well_id, const WellboreId& wellbore_id, const AssetCollectionId& collection_id,
    const AssetId& logical_asset_id, const AssetId& asset_id, const WellIdentifierSet& identifiers,
    const std::optional<AssetId>& supersedes, const std::filesystem::path& package_root);

}  // namespace quarvel_project::project::inline packages
