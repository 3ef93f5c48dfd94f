// Imports that publish a new asset version: LAS logs (owner from the ~Well
// section or a binding document), structured well rows, raw source bundles,
// well time-depth models and time-depth observation payloads.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_package/storage/writer.hpp"
#include "quarvel_parser/parser/reader.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/catalog_write.hpp"
#include "quarvel_project/project/catalog/publication.hpp"
#include "quarvel_project/project/catalog/visible_files.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/imports/staged_version.hpp"
#include "quarvel_project/project/packages/well_time_depth.hpp"
#include "quarvel_project/project/packages/raw_source_bundle.hpp"
#include "quarvel_project/project/packages/structured_import.hpp"
#include "quarvel_project/project/packages/supporting_sources.hpp"
#include "quarvel_project/project/packages/time_depth_observations.hpp"

namespace quarvel_project::project {

using quarvel_core::LasError;
using quarvel_core::asset::LasFile;
namespace models = quarvel_seismic::contracts::models;

namespace {

// The owner an import resolved and the collection it goes into.
struct LogTarget {
  // Held as copies, so import_las can replace them with the records that set_well_metadata and
  // set_wellbore_metadata return before anything is published.
  WellRecord well;
  WellboreRecord wellbore;
  // Both flags end up unchanged in the ImportResolution of the result; import_las also uses them
  // to decide whether header metadata may be written.
  bool created_well = false;
  bool created_wellbore = false;
  // Empty when the caller gave no name; log_collection_name then has only stem_source to work
  // from.
  std::optional<std::string> collection_name;
  // A full path in import_las, but the original filename from the file's provenance in the binding
  // way.
  std::string stem_source;
};

// Shared last step of the imports here. The parts are taken by value so that callers can move in
// records they no longer need.
LogAssetImportResult import_result(ImportResolution resolution, AssetCollectionRecord collection, AssetRecord asset) {
  LogAssetImportResult result;
  result.resolution = std::move(resolution);
  result.collection = std::move(collection);
  result.asset = std::move(asset);
  return result;
}

// Everything from the collection to the published version. `supporting` is
// already filtered (binding way) or empty (header way).
LogAssetImportResult publish_log_version(QuarvelProject& project, const LasFile& file, const LogTarget& target,
                                         const std::vector<fs::path>& supporting) {
  // Resolved before publication because the manifest callback below captures it and needs its
  // logical asset id.
  AssetCollectionRecord collection = project.resolve_or_create_collection(
      target.wellbore.id, AssetKind::Log, log_collection_name(target.collection_name, target.stem_source));
  // Chosen up front since the same id has to appear in the package path, the manifest and the
  // published version.
  const AssetId asset_id(unique_id("asset"));
  // Built once by the package writer, then read by the manifest step.
  quarvel_package::metadata::PackageMetadata package_metadata;
  // Still empty when its address is handed to publish_staged_version; the observer given to the
  // package writer holds a reference to it. Its content is therefore meaningful only after the
  // payload callback has run.
  std::optional<WrittenAssetBlob> curves;
  // The two callbacks split the work: the first writes the payload into the staging folder, the
  // second builds the manifest for it. Both capture locals of this function by reference, so they
  // must not be kept beyond this call.
  AssetRecord record = publish_staged_version(
      project, collection, target.well.id, target.wellbore.id, AssetKind::Log, asset_id,
      asset_package_rel_path(AssetKind::Log, asset_id),
      [&](const fs::path& root) {
        // Has to run before the manifest callback, which would otherwise describe a
        // default-constructed PackageMetadata.
        package_metadata =
            quarvel_package::storage::write_package_files(file, root, true, observe_written_curves(curves));
      },
      [&](const fs::path& root, const std::optional<AssetId>& supersedes) {
        // `supersedes` comes from the publication step, not from this function, and is passed on
        // as received, empty or not.
        project_assets::AssetManifest manifest = log_asset_manifest(file, package_metadata, target.well,
                                                                    target.wellbore.id, collection,
                                                                    collection.logical_asset_id, asset_id, supersedes);
        // The header way always leaves here, with the manifest exactly as log_asset_manifest built
        // it.
        if (supporting.empty()) return manifest;
        // The copies go into the staging folder at this point because their descriptors must be
        // part of the manifest being built. No descriptors means that nothing is referenced
        // either, so the manifest does not name supporting sources that have no stored copy.
        auto descriptors = copy_supporting_source_artifacts(root, supporting);
        if (descriptors.empty()) return manifest;
        for (auto& d : descriptors) manifest.bulk_data_descriptors.push_back(std::move(d));
        // The loop moves elements out of a temporary vector, which lives until the loop ends.
        for (auto& r : source_artifact_refs_for_paths(supporting)) manifest.source_artifacts.push_back(std::move(r));
        auto& refs = manifest.source_artifacts;
        // Stability matters for the step after this one: references already in the manifest stand
        // before the appended ones, and keep that order among equal paths. With b.las from the
        // manifest and then b.las and a.txt appended, the result is a.txt, b.las (manifest), b.las
        // (appended).
        std::stable_sort(refs.begin(), refs.end(),
                         [](const auto& a, const auto& b) { return a.source_path < b.source_path; });
        // std::unique drops only neighbouring duplicates, hence the sort first, and it keeps the
        // first of each run. In the example above a.txt and the manifest's own b.las remain. The
        // erase cuts off the leftover tail.
        refs.erase(std::unique(refs.begin(), refs.end(),
                               [](const auto& a, const auto& b) { return a.source_path == b.source_path; }),
                   refs.end());
        return manifest;
      },
      &curves);
  // The collection may be moved only now, since the callbacks above read it by reference during
  // publication.
  return import_result(ImportResolution{AssetStatus::Bound, target.well.id, target.wellbore.id, target.created_well,
                                        target.created_wellbore},
                       std::move(collection), std::move(record));
}

}  // namespace

// Runs from parsing through owner resolution and header metadata to publication. Parsing comes
// before the first call on the project, so a file whose parsing throws leaves no new well or
// wellbore behind.
LogAssetImportResult imports::import_las(QuarvelProject& project, const fs::path& las_path,
                                         const std::optional<std::string>& collection_name) {
  LasFile file = quarvel_parser::parser::import_las_file(las_path);
  const auto info = file.well_info();
  const WellIdentifierSet identifiers = identifiers_from_well_info(info);

  LogTarget target;
  // The well comes first because the wellbore is looked up or created under its id; both use the
  // same identifiers from the header.
  ResolvedWell well = project.resolve_or_create_well(identifiers, info.null_value);
  ResolvedWellbore wellbore = project.resolve_or_create_wellbore(well.record.id, identifiers);
  target.well = std::move(well.record);
  target.wellbore = std::move(wellbore.record);
  // Still valid after the moves above, which took only the `record` members.
  target.created_well = well.created;
  target.created_wellbore = wellbore.created;
  // Header documents reach only a well or wellbore this import created.
  if (target.created_well) {
    // An existing well keeps its stored metadata whatever the header says. When the header yields
    // no metadata, the record from the resolve step stays in use.
    if (auto metadata = well_metadata_from_well_info(info))
      target.well = project.set_well_metadata(target.well.id, metadata);
  }
  // Decided apart from the well: a new wellbore in an existing well gets its metadata while the
  // well is left untouched.
  if (target.created_wellbore) {
    if (auto metadata = wellbore_metadata_from_well_info(info)) {
      target.wellbore = project.set_wellbore_metadata(target.wellbore.id, metadata);
    }
  }
  target.collection_name = collection_name;
  // path::native() is a std::string on POSIX systems, which this assignment relies on.
  target.stem_source = las_path.native();
  return publish_log_version(project, file, target, {});
}

// Same route as the import with supporting sources, given an empty list, so the manifest gets no
// additions.
LogAssetImportResult imports::import_las_with_binding(QuarvelProject& project, const fs::path& las_path,
                                                      const AssetBindingInput& binding,
                                                      const std::optional<std::string>& collection_name) {
  return import_las_with_binding_and_supporting_sources(project, las_path, binding, collection_name, {});
}

// Only adds the parsing step; owner, collection and supporting files are handled by the function
// it calls. Parsing first means that a file that fails to parse never reaches owner resolution.
LogAssetImportResult imports::import_las_with_binding_and_supporting_sources(
    QuarvelProject& project, const fs::path& las_path, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name, const std::vector<fs::path>& supporting_sources) {
  LasFile file = quarvel_parser::parser::import_las_file(las_path);
  return import_log_file_with_binding_and_supporting_sources(project, std::move(file), binding, collection_name,
                                                             supporting_sources);
}

// Entry point for a LasFile already in memory. The owner comes from the binding alone, and unlike
// import_las no header metadata is written, even when the owner was created here.
LogAssetImportResult imports::import_log_file_with_binding_and_supporting_sources(
    QuarvelProject& project, LasFile file, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name, const std::vector<fs::path>& supporting_sources) {
  AssetOwnerHandle owner = project.resolve_asset_owner_for_binding(binding);
  LogTarget target;
  // The owner handle is not used again after these moves; publish_log_version works from `target`.
  target.well = std::move(owner.well);
  target.wellbore = std::move(owner.wellbore);
  target.created_well = owner.created_well;
  target.created_wellbore = owner.created_wellbore;
  target.collection_name = collection_name;
  target.stem_source = file.provenance.original_filename;

  // The LAS file itself is never kept twice (exact path text).
  std::vector<fs::path> supporting;
  // Spelling decides, not file identity: with source_path "in/a.las", an entry "in/a.las" is
  // dropped while "in/./a.las" counts as another file. The order of the remaining entries is kept.
  for (const auto& p : supporting_sources) {
    if (path_text(p) != file.provenance.source_path) supporting.push_back(p);
  }
  return publish_log_version(project, file, target, supporting);
}

// ------------------------------------------------------------ structured rows

LogAssetImportResult imports::import_structured_asset_with_supporting_sources(
    QuarvelProject& project, const fs::path& source_path, const AssetBindingInput& binding, AssetKind kind,
    const std::optional<std::string>& collection_name, const StructuredPayloadWriter& write_payload,
    const project_assets::AssetTableMetadata& table_metadata, const project_assets::AssetExtent& extent,
    const std::optional<project_assets::CoordinateReference>& coordinate_reference,
    const std::optional<ReferenceOverride>& reference_override, const std::vector<fs::path>& supporting_sources) {
  // Common path of the tops, marker and trajectory imports. It publishes the version first and
  // only then, in a separate catalog write, may make it the wellbore's definitive one.
  AssetOwnerHandle owner = project.resolve_asset_owner_for_binding(binding);
  // These references point into `owner`, which therefore must stay whole until the function
  // returns.
  const WellId& well_id = owner.well.id;
  const WellboreId& wellbore_id = owner.wellbore.id;

  // The collection name is the caller's name if given, even an empty one, then the stem of the
  // source path, then the text of the kind.
  std::string name;
  if (collection_name) {
    name = *collection_name;
  } else if (auto stem = quarvel_platform::paths::file_stem(source_path.native())) {
    name = quarvel_platform::paths::display(*stem);
  } else {
    name = std::string(as_str(kind));
  }
  AssetCollectionRecord collection = project.resolve_or_create_collection(wellbore_id, kind, name);
  const AssetId asset_id(unique_id("asset"));
  // No curves argument is passed here, unlike the log way. The caller's writer is handed through
  // unchanged as the payload step.
  AssetRecord record = publish_staged_version(
      project, collection, well_id, wellbore_id, kind, asset_id, asset_package_rel_path(kind, asset_id), write_payload,
      [&](const fs::path& root, const std::optional<AssetId>& supersedes) {
        project_assets::AssetManifest manifest = structured_asset_manifest(
            source_path, table_metadata.schema_version, well_id, wellbore_id, collection.id,
            collection.logical_asset_id, asset_id, kind, extent, owner.identifiers, coordinate_reference, supersedes);
        // Applied after the manifest is built, so it wins over what the builder set. Both fields
        // are replaced together; without an override both keep the builder's values.
        if (reference_override) {
          manifest.reference_metadata.depth_reference = reference_override->first;
          manifest.reference_metadata.vertical_datum = reference_override->second;
        }
        // As in the log way, references are added only when at least one file was copied. Here
        // they are appended in order, with no sorting or removal of duplicates.
        auto descriptors = copy_supporting_source_artifacts(root, supporting_sources);
        if (!descriptors.empty()) {
          for (auto& d : descriptors) manifest.bulk_data_descriptors.push_back(std::move(d));
          for (auto& r : source_artifact_refs_for_paths(supporting_sources)) {
            manifest.source_artifacts.push_back(std::move(r));
          }
        }
        return manifest;
      });

  // The first version of its kind a wellbore receives becomes its definitive
  // one: looked up under the write lock, so two imports cannot both be first.
  if (kind == AssetKind::TopSet || kind == AssetKind::WellMarkerSet || kind == AssetKind::Trajectory) {
    // Publication has already returned, so this is a second catalog step that refers to an asset
    // id already published.
    CatalogWrite write(project);
    // Read again rather than taken from `owner`, whose copy dates from before the publication and
    // may miss a pointer set in the meantime.
    WellboreRecord current = project.wellbore_by_id(wellbore_id);
    // A pointer that is already set is never replaced. If the first top set A made itself
    // definitive, a later top set B fails this test, matches neither of the other kinds, and
    // leaves A in place.
    if (kind == AssetKind::TopSet && !current.definitive_top_set_asset_id) {
      project.set_definitive_top_set_asset(current.id, asset_id);
    } else if (kind == AssetKind::WellMarkerSet && !current.definitive_marker_set_asset_id) {
      project.set_definitive_marker_set_asset(current.id, asset_id);
    } else if (kind == AssetKind::Trajectory && !current.definitive_trajectory_asset_id) {
      project.set_definitive_trajectory_asset(current.id, asset_id);
    }
    // Reached also when no pointer was changed.
    write.commit();
  }
  // Only the collection and record are moved; the resolution is taken from the owner handle, which
  // is still intact.
  return import_result(owner.import_resolution(), std::move(collection), std::move(record));
}

LogAssetImportResult imports::import_tops_rows_with_supporting_sources(
    QuarvelProject& project, const fs::path& source_path, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name, const std::vector<project_assets::TopRow>& rows,
    const std::vector<fs::path>& supporting_sources) {
  // Normalization edits rows in place, so it works on a copy and the caller's rows stay as they
  // were.
  std::vector<project_assets::TopRow> prepared = rows;
  for (auto& row : prepared) project_assets::normalize_top_row_depth_semantics(row);
  // Must follow the normalization: payload, table metadata, extent and reference metadata are all
  // derived from the same prepared rows and so agree with each other.
  const auto inferred = project_assets::inferred_reference_metadata_for_top_rows(prepared);
  // The writer captures `prepared` by reference, which holds because it is needed only while this
  // call runs.
  return import_structured_asset_with_supporting_sources(
      project, source_path, binding, AssetKind::TopSet, collection_name,
      [&prepared](const fs::path& folder) { project_assets::write_tops_package(folder, prepared); },
      project_assets::tops_metadata(prepared),
      structured_asset_extent(AssetKind::TopSet, project_assets::tops_extent(prepared)), std::nullopt,
      ReferenceOverride{inferred.depth_reference, inferred.vertical_datum}, supporting_sources);
}

LogAssetImportResult imports::import_well_marker_rows_with_supporting_sources(
    QuarvelProject& project, const fs::path& source_path, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name, const std::vector<project_assets::WellMarkerRow>& rows,
    const std::vector<fs::path>& supporting_sources) {
  // Same sequence as for tops, with the marker functions: copy, normalize, then derive everything
  // from the prepared rows.
  std::vector<project_assets::WellMarkerRow> prepared = rows;
  for (auto& row : prepared) project_assets::normalize_well_marker_row_depth_semantics(row);
  const auto inferred = project_assets::inferred_reference_metadata_for_well_marker_rows(prepared);
  // No coordinate reference is passed for markers; the inferred depth reference and vertical datum
  // go in as the override.
  return import_structured_asset_with_supporting_sources(
      project, source_path, binding, AssetKind::WellMarkerSet, collection_name,
      [&prepared](const fs::path& folder) { project_assets::write_well_markers_package(folder, prepared); },
      project_assets::well_marker_metadata(prepared),
      structured_asset_extent(AssetKind::WellMarkerSet, project_assets::well_marker_extent(prepared)), std::nullopt,
      ReferenceOverride{inferred.depth_reference, inferred.vertical_datum}, supporting_sources);
}

LogAssetImportResult imports::import_trajectory_rows_with_coordinate_reference_and_supporting_sources(
    QuarvelProject& project, const fs::path& source_path, const AssetBindingInput& binding,
    const std::optional<std::string>& collection_name, const std::vector<project_assets::TrajectoryRow>& rows,
    const std::optional<project_assets::CoordinateReference>& coordinate_reference,
    const std::vector<fs::path>& supporting_sources) {
  // Trajectory rows are used as given, without a copy or normalization. The coordinate reference
  // comes from the caller, and with no override the manifest keeps the depth reference and datum
  // its builder set.
  return import_structured_asset_with_supporting_sources(
      project, source_path, binding, AssetKind::Trajectory, collection_name,
      [&rows](const fs::path& folder) { project_assets::write_trajectory_package(folder, rows); },
      project_assets::trajectory_metadata(rows),
      structured_asset_extent(AssetKind::Trajectory, project_assets::trajectory_extent(rows)), coordinate_reference,
      std::nullopt, supporting_sources);
}

// ------------------------------------------------------------ raw source bundles

LogAssetImportResult imports::import_raw_source_bundle_with_binding(QuarvelProject& project,
                                                                    const std::vector<fs::path>& source_paths,
                                                                    const AssetBindingInput& binding,
                                                                    const std::optional<std::string>& collection_name) {
  // Paths are checked before the owner is resolved, so a refused list does not leave a newly
  // created owner behind.
  std::vector<fs::path> kept = raw_source_bundle_paths(source_paths);
  return import_raw_source_bundle_for_owner(project, kept, project.resolve_asset_owner_for_binding(binding),
                                            collection_name);
}

LogAssetImportResult imports::import_raw_source_bundle_into_project_archive(
    QuarvelProject& project, const std::vector<fs::path>& source_paths,
    const std::optional<std::string>& collection_name) {
  // Same order as the binding way, paths first; only the source of the owner differs.
  std::vector<fs::path> kept = raw_source_bundle_paths(source_paths);
  return import_raw_source_bundle_for_owner(project, kept, project.resolve_project_archive_asset_owner(),
                                            collection_name);
}

LogAssetImportResult imports::import_raw_source_bundle_for_owner(QuarvelProject& project,
                                                                 const std::vector<fs::path>& source_paths,
                                                                 const AssetOwnerHandle& owner,
                                                                 const std::optional<std::string>& collection_name) {
  // The paths are taken as already checked; both callers above pass them through
  // raw_source_bundle_paths first.
  AssetCollectionRecord collection = project.resolve_or_create_collection(
      owner.wellbore.id, AssetKind::RawSourceBundle, raw_source_bundle_collection_name(collection_name, source_paths));
  // Done on each import, before publication. An owner handle without a binding, as the optional
  // allows, gets one inferred from its wellbore.
  project.bind_collection_owner(collection.id, owner.binding ? *owner.binding
                                                             : project.infer_wellbore_owner_binding(owner.wellbore.id));
  const AssetId asset_id(unique_id("asset"));
  // Filled by the payload callback and read by the manifest callback, so metadata.json and the
  // manifest list the same references. The payload step therefore has to run first.
  std::vector<SourceArtifactRef> refs;
  AssetRecord record = publish_staged_version(
      project, collection, owner.well.id, owner.wellbore.id, AssetKind::RawSourceBundle, asset_id,
      asset_package_rel_path(AssetKind::RawSourceBundle, asset_id),
      [&](const fs::path& root) {
        refs = source_artifact_refs_for_paths(source_paths);
        // The count is taken from the same vector as the list, so the two cannot differ. `refs` is
        // not moved, because the manifest step still needs it.
        RawSourceBundleMetadata metadata{"0.1.0", refs.size(), refs};
        files::write_bytes(root / "metadata.json", quarvel_core::pretty_json(metadata));
      },
      [&](const fs::path& root, const std::optional<AssetId>& supersedes) {
        // The payload step wrote only metadata.json; this call is the one that receives both the
        // source paths and the staging folder.
        return raw_source_bundle_manifest(source_paths, refs, owner.well.id, owner.wellbore.id, collection.id,
                                          collection.logical_asset_id, asset_id, owner.identifiers, supersedes, root);
      });
  return import_result(owner.import_resolution(), std::move(collection), std::move(record));
}

// ------------------------------------------------------------ time-depth models and observations

LogAssetImportResult imports::create_well_time_depth_model(QuarvelProject& project, const fs::path& source_path,
                                                           const AssetBindingInput& binding,
                                                           const std::optional<std::string>& collection_name,
                                                           const models::WellTimeDepthModel1D& model) {
  // Both checks come before any call on the project, so a rejected model creates no owner,
  // collection or version.
  validate_well_time_depth_model(model);
  require_finite_well_time_depth_model(model);
  AssetOwnerHandle owner = project.resolve_asset_owner_for_binding(binding);
  const WellId& well_id = owner.well.id;
  const WellboreId& wellbore_id = owner.wellbore.id;
  // The model's own name is the fallback when the caller gives none.
  AssetCollectionRecord collection = project.resolve_or_create_collection(
      wellbore_id, AssetKind::WellTimeDepthModel, collection_name ? *collection_name : model.name);
  const AssetId asset_id(unique_id("asset"));
  AssetRecord record = publish_staged_version(
      project, collection, well_id, wellbore_id, AssetKind::WellTimeDepthModel, asset_id,
      asset_package_rel_path(AssetKind::WellTimeDepthModel, asset_id),
      [&](const fs::path& root) { write_well_time_depth_model_package(root, model); },
      [&](const fs::path&, const std::optional<AssetId>& supersedes) {
        // Identifiers are taken from the binding as given, whereas the structured and raw bundle
        // imports use those of the resolved owner.
        return well_time_depth_model_manifest(source_path, model, well_id, wellbore_id, collection.id,
                                              collection.logical_asset_id, asset_id, identifiers_from_binding(binding),
                                              supersedes);
      });
  return import_result(owner.import_resolution(), std::move(collection), std::move(record));
}

LogAssetImportResult imports::import_well_time_depth_json_asset(QuarvelProject& project, const fs::path& source_path,
                                                                const AssetBindingInput& binding,
                                                                const std::optional<std::string>& collection_name,
                                                                AssetKind kind,
                                                                const std::string& default_collection_name,
                                                                const StructuredPayloadWriter& write_payload) {
  // Generic over the kind, which selects the collection, the package path and the manifest. The
  // payload is not checked here, so a caller validates its data before calling, as
  // create_checkshot_vsp_observation_set does.
  AssetOwnerHandle owner = project.resolve_asset_owner_for_binding(binding);
  const WellId& well_id = owner.well.id;
  const WellboreId& wellbore_id = owner.wellbore.id;
  // A given name is used even when empty; the default applies only when the optional holds
  // nothing.
  AssetCollectionRecord collection = project.resolve_or_create_collection(
      wellbore_id, kind, collection_name ? *collection_name : default_collection_name);
  const AssetId asset_id(unique_id("asset"));
  // Here the payload comes entirely from `write_payload`, and the manifest callback ignores the
  // folder it is given.
  AssetRecord record = publish_staged_version(
      project, collection, well_id, wellbore_id, kind, asset_id, asset_package_rel_path(kind, asset_id), write_payload,
      [&](const fs::path&, const std::optional<AssetId>& supersedes) {
        return well_time_depth_json_manifest(source_path, well_id, wellbore_id, collection.id,
                                             collection.logical_asset_id, asset_id, kind,
                                             identifiers_from_binding(binding), supersedes);
      });
  return import_result(owner.import_resolution(), std::move(collection), std::move(record));
}

LogAssetImportResult imports::create_checkshot_vsp_observation_set(QuarvelProject& project, const fs::path& source_path,
                                                                   const AssetBindingInput& binding,
                                                                   const std::optional<std::string>& collection_name,
                                                                   const models::CheckshotVspObservationSet1D& set) {
  // Validation and the finite-sample check run before the shared import, so a bad set fails before
  // an owner is resolved or created.
  validate_checkshot_vsp_observation_set(set);
  require_finite_observation_samples(set.samples, kCheckshotVspObservationSetLabel);
  // The set's name serves as the default collection name. The writer refers to `set` directly,
  // which the caller keeps alive for the duration of the call.
  return import_well_time_depth_json_asset(
      project, source_path, binding, collection_name, AssetKind::CheckshotVspObservationSet, set.name,
      [&set](const fs::path& root) { write_checkshot_vsp_observation_set_package(root, set); });
}

}  // namespace quarvel_project::project
