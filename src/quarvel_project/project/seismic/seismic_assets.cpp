// Seismic stores as project assets: imports of volumes and stores, the
// staging and publication of derived stores, and horizon imports into a
// survey asset.

#include "quarvel_project/project/seismic/seismic_assets.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/crossing.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/hashed_copy.hpp"
#include "quarvel_project/project/catalog/publication.hpp"
#include "quarvel_project/project/catalog/staging.hpp"
#include "quarvel_project/project/catalog/visible_files.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/packages/supporting_sources.hpp"
#include "quarvel_seismic_runtime/any_store.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/horizons/draft.hpp"
#include "quarvel_seismic_runtime/horizons/grid_store.hpp"
#include "quarvel_seismic_runtime/ingest/volume.hpp"

namespace quarvel_project::project::inline seismic {

using quarvel_core::LasError;
using quarvel_seismic_runtime::SeismicStoreError;
namespace paths = quarvel_platform::paths;

inline constexpr const char* kSeismicSchemaVersion = "0.1.0";

std::string seismic_original_filename(const fs::path& source_path, AssetKind kind) {
  if (auto name = paths::file_name_text(source_path.native())) return *name;
  return std::string(as_str(kind));
}

std::string seismic_default_collection_name(const fs::path& source_path, AssetKind kind) {
  if (auto stem = paths::file_stem(source_path.native())) return paths::display(*stem);
  return std::string(as_str(kind));
}

namespace {

AssetManifest seismic_manifest_base(std::uint64_t now, const AssetCollectionRecord& collection, const AssetId& asset_id,
                                    const WellId& well_id, const WellboreId& wellbore_id,
                                    const SeismicAssetMetadata& metadata, const std::optional<AssetId>& supersedes) {
  AssetManifest m;
  m.asset_kind = AssetKind::SeismicTraceData;
  m.asset_schema_version = kSeismicSchemaVersion;
  m.logical_asset_id = collection.logical_asset_id;
  m.storage_asset_id = asset_id;
  m.well_id = well_id;
  m.wellbore_id = wellbore_id;
  m.asset_collection_id = collection.id;
  m.extents = seismic_asset_extent(metadata);
  m.bulk_data_descriptors = {{kSeismicStoreFolder, seismic_store_media_type(metadata.store), kSeismicStoreRole}};
  m.created_at_unix_seconds = now;
  m.imported_at_unix_seconds = now;
  m.supersedes = supersedes;
  return m;
}

}  // namespace

AssetManifest seismic_asset_manifest(std::uint64_t now, const fs::path& source_path,
                                     const std::string& source_fingerprint, AssetKind kind,
                                     const AssetCollectionRecord& collection, const AssetId& asset_id,
                                     const WellId& well_id, const WellboreId& wellbore_id,
                                     const WellIdentifierSet& identifiers, const SeismicAssetMetadata& metadata,
                                     const std::optional<AssetId>& supersedes) {
  AssetManifest m = seismic_manifest_base(now, collection, asset_id, well_id, wellbore_id, metadata, supersedes);
  m.asset_kind = kind;
  m.provenance.source_path = path_text(source_path);
  m.provenance.original_filename = seismic_original_filename(source_path, kind);
  m.provenance.source_fingerprint = source_fingerprint;
  m.provenance.imported_at_unix_seconds = now;
  m.source_artifacts.push_back(
      {m.provenance.source_path, m.provenance.original_filename, m.provenance.source_fingerprint});
  m.reference_metadata.identifiers = identifiers;
  m.reference_metadata.depth_reference = DepthReference::Unknown;
  return m;
}

std::string derived_seismic_source_fingerprint(const AssetId& source_logical_asset_id, std::string_view label) {
  return quarvel_core::dto::stable_id("seismic-processing",
                                      fmt::format("{}:{}", source_logical_asset_id.as_str(), label));
}

AssetManifest derived_seismic_asset_manifest(std::uint64_t now, const AssetRecord& source, std::string_view label,
                                             const PreparedProjectDerivedSeismicOutput& prepared,
                                             const SeismicAssetMetadata& metadata) {
  AssetManifest m = seismic_manifest_base(now, prepared.collection, prepared.asset_id, source.well_id,
                                          source.wellbore_id, metadata, prepared.superseded_asset);
  m.source_artifacts = source.manifest.source_artifacts;
  m.provenance.source_path = source.package_path;
  m.provenance.original_filename = std::string(label);
  m.provenance.source_fingerprint = derived_seismic_source_fingerprint(source.logical_asset_id, label);
  m.provenance.imported_at_unix_seconds = now;
  m.reference_metadata = source.manifest.reference_metadata;
  m.derived_from = source.logical_asset_id;
  return m;
}

// ---------------------------------------------------------------- temporary roots

SeismicTemporaryRoot::SeismicTemporaryRoot(std::string_view prefix) {
  std::error_code ec;
  fs::path parent = fs::temp_directory_path(ec);
  if (ec) throw LasError::os(ec);
  files::create_dirs(parent);
  // What killed imports left: their folders no live run holds.
  sweep_dead_import_temporaries();
  try {
    // Exclusive: a name that is taken, by anyone, draws the next id. The
    // folder is held while this run lives, so no other import sweeps it.
    path_ = quarvel_platform::fs::hold_entry(parent, [&] {
      return quarvel_platform::fs::create_exclusive_folder(parent, [&](unsigned) { return unique_id(prefix); });
    });
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

SeismicTemporaryRoot::~SeismicTemporaryRoot() {
  try {
    files::remove_tree(path_);
  } catch (...) {
  }
  quarvel_platform::fs::release_entry(path_);
}

// ---------------------------------------------------------------- imports

using quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor;
using quarvel_seismic_runtime::horizons::HorizonSourceImportCanonicalDraft;
namespace rt = quarvel_seismic_runtime;

namespace {

LogAssetImportResult import_result(ImportResolution resolution, AssetCollectionRecord collection, AssetRecord asset) {
  LogAssetImportResult result;
  result.resolution = std::move(resolution);
  result.collection = std::move(collection);
  result.asset = std::move(asset);
  return result;
}

// The user override on a store copy; `what` and `shown` name the failure.
void apply_coordinate_reference(const fs::path& store, const CoordinateReferenceDescriptor& reference,
                                std::string_view what, const fs::path& shown) {
  try {
    rt::set_any_store_native_coordinate_reference(store, reference.id, reference.name);
  } catch (const SeismicStoreError& e) {
    throw LasError::storage(
        fmt::format("failed to apply coordinate reference to {} `{}`: {}", what, path_text(shown), e.what()));
  }
}

AssetRecord seismic_asset_record(const AssetId& id, const AssetCollectionRecord& collection, const WellId& well_id,
                                 const WellboreId& wellbore_id, const fs::path& package, AssetManifest manifest) {
  AssetRecord record;
  record.id = id;
  record.logical_asset_id = collection.logical_asset_id;
  record.collection_id = collection.id;
  record.well_id = well_id;
  record.wellbore_id = wellbore_id;
  record.asset_kind = AssetKind::SeismicTraceData;
  record.status = AssetStatus::Bound;
  record.package_path = path_text(package);
  record.manifest = std::move(manifest);
  return record;
}

// A store on its way into a package. One that is ours (the temporary store
// of this run) moves into staging; any other is copied, hashed on the way.
struct IncomingStore {
  fs::path path;
  bool owned = false;
  // Written by this run's own ingest: its readers need no check.
  bool ingested = false;
  // The "asset-data" hash streamed while an owned store was written.
  std::shared_ptr<quarvel_platform::hash::StreamedTreeHash> hash;
  // The source fingerprint, when known before the store is staged.
  std::function<std::string()> fingerprint;
  // A copy of the store's amplitude file written beside its hash, for the
  // visible package (see import_seismic_volume).
  std::optional<fs::path> mirror;
};

// One rename on one file system. Across file systems the store crosses in
// one pass and its source goes as soon as the copy is whole; with `mirror`,
// its amplitude file is also written there in the same pass, from the same
// reads, for the visible package (which would otherwise copy the revision's
// file again). Returns whether that mirror was written.
bool move_into_staging(const fs::path& from, const fs::path& to, const std::optional<fs::path>& mirror) {
  try {
    std::vector<quarvel_platform::fs::CrossingMirror> mirrors;
    if (mirror) mirrors.push_back({std::string(rt::storage::qmvol::kAmplitudeFile), *mirror});
    if (quarvel_platform::fs::move_tree_across(from, to, mirrors)) return false;
    return mirror && quarvel_platform::fs::exists_no_follow(*mirror);
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

LogAssetImportResult import_incoming_store(QuarvelProject& project, IncomingStore incoming, const fs::path& source_path,
                                           const AssetBindingInput& binding, AssetKind kind,
                                           const std::optional<std::string>& collection_name) {
  const fs::path& root = project.root();
  AssetOwnerHandle owner = project.resolve_asset_owner_for_binding(binding);
  const std::string name = collection_name ? *collection_name : seismic_default_collection_name(source_path, kind);
  AssetCollectionRecord collection = project.resolve_or_create_collection(owner.wellbore.id, kind, name);

  const AssetId asset_id(unique_id("asset"));
  const fs::path rel = asset_package_rel_path(kind, asset_id);
  StagedAssetSnapshot staged = stage_project_asset_root(root, asset_id);
  const fs::path staged_store = staged.root / kSeismicStoreFolder;
  std::string fingerprint;
  SeismicAssetMetadata metadata;
  // A store refused here, or any other failure before the publication,
  // takes its staged copy with it: it is often as large as the disk is full.
  // A copy of the amplitudes made for the visible package on the way in,
  // beside the staging folder; the publication takes it or it goes.
  std::optional<fs::path> crossing_mirror;
  struct DropStaged {
    const fs::path& root;
    const std::optional<fs::path>& mirror;
    bool armed = true;
    ~DropStaged() {
      if (!armed) return;
      try {
        files::remove_tree(root);
      } catch (...) {
      }
      if (mirror) ::unlink(mirror->c_str());
      // The asset's own staging entry, empty now.
      release_and_remove_staging_entry(root.parent_path());
    }
  } drop{staged.root, crossing_mirror};
  if (incoming.owned) {
    // Ours: moved by one rename on one file system, and described once.
    // From another file system it crosses once; where the project's clones
    // copy bytes, its amplitudes are written for the visible package on the
    // way unless the ingest wrote them beside its hash already.
    if (!incoming.mirror && !quarvel_platform::fs::clones_share_extents(staged.root.parent_path()))
      crossing_mirror =
          staged.root.parent_path() / fmt::format(".{}.visible-amplitude.bin", staged.root.filename().native());
    if (!move_into_staging(incoming.path, staged_store, crossing_mirror)) crossing_mirror.reset();
    if (crossing_mirror)
      staged.prepared_copies.push_back(
          {fmt::format("{}/{}", kSeismicStoreFolder, rt::storage::qmvol::kAmplitudeFile), *crossing_mirror});
    metadata = describe_project_seismic_store(staged_store);
    if (!incoming.ingested) check_project_seismic_store(staged_store, metadata, source_path);
    if (incoming.hash)
      if (auto streamed = incoming.hash->finish(staged_store)) {
        staged.written_data = WrittenAssetBlob{kSeismicStoreFolder, streamed->byte_count, streamed->hashes[0]};
        if (!streamed->first.empty()) staged.written_data->first_file = streamed->first.front();
        if (streamed->mirrored && incoming.mirror)
          staged.prepared_copies.push_back(
              {fmt::format("{}/{}", kSeismicStoreFolder, rt::storage::qmvol::kAmplitudeFile), *incoming.mirror});
      }
    fingerprint = incoming.fingerprint ? incoming.fingerprint()
                                       : stable_project_path_hash("seismic-source", source_path);
  } else {
    // The copy into staging hashes what it writes for the revision, and for
    // the source fingerprint too when the store is the source itself. Any
    // other source is read beside the copy and waited for where the manifest
    // needs it (a failure surfaces there).
    const bool fingerprint_from_copy = !incoming.fingerprint && incoming.path == source_path;
    std::future<std::string> pending;
    if (!incoming.fingerprint && !fingerprint_from_copy)
      pending = std::async(std::launch::async,
                           [&source_path] { return stable_project_path_hash("seismic-source", source_path); });
    std::vector<std::string_view> prefixes{"asset-data"};
    if (fingerprint_from_copy) prefixes.emplace_back("seismic-source");
    const HashedCopy copy = copy_path_hashed(incoming.path, staged_store, prefixes);
    // Describing the copy brings an older manifest up to date in the
    // package; the revision then hashes the store again.
    metadata = describe_project_seismic_store(staged_store);
    check_project_seismic_store(staged_store, metadata, incoming.path);
    if (tree_stamp(staged_store) == copy.stamp)
      staged.written_data = WrittenAssetBlob{kSeismicStoreFolder, copy.byte_count, copy.hashes[0]};
    fingerprint = incoming.fingerprint    ? incoming.fingerprint()
                  : fingerprint_from_copy ? copy.hashes[1]
                                          : pending.get();
  }
  write_seismic_asset_metadata(staged.root, metadata);

  std::optional<AssetId> supersedes;
  if (auto active = project.latest_active_asset_for_collection(collection.id)) supersedes = active->id;
  const std::uint64_t now = now_unix_seconds();
  AssetManifest manifest = seismic_asset_manifest(now, source_path, fingerprint, kind, collection, asset_id,
                                                  owner.well.id, owner.wellbore.id, owner.identifiers, metadata,
                                                  supersedes);
  write_asset_manifest(staged.root, manifest);

  AssetRecord record =
      seismic_asset_record(asset_id, collection, owner.well.id, owner.wellbore.id, root / rel, std::move(manifest));
  record.asset_kind = kind;
  // The previous version is marked superseded in the same transaction that
  // inserts the new row, after the revision is in place.
  drop.armed = false;
  try {
    publish_new_asset_version(project, record, rel, staged, default_asset_diff_summary(kind), &record);
  } catch (...) {
    // Not taken into a package that did not come: it goes.
    if (crossing_mirror) ::unlink(crossing_mirror->c_str());
    throw;
  }
  return import_result(owner.import_resolution(), std::move(collection), std::move(record));
}

std::function<std::string()> known_fingerprint(const std::optional<std::string>& fingerprint) {
  if (!fingerprint) return {};
  return [value = *fingerprint] { return value; };
}

}  // namespace

LogAssetImportResult import_seismic_asset(QuarvelProject& project, const fs::path& store_path,
                                          const fs::path& source_path, const AssetBindingInput& binding, AssetKind kind,
                                          const std::optional<std::string>& collection_name,
                                          const std::optional<std::string>& source_fingerprint) {
  return import_incoming_store(
      project, IncomingStore{store_path, false, false, nullptr, known_fingerprint(source_fingerprint), std::nullopt},
      source_path, binding, kind, collection_name);
}

LogAssetImportResult import_seismic_store_with_kind(QuarvelProject& project, const fs::path& store_path,
                                                    const fs::path& source_path, const AssetBindingInput& binding,
                                                    AssetKind kind, const std::optional<std::string>& collection_name,
                                                    const std::optional<std::string>& source_fingerprint) {
  // Validation only: the caller's store is read, never written.
  inspect_project_seismic_store(store_path);
  return import_seismic_asset(project, store_path, source_path, binding, kind, collection_name, source_fingerprint);
}

LogAssetImportResult import_seismic_trace_data_store(QuarvelProject& project, const fs::path& store_path,
                                                     const AssetBindingInput& binding,
                                                     const std::optional<std::string>& collection_name) {
  return import_seismic_store_with_kind(project, store_path, store_path, binding, AssetKind::SeismicTraceData,
                                        collection_name);
}

LogAssetImportResult import_seismic_trace_data_store_with_coordinate_reference(
    QuarvelProject& project, const fs::path& store_path, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name,
    const std::optional<CoordinateReferenceDescriptor>& coordinate_reference) {
  if (!coordinate_reference) return import_seismic_trace_data_store(project, store_path, binding, collection_name);
  // The copy comes before any catalog write.
  clear_dead_runs_before_writing(project);
  SeismicTemporaryRoot temporary(kSeismicStoreImportPrefix);
  const auto leaf = paths::file_name(store_path.native());
  const fs::path staged_store = temporary.path() / (leaf ? fs::path(std::string(*leaf)) : fs::path("store.qmvol"));
  // The source is read once: its fingerprint comes with this copy, and so
  // do the amplitudes of the copy's own hash, finished once the override
  // has rewritten its manifest.
  const std::string_view prefix = "seismic-source";
  std::shared_ptr<quarvel_platform::hash::StreamedTreeHash> hash;
  struct stat st {};
  const fs::path amplitude = store_path / rt::storage::qmvol::kAmplitudeFile;
  if (::stat(amplitude.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    try {
      hash = std::make_shared<quarvel_platform::hash::StreamedTreeHash>(std::vector<std::string>{"asset-data"},
                                                                        rt::storage::qmvol::kAmplitudeFile,
                                                                        static_cast<std::uint64_t>(st.st_size));
    } catch (const std::system_error& e) {
      throw LasError::os(e.code());
    }
  }
  const HashedCopy copy = copy_path_hashed(store_path, staged_store, std::span(&prefix, 1), hash.get());
  apply_coordinate_reference(staged_store, *coordinate_reference, "seismic store", store_path);
  // The copy is ours now: it moves into staging.
  return import_incoming_store(
      project, IncomingStore{staged_store, true, false, hash, known_fingerprint(copy.hashes[0]), std::nullopt},
      store_path, binding, AssetKind::SeismicTraceData, collection_name);
}

LogAssetImportResult import_seismic_volume(QuarvelProject& project, const fs::path& input_path,
                                           const AssetBindingInput& binding,
                                           const std::optional<std::string>& collection_name,
                                           const std::optional<CoordinateReferenceDescriptor>& coordinate_reference) {
  // The ingest comes before any catalog write.
  clear_dead_runs_before_writing(project);
  SeismicTemporaryRoot temporary(kSeismicVolumeImportPrefix);
  const fs::path store = temporary.path() / "store.qmvol";
  // A SEG-Y source's fingerprint is hashed from the ingest's own pass over
  // the file (the walk of a single file up to its content, then what the
  // pass feeds); an MDIO folder, which the ingest does not read whole, is
  // walked beside the ingest. A Zarr store is walked once the ingest is
  // done: opening it may rewrite its manifest, and a walk beside that would
  // hash either form, or the rewrite's temporary file.
  bool segy = false;
  bool walk_beside = false;
  try {
    const auto format = rt::ingest::detect_volume_import_format(input_path);
    segy = format == rt::ingest::VolumeImportFormat::SegY;
    walk_beside = format == rt::ingest::VolumeImportFormat::Mdio;
  } catch (const SeismicStoreError&) {
    // The ingest refuses it below with its own message.
  }
  auto source = std::make_shared<rt::ingest::SourceContentHashSlot>();
  source->hasher.text("seismic-source");
  source->hasher.text("");
  source->hasher.text("file");
  std::shared_ptr<std::future<std::string>> walked;
  if (walk_beside)
    walked = std::make_shared<std::future<std::string>>(std::async(
        std::launch::async, [input_path] { return stable_project_path_hash("seismic-source", input_path); }));
  auto fingerprint = [source, walked, input_path]() -> std::string {
    if (walked) return walked->get();
    switch (source->state) {
      case rt::ingest::SourceContentHashSlot::State::Fed: return source->hasher.finish("seismic-source");
      case rt::ingest::SourceContentHashSlot::State::Changed:
        throw LasError::io(fmt::format("file '{}' changed size while it was hashed", path_text(input_path)));
      case rt::ingest::SourceContentHashSlot::State::NotFed: break;
    }
    return stable_project_path_hash("seismic-source", input_path);
  };
  rt::storage::qmvol::StoreContentHashSlot hash{{"asset-data"}, nullptr, std::nullopt};
  // Where the store reaches staging by a rename and a clone would copy every
  // byte again, the amplitudes are also written into a second file while
  // they are hashed, and the visible package takes that file instead.
  if (quarvel_platform::fs::same_file_system(temporary.path(), project.root()) &&
      !quarvel_platform::fs::clones_share_extents(temporary.path()))
    hash.mirror = temporary.path() / "visible-amplitude.bin";
  rt::ingest::IngestOptions options;
  options.content_hash = &hash;
  if (segy) options.source_hash = source.get();
  try {
    rt::ingest::ingest_volume(input_path, store, options);
  } catch (const SeismicStoreError& e) {
    throw LasError::storage(fmt::format("failed to ingest seismic volume `{}`: {}", path_text(input_path), e.what()));
  }
  if (coordinate_reference)
    apply_coordinate_reference(store, *coordinate_reference, "ingested seismic store", input_path);
  return import_incoming_store(
      project, IncomingStore{store, true, true, hash.hash, fingerprint, hash.mirror},
      input_path, binding, AssetKind::SeismicTraceData, collection_name);
}

// ---------------------------------------------------------------- derived stores

UnpublishedStaging& UnpublishedStaging::operator=(UnpublishedStaging&& other) noexcept {
  if (this != &other) {
    discard();
    root_ = std::exchange(other.root_, {});
  }
  return *this;
}

void UnpublishedStaging::discard() noexcept {
  if (root_.empty()) return;
  const fs::path root = std::exchange(root_, {});
  try {
    files::remove_tree(root);
  } catch (...) {
    // Left for the sweep of the next command that writes.
  }
  // The run's own staging entry, empty now (or already gone with the
  // publication that failed).
  release_and_remove_staging_entry(root.parent_path());
}

PreparedProjectDerivedSeismicOutput prepare_project_derived_seismic_store_root(
    QuarvelProject& project, const AssetRecord& source, const AssetCollectionRecord& source_collection,
    const std::optional<std::string>& output_collection_name, const std::string& label) {
  // The name is taken character for character: no trimming.
  const std::string name = output_collection_name ? *output_collection_name
                                                  : fmt::format("{} / Derived / {}", source_collection.name, label);
  PreparedProjectDerivedSeismicOutput out;
  out.collection = project.resolve_or_create_collection(source.wellbore_id, AssetKind::SeismicTraceData, name);
  out.asset_id = AssetId(unique_id("asset"));
  out.package_rel_path = asset_package_rel_path(AssetKind::SeismicTraceData, out.asset_id);
  out.package_path = project.root() / out.package_rel_path;
  out.staging = stage_project_asset_root(project.root(), out.asset_id);
  out.unpublished = UnpublishedStaging(out.staging.root);
  out.store_path = out.staging.root / kSeismicStoreFolder;
  if (auto active = project.latest_active_asset_for_collection(out.collection.id)) out.superseded_asset = active->id;
  return out;
}

LogAssetImportResult finalize_project_derived_seismic_asset(
    QuarvelProject& project, const AssetRecord& source, const AssetCollectionRecord& /*source_collection*/,
    const std::optional<std::string>& /*output_collection_name*/, const std::string& label,
    PreparedProjectDerivedSeismicOutput prepared) {
  SeismicAssetMetadata metadata = describe_project_seismic_store(prepared.store_path);
  if (prepared.content_hash.hash)
    if (auto streamed = prepared.content_hash.hash->finish(prepared.store_path)) {
      prepared.staging.written_data = WrittenAssetBlob{kSeismicStoreFolder, streamed->byte_count, streamed->hashes[0]};
      // Kept beside the revision: a later run of the same output is told by it.
      if (!streamed->first.empty()) prepared.staging.written_data->first_file = streamed->first.front();
    }
  write_seismic_asset_metadata(prepared.staging.root, metadata);
  AssetManifest manifest = derived_seismic_asset_manifest(now_unix_seconds(), source, label, prepared, metadata);
  write_asset_manifest(prepared.staging.root, manifest);
  AssetRecord record = seismic_asset_record(prepared.asset_id, prepared.collection, source.well_id, source.wellbore_id,
                                            prepared.package_path, std::move(manifest));
  // The prepared superseded asset is marked only together with the new row.
  publish_new_asset_version(project, record, prepared.package_rel_path, prepared.staging,
                            default_asset_diff_summary(AssetKind::SeismicTraceData), &record);
  prepared.unpublished.published();
  return import_result(ImportResolution{AssetStatus::Bound, source.well_id, source.wellbore_id, false, false},
                       std::move(prepared.collection), std::move(record));
}

// ---------------------------------------------------------------- horizons

SurveyHorizonImportResult import_horizon_source_into_survey_asset(
    QuarvelProject& project, const AssetId& asset_id, const HorizonSourceImportCanonicalDraft& draft,
    const std::vector<fs::path>& supporting_source_paths) {
  if (draft.selected_source_paths.empty())
    throw LasError::validation("survey-horizon import requires at least one source path");
  AssetRecord asset = project.asset_by_id(asset_id);
  require_asset_kind(asset, AssetKind::SeismicTraceData);
  AssetCollectionRecord collection = project.collection_by_id(asset.collection_id);
  AssetOwnerBinding owner = project.collection_owner_binding(collection.id);
  if (owner.scope != AssetOwnerScope::Survey)
    project.bind_collection_owner(
        collection.id,
        AssetOwnerBinding{AssetOwnerScope::Survey, collection.logical_asset_id.as_str(), collection.name});

  // From here on a failure, or a kill, leaves the survey as it was, and no
  // staging entry or revision folder without its row once it is cleared.
  InPlaceUpdate update(project, asset);
  StagedAssetSnapshot staged = update.stage();
  // Read again under the staging entry's hold: a horizon import of this
  // survey that committed while this one waited is built on, not lost.
  asset = update.asset();
  std::optional<AssetRevisionId> parent;
  if (auto current = project.current_asset_revision(asset.id)) parent = current->revision_id;
  std::vector<quarvel_seismic::contracts::domain::ImportedHorizonDescriptor> horizons;
  try {
    horizons =
        quarvel_seismic_runtime::horizons::import_horizon_xyzs_from_draft(staged.root / kSeismicStoreFolder, draft);
  } catch (const SeismicStoreError& e) {
    throw LasError::storage(
        fmt::format("failed to import horizons into survey asset '{}': {}", asset.id.as_str(), e.what()));
  }

  std::vector<fs::path> supporting = supporting_source_paths;
  if (supporting.empty())
    for (const auto& p : draft.selected_source_paths) supporting.emplace_back(p);

  AssetManifest& manifest = asset.manifest;
  auto descriptors = copy_supporting_source_artifacts(staged.root, supporting);
  if (!descriptors.empty()) {
    auto& list = manifest.bulk_data_descriptors;
    for (auto& d : descriptors) list.push_back(std::move(d));
    // Byte order; what is already listed wins over a new copy of the same entry.
    std::stable_sort(list.begin(), list.end(), [](const BulkDataDescriptor& a, const BulkDataDescriptor& b) {
      if (int c = a.relative_path.compare(b.relative_path)) return c < 0;
      return a.role < b.role;
    });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const BulkDataDescriptor& a, const BulkDataDescriptor& b) {
                             return a.relative_path == b.relative_path && a.role == b.role;
                           }),
               list.end());
  }
  manifest.imported_at_unix_seconds = now_unix_seconds();
  auto& refs = manifest.source_artifacts;
  for (auto& r : source_artifact_refs_for_paths(supporting)) refs.push_back(std::move(r));
  std::stable_sort(refs.begin(), refs.end(), [](const SourceArtifactRef& a, const SourceArtifactRef& b) {
    if (int c = a.source_path.compare(b.source_path)) return c < 0;
    return a.original_filename < b.original_filename;
  });
  refs.erase(std::unique(
                 refs.begin(), refs.end(),
                 [](const SourceArtifactRef& a, const SourceArtifactRef& b) { return a.source_path == b.source_path; }),
             refs.end());
  write_asset_manifest(staged.root, manifest);

  const std::uint64_t changed = std::max<std::uint64_t>(horizons.size(), 1);
  AssetRevisionRecord revision = project.build_asset_revision_from_snapshot(
      asset, parent, directory_diff_summary(AssetKind::SeismicTraceData, DirectoryAssetDiffSummary{true, changed}),
      staged);
  // The row and the rewritten manifest commit together.
  update.commit(asset, revision);
  update.done();
  return SurveyHorizonImportResult{std::move(collection), std::move(asset), std::move(horizons)};
}

}  // namespace quarvel_project::project::inline seismic
