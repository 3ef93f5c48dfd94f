#include "quarvel_project/project/imports/staged_version.hpp"

#include <unistd.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/base/diff_summary.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/publication.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/packages/written_log_package.hpp"

namespace quarvel_project::project {

using quarvel_core::LasError;

namespace {

// Removes a staging folder that never became a revision, then its entry
// under ".quarvel/staging" and the asset's folder of revisions once nothing
// is left in them (both belong to one asset id, so no other run's files are
// there; the second is made before the staging folder is moved into it); a
// failure to do so must not hide the error being reported.
void discard_staging(const fs::path& project_root, const AssetId& asset_id, const StagedAssetSnapshot& staged) {
  try {
    files::remove_tree(staged.root);
  } catch (const LasError&) {
  }
  ::rmdir(staged.root.parent_path().c_str());
  ::rmdir((project_root / kHiddenFolder / kRevisionsFolder / asset_id.as_str()).c_str());
}

}  // namespace

AssetRecord imports::publish_staged_version(QuarvelProject& project, const AssetCollectionRecord& collection,
                                            const WellId& well_id, const WellboreId& wellbore_id, AssetKind kind,
                                            const AssetId& asset_id, const fs::path& rel,
                                            const std::function<void(const fs::path&)>& write_payload,
                                            const ManifestStep& build_manifest,
                                            const std::optional<WrittenAssetBlob>* written_data) {
  StagedAssetSnapshot staged = stage_project_asset_root(project.root(), asset_id);
  AssetRecord record;
  try {
    write_payload(staged.root);
    if (written_data) staged.written_data = *written_data;
    std::optional<AssetId> supersedes;
    if (auto active = project.latest_active_asset_for_collection(collection.id)) supersedes = active->id;
    project_assets::AssetManifest manifest = build_manifest(staged.root, supersedes);
    project_assets::write_asset_manifest(staged.root, manifest);

    record.id = asset_id;
    record.logical_asset_id = collection.logical_asset_id;
    record.collection_id = collection.id;
    record.well_id = well_id;
    record.wellbore_id = wellbore_id;
    record.asset_kind = kind;
    record.status = AssetStatus::Bound;
    record.package_path = path_text(project.root() / rel);
    record.manifest = std::move(manifest);
  } catch (...) {
    discard_staging(project.root(), asset_id, staged);
    throw;
  }
  // Revision, visible files, then the superseded mark and the new row.
  try {
    publish_new_asset_version(project, record, rel, staged, default_asset_diff_summary(kind), &record);
  } catch (...) {
    discard_staging(project.root(), asset_id, staged);
    throw;
  }
  return record;
}

quarvel_package::storage::CurveFileObserver imports::observe_written_curves(std::optional<WrittenAssetBlob>& out) {
  return [&out](const fs::path&, const quarvel_platform::parquet::EncodedFile& bytes) {
    out = WrittenAssetBlob{"curves.parquet", bytes.size(), asset_data_file_hash(bytes)};
  };
}

}  // namespace quarvel_project::project
