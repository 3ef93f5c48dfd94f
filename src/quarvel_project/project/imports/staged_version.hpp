#pragma once
// The publication of one new asset version built in a staging folder: the
// payload is written, the version it supersedes looked up, its manifest built
// and written, then the version is published in the safe order
// (publish_new_asset_version). A staging folder that never became a revision
// is removed before the error is passed on.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "quarvel_package/storage/writer.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"

namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project::inline imports {

namespace fs = std::filesystem;

// Builds the manifest once the payload is in `staged_root`; `supersedes` is
// the collection's newest active version at that moment.
using ManifestStep =
    std::function<project_assets::AssetManifest(const fs::path& staged_root, const std::optional<AssetId>& supersedes)>;

// Returns the new catalog record as inserted. `written_data`, when given, is
// read once the payload is written: the measure of the primary data file the
// payload step took from the bytes it wrote (the revision then does not read
// that file again).
AssetRecord publish_staged_version(QuarvelProject& project, const AssetCollectionRecord& collection,
                                   const WellId& well_id, const WellboreId& wellbore_id, AssetKind kind,
                                   const AssetId& asset_id, const fs::path& rel,
                                   const std::function<void(const fs::path&)>& write_payload,
                                   const ManifestStep& build_manifest,
                                   const std::optional<WrittenAssetBlob>* written_data = nullptr);

// A package write's observer of its curve file that fills `out` with the
// "curves.parquet" data blob measure, from the bytes written.
quarvel_package::storage::CurveFileObserver observe_written_curves(std::optional<WrittenAssetBlob>& out);

}  // namespace quarvel_project::project::inline imports
