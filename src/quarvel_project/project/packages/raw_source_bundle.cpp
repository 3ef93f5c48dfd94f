/*
 * Prepares a bundle of source files in three steps: narrowing the requested paths to usable files,
 * choosing a collection name, and building the manifest while the sources are copied into the
 * package. The manifest step checks only that its list is not empty, so it relies on paths that
 * have already been through the first step. It also expects refs to describe those same files,
 * since it looks up the first file's fingerprint there.
 */
#include "quarvel_project/project/packages/raw_source_bundle.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project/packages/structured_import.hpp"
#include "quarvel_project/project/packages/supporting_sources.hpp"

namespace quarvel_project::project::inline packages {

namespace fs = std::filesystem;
namespace pa = project_assets;
using quarvel_core::LasError;

std::vector<fs::path> raw_source_bundle_paths(const std::vector<fs::path>& paths) {
  // Missing paths are dropped without an error, so {a.las, gone.txt, b.pdf} gives {a.las, b.pdf}.
  // Duplicates stay in.
  std::vector<fs::path> kept;
  for (const auto& p : paths) {
    if (files::exists(p)) kept.push_back(p);
  }
  // Checked after the filtering, so an empty request and one whose paths are all missing fail
  // alike.
  if (kept.empty()) throw LasError::validation("raw source bundle import requires at least one existing source file");
  for (const auto& p : kept) {
    if (files::is_directory(p)) {
      throw LasError::validation(
          fmt::format("raw source bundle import only supports files, but '{}' is a directory", path_text(p)));
    }
  }
  return kept;
}

std::string raw_source_bundle_collection_name(const std::optional<std::string>& collection_name,
                                              const std::vector<fs::path>& paths) {
  if (collection_name) return *collection_name;
  // Only the first path is consulted. The check for an empty list has to come before front(),
  // which is undefined on an empty vector.
  if (!paths.empty()) {
    if (auto stem = quarvel_platform::paths::file_stem(paths.front().native())) {
      return quarvel_platform::paths::display(*stem);
    }
  }
  return "raw source bundle";
}

pa::AssetManifest raw_source_bundle_manifest(const std::vector<fs::path>& paths,
                                             const std::vector<pa::SourceArtifactRef>& refs, const WellId& well_id,
                                             const WellboreId& wellbore_id, const AssetCollectionId& collection_id,
                                             const AssetId& logical_asset_id, const AssetId& asset_id,
                                             const WellIdentifierSet& identifiers,
                                             const std::optional<AssetId>& supersedes, const fs::path& package_root) {
  if (paths.empty()) throw LasError::validation("raw source bundle import requires at least one source file");
  const std::uint64_t now = now_unix_seconds();
  // The list already holds the first file's fingerprint; a bundle of large
  // files is not read once more for it.
  const std::string first = path_text(paths.front());
  // The match is on the text form of the path. A ref that spells the same file differently is not
  // found, and the file is then read whole to compute its fingerprint.
  auto listed = std::find_if(refs.begin(), refs.end(), [&](const auto& r) { return r.source_path == first; });
  const std::string fingerprint = listed != refs.end() ? listed->source_fingerprint
                                                       : source_fingerprint(files::read_bytes(paths.front()));
  pa::AssetManifest m = structured_asset_manifest_at(
      now, paths.front(), fingerprint, "0.1.0", well_id, wellbore_id, collection_id, logical_asset_id, asset_id,
      AssetKind::RawSourceBundle, pa::AssetExtent{}, identifiers, std::nullopt, supersedes);
  // The shared builder was given only the first path, so its artifact list is replaced by the one
  // covering the whole bundle.
  m.source_artifacts = refs;
  m.bulk_data_descriptors = {{"metadata.json", "application/json", "metadata"}};
  // The list was assigned just above, and the copied sources are appended to it. Reversing the two
  // steps would lose their entries.
  for (auto& d : copy_supporting_source_artifacts(package_root, paths)) m.bulk_data_descriptors.push_back(std::move(d));
  return m;
}

}  // namespace quarvel_project::project::inline packages
