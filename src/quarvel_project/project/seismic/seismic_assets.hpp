#pragma once
// Seismic stores as project assets: the imports of volumes and stores, the
// staging and publication of derived stores and the horizon import into a
// survey, what they hand back, the asset manifests they write, and the
// temporary folders of the imports.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarvel_project/project/base/asset_manifest.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"
#include "quarvel_project/project/packages/log_import.hpp"
#include "quarvel_project/project/packages/seismic_asset_metadata.hpp"
#include "quarvel_seismic/contracts/imported_horizon.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

namespace quarvel_seismic::contracts::domain {
struct CoordinateReferenceDescriptor;
}
namespace quarvel_seismic_runtime::horizons {
struct HorizonSourceImportCanonicalDraft;
}
namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project::inline seismic {

namespace fs = std::filesystem;

// What a processing run receives from the staging of a derived asset and
// hands back for its publication. The engine writes the store at `store_path`.
// The staging folder of a derived run until its publication takes it: a
// run that ends without publishing (a failed engine, a full disk, a refused
// store) removes it, with its staging entry, at once.
class UnpublishedStaging {
 public:
  UnpublishedStaging() = default;
  explicit UnpublishedStaging(fs::path root) : root_(std::move(root)) {}
  UnpublishedStaging(UnpublishedStaging&& other) noexcept : root_(std::exchange(other.root_, {})) {}
  UnpublishedStaging& operator=(UnpublishedStaging&& other) noexcept;
  UnpublishedStaging(const UnpublishedStaging&) = delete;
  UnpublishedStaging& operator=(const UnpublishedStaging&) = delete;
  ~UnpublishedStaging() { discard(); }
  // The publication took it (or, on its failure, removed it itself).
  void published() { root_.clear(); }

 private:
  void discard() noexcept;
  fs::path root_;
};

struct PreparedProjectDerivedSeismicOutput {
  AssetCollectionRecord collection;
  AssetId asset_id;
  fs::path package_rel_path;
  fs::path package_path;
  StagedAssetSnapshot staging;
  fs::path store_path;
  std::optional<AssetId> superseded_asset;
  // The engine's writer leaves the store's streamed "asset-data" hash here,
  // so the publication need not read the store back.
  quarvel_seismic_runtime::storage::qmvol::StoreContentHashSlot content_hash{{"asset-data"}, nullptr, std::nullopt};
  UnpublishedStaging unpublished;
};

struct SurveyHorizonImportResult {
  AssetCollectionRecord collection;
  AssetRecord asset;
  std::vector<quarvel_seismic::contracts::domain::ImportedHorizonDescriptor> horizons;
};

// The original file name of a source: its last component as text, else the
// kind's catalog text ("seismic_trace_data").
std::string seismic_original_filename(const fs::path& source_path, AssetKind kind);
// The collection a source lands in without a name: the file stem of its last
// component, else the kind's catalog text.
std::string seismic_default_collection_name(const fs::path& source_path, AssetKind kind);

// The manifest of an imported store; `source_fingerprint` is the content hash
// of the source path under "seismic-source".
AssetManifest seismic_asset_manifest(std::uint64_t now, const fs::path& source_path,
                                     const std::string& source_fingerprint, AssetKind kind,
                                     const AssetCollectionRecord& collection, const AssetId& asset_id,
                                     const WellId& well_id, const WellboreId& wellbore_id,
                                     const WellIdentifierSet& identifiers, const SeismicAssetMetadata& metadata,
                                     const std::optional<AssetId>& supersedes);

// "seismic-processing-{16 hex}" of "{logical asset id}:{label}".
std::string derived_seismic_source_fingerprint(const AssetId& source_logical_asset_id, std::string_view label);

// The manifest of a derived store: lineage, source artifacts and reference
// metadata from the source asset.
AssetManifest derived_seismic_asset_manifest(std::uint64_t now, const AssetRecord& source, std::string_view label,
                                             const PreparedProjectDerivedSeismicOutput& prepared,
                                             const SeismicAssetMetadata& metadata);

// A folder of the system temporary folder named by a fresh unique id of
// `prefix`, created exclusively with mode 0700 (a taken name draws the next
// id), removed with everything in it when the owner goes away; links inside
// are removed, never followed.
class SeismicTemporaryRoot {
 public:
  explicit SeismicTemporaryRoot(std::string_view prefix);
  SeismicTemporaryRoot(const SeismicTemporaryRoot&) = delete;
  SeismicTemporaryRoot& operator=(const SeismicTemporaryRoot&) = delete;
  ~SeismicTemporaryRoot();
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// ---------------------------------------------------------------- imports

// A volume file or folder (SEG-Y, Zarr, MDIO) ingested into a temporary
// store, optionally with a native coordinate reference, then imported with
// the input as source path; the temporary folder goes whatever happens.
LogAssetImportResult import_seismic_volume(
    QuarvelProject& project, const fs::path& input_path, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name,
    const std::optional<quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor>& coordinate_reference);
// An existing qmvol or qmgath store; with a coordinate reference the
// override is written into a temporary copy, never into the caller's store.
LogAssetImportResult import_seismic_trace_data_store_with_coordinate_reference(
    QuarvelProject& project, const fs::path& store_path, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name,
    const std::optional<quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor>& coordinate_reference);
LogAssetImportResult import_seismic_trace_data_store(QuarvelProject& project, const fs::path& store_path,
                                                     const AssetBindingInput& binding,
                                                     const std::optional<std::string>& collection_name);
// Describes the store without writing it (a failure creates nothing), then imports it.
// A known `source_fingerprint` (taken while the source was copied) spares
// reading the source again.
LogAssetImportResult import_seismic_store_with_kind(QuarvelProject& project, const fs::path& store_path,
                                                    const fs::path& source_path, const AssetBindingInput& binding,
                                                    AssetKind kind, const std::optional<std::string>& collection_name,
                                                    const std::optional<std::string>& source_fingerprint = {});
// Copies the store into a new package and publishes it as the collection's new version.
LogAssetImportResult import_seismic_asset(QuarvelProject& project, const fs::path& store_path,
                                          const fs::path& source_path, const AssetBindingInput& binding, AssetKind kind,
                                          const std::optional<std::string>& collection_name,
                                          const std::optional<std::string>& source_fingerprint = {});

// ---------------------------------------------------------------- derived stores

// The output collection, the new id and the staging folder whose "store"
// the engine writes; then the publication of that store.
PreparedProjectDerivedSeismicOutput prepare_project_derived_seismic_store_root(
    QuarvelProject& project, const AssetRecord& source, const AssetCollectionRecord& source_collection,
    const std::optional<std::string>& output_collection_name, const std::string& label);
LogAssetImportResult finalize_project_derived_seismic_asset(QuarvelProject& project, const AssetRecord& source,
                                                            const AssetCollectionRecord& source_collection,
                                                            const std::optional<std::string>& output_collection_name,
                                                            const std::string& label,
                                                            PreparedProjectDerivedSeismicOutput prepared);

// ---------------------------------------------------------------- horizons

// Horizons into the survey's store as a new revision of the same asset;
// the collection becomes survey-owned the first time.
SurveyHorizonImportResult import_horizon_source_into_survey_asset(
    QuarvelProject& project, const AssetId& asset_id,
    const quarvel_seismic_runtime::horizons::HorizonSourceImportCanonicalDraft& draft,
    const std::vector<fs::path>& supporting_source_paths);

}  // namespace quarvel_project::project::inline seismic
