#pragma once
// QuarvelProject: the open project of one command. It holds the root folder
// exactly as the caller gave it, the catalog path and the one catalog
// connection, and keeps as members the operations the project's documents
// name (their names are the interface); helpers are free functions or small
// classes in their concern's folder.
//
// The project library in floors, each including only the floors below it
// (scripts/check_includes.py enforces this in CI):
//   project_contracts/  documents exchanged with callers
//   project/base/       vocabulary, SQLite wrapper, schema, catalog records,
//                       the asset and project manifests, path rules
//   project_assets/     asset tables and depth codes
//   project/packages/   package formats and the manifests of each kind
//   project/catalog/    this class and the catalog units, the only code that
//                       holds the connection and writes SQL: catalog.cpp
//                       (lifecycle, summary), collections.cpp (collections,
//                       assets), owners.cpp, revisions.cpp, publication.cpp
//                       (the one transaction of a publication), wells.cpp
//                       (wells, wellbores, markers, pointers), inventory.cpp
//   project/<workflow>/ workflows over the catalog operations: wells/,
//                       imports/, well_views/
//
// Where a new subsystem goes: its workflows get one folder,
// "project/<subsystem>/" (project/seismic/, project/compute/, ...; a vendor
// connector gets project_vendor_import/<vendor>/, the well folders
// project_well_import/), namespace quarvel_project::project::inline
// <subsystem> for its free functions. Members the documents name are declared
// below in a block marked with that folder and defined in its sources (in
// namespace quarvel_project::project). New tables or new SQL go into a
// catalog unit here (project/catalog/<tables>.cpp) as operations the workflow
// calls; a workflow never includes the SQLite wrapper or the schema. A
// workflow that builds on another is listed in WORKFLOW_USES of the check.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quarvel_project/project/base/diff_summary.hpp"
#include "quarvel_project/project/base/project_manifest.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/base/reports.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"
#include "quarvel_project/project/base/sqlite.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project/base/well_records.hpp"
#include "quarvel_project/project/packages/log_import.hpp"
#include "quarvel_project/project/packages/structured_import.hpp"
#include "quarvel_seismic/contracts/wellbore_geometry.hpp"
#include "quarvel_project/project_contracts/well_panel.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"
#include "quarvel_compute/functions/records.hpp"

namespace quarvel_project::project::inline seismic {
struct PreparedProjectDerivedSeismicOutput;
struct SurveyHorizonImportResult;
struct ResolvedProjectSeismicSource;
struct ProjectSeismicSecondaryInputRef;
struct ProjectTraceLocalProcessingPipeline;
struct ProjectSubvolumeProcessingPipeline;
struct ProjectPostStackNeighborhoodProcessingPipeline;
struct ProjectGatherProcessingPipeline;
template <typename Pipeline>
struct ProjectProcessingRunRequest;
template <typename Pipeline>
struct ProjectProcessingPreviewRequest;
template <typename Pipeline>
struct ProjectProcessingPreviewResponse;
struct ProjectGatherProcessingPreviewRequest;
struct ProjectGatherProcessingPreviewResponse;
struct ProjectVelocityScanRequest;
struct ProjectVelocityScanResponse;
}
namespace quarvel_seismic::contracts::processing {
struct TraceLocalProcessingPipeline;
struct SubvolumeProcessingPipeline;
struct PostStackNeighborhoodProcessingPipeline;
struct GatherProcessingPipeline;
}
namespace quarvel_seismic::contracts::domain {
struct CoordinateReferenceDescriptor;
}
namespace quarvel_seismic::contracts::resolve_dtos {
struct ResolvedSurveyMapSourceDto;
struct ResolvedSurveyMapSurveyDto;
struct ResolvedSurveyMapWellDto;
struct SurveyMapGridTransformDto;
}
namespace quarvel_project::project_contracts {
struct ProjectSurveyMapRequestDto;
struct SectionWellOverlayRequestDto;
struct ResolvedSectionWellOverlayDto;
struct ResolveSectionWellOverlaysResponse;
}
namespace quarvel_project::project::inline survey_map {
struct SectionAxisSpec;
}
namespace quarvel_seismic_runtime::horizons {
struct HorizonSourceImportCanonicalDraft;
}

namespace quarvel_project::project::inline catalog {

namespace fs = std::filesystem;

class QuarvelProject {
 public:
  // ------------------------------------------------------------ lifecycle (catalog/catalog.cpp)

  // Creates "assets" (with every missing parent), writes the manifest (kept
  // when the folder already holds a readable one), opens the catalog and
  // brings its schema up to date.
  static QuarvelProject create(const fs::path& root);
  // Checks the manifest, opens the catalog and brings its schema up to date.
  static QuarvelProject open(const fs::path& root);

  QuarvelProject(QuarvelProject&&) noexcept = default;
  QuarvelProject& operator=(QuarvelProject&&) noexcept = default;

  const fs::path& root() const { return root_; }
  const fs::path& catalog_path() const { return catalog_path_; }
  fs::path manifest_path() const { return root_ / kProjectManifestFileName; }
  // The one catalog connection; every statement of the command goes through it.
  sqlite::Connection& connection() { return connection_; }

  // The manifest read afresh.
  QuarvelProjectManifest project_manifest() const;
  ProjectSummary summary();

  // ------------------------------------------------------------ collections and assets (catalog/collections.cpp)

  AssetCollectionRecord resolve_or_create_collection(const WellboreId& wellbore_id, AssetKind kind,
                                                     const std::string& name);
  AssetCollectionRecord collection_by_id(const AssetCollectionId& id);
  std::vector<AssetCollectionRecord> list_asset_collections(const WellboreId& wellbore_id);
  void insert_asset(const AssetRecord& record, const fs::path& package_rel_path);
  AssetRecord asset_by_id(const AssetId& id);
  std::vector<AssetRecord> list_assets(const WellboreId& wellbore_id, std::optional<AssetKind> kind = std::nullopt);
  std::vector<ProjectAssetSummary> asset_summaries(const WellboreId& wellbore_id,
                                                   std::optional<AssetKind> kind = std::nullopt);
  std::optional<AssetRecord> latest_active_asset_for_collection(const AssetCollectionId& id);
  void mark_asset_superseded(const AssetId& id);
  void update_asset_manifest(const AssetRecord& record);

  // ------------------------------------------------------------ owners (catalog/owners.cpp)

  void upsert_asset_owner(const AssetOwnerBinding& binding);
  void bind_collection_owner(const AssetCollectionId& collection_id, const AssetOwnerBinding& binding);
  AssetOwnerBinding collection_owner_binding(const AssetCollectionId& collection_id);
  AssetOwnerBinding infer_wellbore_owner_binding(const WellboreId& wellbore_id);
  // The well and wellbore a binding document names, found or created.
  AssetOwnerHandle resolve_asset_owner_for_binding(const AssetBindingInput& binding);
  // The project archive, owned by the project ("project-archive").
  AssetOwnerHandle resolve_project_archive_asset_owner();
  ProjectArchiveResolution resolve_or_create_project_archive_wellbore();

  // ------------------------------------------------------------ revisions (catalog/revisions.cpp)

  // Moves the staging folder into the revision store; writes nothing to the catalog.
  AssetRevisionRecord build_asset_revision_from_snapshot(const AssetRecord& record,
                                                         std::optional<AssetRevisionId> parent,
                                                         AssetDiffSummary diff_summary,
                                                         const StagedAssetSnapshot& staged);
  void insert_asset_revision(const AssetRevisionRecord& revision);
  std::vector<AssetRevisionRecord> asset_revisions(const AssetId& asset_id);
  std::optional<AssetRevisionRecord> current_asset_revision(const AssetId& asset_id);

  // ------------------------------------------------------------ publication (catalog/publication.cpp)

  // Makes the revision visible, then inserts its row; when the insert fails
  // the previous revision is made visible again (or the package's earlier
  // visible entries put back) and the insert's error is returned.
  void commit_asset_revision(const AssetRecord& record, const AssetRevisionRecord& revision);
  void materialize_asset_head_from_revision(const AssetRecord& record, const AssetRevisionRecord& revision);

  // ------------------------------------------------------------ imports (imports/imports.cpp)

  // A LAS file as a new log version, owner from its ~Well section; a well or
  // wellbore created here receives the header's documents.
  LogAssetImportResult import_las(const fs::path& las_path, const std::optional<std::string>& collection_name);
  // The same with the owner a binding document names; no documents stored.
  LogAssetImportResult import_las_with_binding(const fs::path& las_path, const AssetBindingInput& binding,
                                               const std::optional<std::string>& collection_name);
  // Also keeps the supporting files that exist under "sources/" in the package.
  LogAssetImportResult import_las_with_binding_and_supporting_sources(
      const fs::path& las_path, const AssetBindingInput& binding, const std::optional<std::string>& collection_name,
      const std::vector<fs::path>& supporting_sources);
  LogAssetImportResult import_log_file_with_binding_and_supporting_sources(
      quarvel_core::asset::LasFile file, const AssetBindingInput& binding,
      const std::optional<std::string>& collection_name, const std::vector<fs::path>& supporting_sources);

  // Structured rows as a new table version under the binding's wellbore; the
  // first version of a kind becomes the wellbore's definitive one.
  LogAssetImportResult import_structured_asset_with_supporting_sources(
      const fs::path& source_path, const AssetBindingInput& binding, AssetKind kind,
      const std::optional<std::string>& collection_name, const StructuredPayloadWriter& write_payload,
      const project_assets::AssetTableMetadata& table_metadata, const project_assets::AssetExtent& extent,
      const std::optional<project_assets::CoordinateReference>& coordinate_reference,
      const std::optional<ReferenceOverride>& reference_override, const std::vector<fs::path>& supporting_sources);
  LogAssetImportResult import_tops_rows_with_supporting_sources(const fs::path& source_path,
                                                                const AssetBindingInput& binding,
                                                                const std::optional<std::string>& collection_name,
                                                                const std::vector<project_assets::TopRow>& rows,
                                                                const std::vector<fs::path>& supporting_sources);
  LogAssetImportResult import_well_marker_rows_with_supporting_sources(
      const fs::path& source_path, const AssetBindingInput& binding, const std::optional<std::string>& collection_name,
      const std::vector<project_assets::WellMarkerRow>& rows, const std::vector<fs::path>& supporting_sources);
  LogAssetImportResult import_trajectory_rows_with_coordinate_reference_and_supporting_sources(
      const fs::path& source_path, const AssetBindingInput& binding, const std::optional<std::string>& collection_name,
      const std::vector<project_assets::TrajectoryRow>& rows,
      const std::optional<project_assets::CoordinateReference>& coordinate_reference,
      const std::vector<fs::path>& supporting_sources);

  // Source files kept as received, under the binding's wellbore or in the
  // project archive. Only existing files take part; a folder is refused.
  LogAssetImportResult import_raw_source_bundle_with_binding(const std::vector<fs::path>& source_paths,
                                                             const AssetBindingInput& binding,
                                                             const std::optional<std::string>& collection_name);
  LogAssetImportResult import_raw_source_bundle_into_project_archive(
      const std::vector<fs::path>& source_paths, const std::optional<std::string>& collection_name);
  // `source_paths` are existing files; (re)records the collection's owner.
  LogAssetImportResult import_raw_source_bundle_for_owner(const std::vector<fs::path>& source_paths,
                                                          const AssetOwnerHandle& owner,
                                                          const std::optional<std::string>& collection_name);

  // A checked model as a new version under the binding's wellbore; the
  // source file is read only for the provenance. The wellbore's active model
  // pointer is left alone.
  LogAssetImportResult create_well_time_depth_model(
      const fs::path& source_path, const AssetBindingInput& binding, const std::optional<std::string>& collection_name,
      const quarvel_seismic::contracts::models::WellTimeDepthModel1D& model);
  // A JSON payload kind as a new version; `write_payload` fills the staging folder.
  LogAssetImportResult import_well_time_depth_json_asset(const fs::path& source_path,
                                                         const AssetBindingInput& binding,
                                                         const std::optional<std::string>& collection_name,
                                                         AssetKind kind, const std::string& default_collection_name,
                                                         const StructuredPayloadWriter& write_payload);
  LogAssetImportResult create_checkshot_vsp_observation_set(
      const fs::path& source_path, const AssetBindingInput& binding, const std::optional<std::string>& collection_name,
      const quarvel_seismic::contracts::models::CheckshotVspObservationSet1D& set);

  // ------------------------------------------------------------ seismic assets (seismic/seismic_assets.cpp)

  // A volume file or folder (SEG-Y, Zarr, MDIO) ingested into a temporary
  // store, optionally with a native coordinate reference, then imported with
  // the input as source path; the temporary folder goes whatever happens.
  LogAssetImportResult import_seismic_volume(
      const fs::path& input_path, const AssetBindingInput& binding, const std::optional<std::string>& collection_name,
      const std::optional<quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor>& coordinate_reference);
  // An existing qmvol or qmgath store; with a coordinate reference the
  // override is written into a temporary copy, never into the caller's store.
  LogAssetImportResult import_seismic_trace_data_store_with_coordinate_reference(
      const fs::path& store_path, const AssetBindingInput& binding, const std::optional<std::string>& collection_name,
      const std::optional<quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor>& coordinate_reference);
  LogAssetImportResult import_seismic_trace_data_store(const fs::path& store_path, const AssetBindingInput& binding,
                                                       const std::optional<std::string>& collection_name);
  // Describes the store without writing it (a failure creates nothing), then imports it.
  // A known `source_fingerprint` (taken while the source was copied) spares
  // reading the source again.
  LogAssetImportResult import_seismic_store_with_kind(const fs::path& store_path, const fs::path& source_path,
                                                      const AssetBindingInput& binding, AssetKind kind,
                                                      const std::optional<std::string>& collection_name,
                                                      const std::optional<std::string>& source_fingerprint = {});
  // Copies the store into a new package and publishes it as the collection's new version.
  LogAssetImportResult import_seismic_asset(const fs::path& store_path, const fs::path& source_path,
                                            const AssetBindingInput& binding, AssetKind kind,
                                            const std::optional<std::string>& collection_name,
                                            const std::optional<std::string>& source_fingerprint = {});
  // The output collection, the new id and the staging folder whose "store"
  // the engine writes; then the publication of that store.
  PreparedProjectDerivedSeismicOutput prepare_project_derived_seismic_store_root(
      const AssetRecord& source, const AssetCollectionRecord& source_collection,
      const std::optional<std::string>& output_collection_name, const std::string& label);
  LogAssetImportResult finalize_project_derived_seismic_asset(const AssetRecord& source,
                                                              const AssetCollectionRecord& source_collection,
                                                              const std::optional<std::string>& output_collection_name,
                                                              const std::string& label,
                                                              PreparedProjectDerivedSeismicOutput prepared);
  // Horizons into the survey's store as a new revision of the same asset;
  // the collection becomes survey-owned the first time.
  SurveyHorizonImportResult import_horizon_source_into_survey_asset(
      const AssetId& asset_id, const quarvel_seismic_runtime::horizons::HorizonSourceImportCanonicalDraft& draft,
      const std::vector<fs::path>& supporting_source_paths);

  // ------------------------------------------------------------ seismic processing (seismic/seismic_processing.cpp, seismic_gather_processing.cpp)

  // The asset's row, kind, collection, metadata and store path; opens nothing.
  seismic::ResolvedProjectSeismicSource resolve_project_seismic_asset_input(const AssetId& asset_id);
  // Engine pipelines built new; only a secondary volume asset can fail.
  quarvel_seismic::contracts::processing::TraceLocalProcessingPipeline resolve_project_trace_local_pipeline(
      const seismic::ProjectTraceLocalProcessingPipeline& pipeline);
  std::string resolve_project_secondary_store_path(const seismic::ProjectSeismicSecondaryInputRef& input);
  quarvel_seismic::contracts::processing::SubvolumeProcessingPipeline resolve_project_subvolume_pipeline(
      const seismic::ProjectSubvolumeProcessingPipeline& pipeline);
  quarvel_seismic::contracts::processing::PostStackNeighborhoodProcessingPipeline
  resolve_project_post_stack_neighborhood_pipeline(const seismic::ProjectPostStackNeighborhoodProcessingPipeline& pipeline);
  quarvel_seismic::contracts::processing::GatherProcessingPipeline resolve_project_gather_pipeline(
      const seismic::ProjectGatherProcessingPipeline& pipeline);
  // Runs publish the engine's new store as a derived asset; previews write nothing.
  LogAssetImportResult run_trace_local_processing(
      const seismic::ProjectProcessingRunRequest<seismic::ProjectTraceLocalProcessingPipeline>& request);
  LogAssetImportResult run_subvolume_processing(
      const seismic::ProjectProcessingRunRequest<seismic::ProjectSubvolumeProcessingPipeline>& request);
  LogAssetImportResult run_post_stack_neighborhood_processing(
      const seismic::ProjectProcessingRunRequest<seismic::ProjectPostStackNeighborhoodProcessingPipeline>& request);
  seismic::ProjectProcessingPreviewResponse<seismic::ProjectTraceLocalProcessingPipeline> preview_trace_local_processing(
      const seismic::ProjectProcessingPreviewRequest<seismic::ProjectTraceLocalProcessingPipeline>& request);
  seismic::ProjectProcessingPreviewResponse<seismic::ProjectSubvolumeProcessingPipeline> preview_subvolume_processing(
      const seismic::ProjectProcessingPreviewRequest<seismic::ProjectSubvolumeProcessingPipeline>& request);
  seismic::ProjectProcessingPreviewResponse<seismic::ProjectPostStackNeighborhoodProcessingPipeline>
  preview_post_stack_neighborhood_processing(
      const seismic::ProjectProcessingPreviewRequest<seismic::ProjectPostStackNeighborhoodProcessingPipeline>& request);
  LogAssetImportResult run_gather_processing(
      const seismic::ProjectProcessingRunRequest<seismic::ProjectGatherProcessingPipeline>& request);
  seismic::ProjectGatherProcessingPreviewResponse preview_gather_processing(
      const seismic::ProjectGatherProcessingPreviewRequest& request);
  seismic::ProjectVelocityScanResponse run_velocity_scan(const seismic::ProjectVelocityScanRequest& request);

  // ------------------------------------------------------------ survey inventory (catalog/inventory.cpp)

  ProjectWellOverlayInventory project_well_overlay_inventory();

  // ------------------------------------------------------------ wells and wellbores (catalog/wells.cpp; the row readers and marker syncs in wells/asset_rows.cpp)

  // Ordered by primary name; the lookups by id fail with the no-row error.
  std::vector<WellRecord> list_wells();
  WellRecord well_by_id(const WellId& id);
  std::vector<WellboreRecord> list_wellbores(const WellId& well_id);
  WellboreRecord wellbore_by_id(const WellboreId& id);
  std::vector<WellSummary> well_summaries();
  std::vector<WellboreSummary> wellbore_summaries(const WellId& well_id);
  // Replaces the document (none clears it) and returns the row re-read.
  WellRecord set_well_metadata(const WellId& id, const std::optional<WellMetadata>& metadata);
  WellboreRecord set_wellbore_metadata(const WellboreId& id, const std::optional<WellboreMetadata>& metadata);
  // By UWI, then API number, then normalised primary name.
  std::optional<WellRecord> find_matching_well(const WellIdentifierSet& identifiers);
  ResolvedWell resolve_or_create_well(const WellIdentifierSet& identifiers);
  ResolvedWellbore resolve_or_create_wellbore(const WellId& well_id, const WellIdentifierSet& identifiers);
  ResolvedWellbore resolve_or_create_wellbore_for_binding(const WellId& well_id, const AssetBindingInput& binding);

  // Rows of one well asset, after its kind is checked; status and wellbore are not looked at.
  std::vector<project_assets::TrajectoryRow> read_trajectory_rows(
      const AssetId& id, const std::optional<project_assets::DepthRange>& range = std::nullopt);
  std::vector<project_assets::TopRow> read_tops(const AssetId& id);
  std::vector<project_assets::WellMarkerRow> read_well_marker_rows(const AssetId& id);
  std::vector<project_assets::DrillingObservationRow> read_drilling_observations(
      const AssetId& id, const std::optional<project_assets::DepthRange>& range = std::nullopt);
  std::vector<project_assets::PressureObservationRow> read_pressure_observations(
      const AssetId& id, const std::optional<project_assets::DepthRange>& range = std::nullopt);

  // The wellbore's canonical markers, rebuilt whole from its deciding asset.
  void replace_well_markers(const WellboreId& wellbore_id, const std::vector<WellMarkerRecord>& markers);
  void sync_well_markers_from_top_set_asset(const WellboreId& wellbore_id, const AssetId& asset_id);
  void sync_well_markers_from_marker_set_asset(const WellboreId& wellbore_id, const AssetId& asset_id);
  // Set (or, with none, clear) a definitive pointer; the wellbore re-read.
  WellboreRecord set_definitive_trajectory_asset(const WellboreId& wellbore_id, const std::optional<AssetId>& asset_id);
  WellboreRecord set_definitive_top_set_asset(const WellboreId& wellbore_id, const std::optional<AssetId>& asset_id);
  WellboreRecord set_definitive_marker_set_asset(const WellboreId& wellbore_id, const std::optional<AssetId>& asset_id);

  // ------------------------------------------------------------ well views (well_views/)

  // The wellbore's trajectory assets resolved into one ordered station list.
  quarvel_seismic::contracts::models::ResolvedTrajectoryGeometry resolve_wellbore_trajectory(
      const WellboreId& wellbore_id);
  // The numeric curves of a log asset as compute input (well_panel.cpp).
  std::vector<quarvel_compute::functions::LogCurveData> read_log_curve_data(const AssetId& id);
  project_contracts::ResolvedWellPanelWellDto resolve_well_panel_well(const WellboreId& wellbore_id,
                                                                      const std::optional<double>& depth_min,
                                                                      const std::optional<double>& depth_max);
  project_contracts::ResolvedWellPanelSourceDto resolve_well_panel_source(
      const project_contracts::WellPanelRequestDto& request);
  // The model of a well time-depth model asset, after its kind is checked (time_depth_models.cpp).
  quarvel_seismic::contracts::models::WellTimeDepthModel1D read_well_time_depth_model(const AssetId& id);
  // The first usable candidate of this wellbore, else the wellbore's active model.
  std::optional<std::pair<AssetId, quarvel_seismic::contracts::models::WellTimeDepthModel1D>>
  resolve_active_well_time_depth_model(const WellboreId& wellbore_id, const std::vector<AssetId>& candidates);

  // ------------------------------------------------------------ survey map (survey_map/)

  // Surveys in the display reference with their horizons, and wells; only
  // request, asset and wellbore problems fail (survey_map.cpp).
  quarvel_seismic::contracts::resolve_dtos::ResolvedSurveyMapSourceDto resolve_survey_map_source(
      const project_contracts::ProjectSurveyMapRequestDto& request);
  // One survey; without a display id its status is native_only.
  quarvel_seismic::contracts::resolve_dtos::ResolvedSurveyMapSurveyDto resolve_survey_map_survey(
      std::string_view survey_asset_id, const std::optional<std::string>& display_id);
  // One wellbore's plan geometry and bound trajectory rows (survey_map_wells.cpp).
  quarvel_seismic::contracts::resolve_dtos::ResolvedSurveyMapWellDto resolve_survey_map_well(
      const WellboreId& wellbore_id, const std::optional<std::string>& display_id);

  // Wellbores projected onto one inline or crossline section, in depth or
  // two-way time; only request, survey, wellbore and model problems fail
  // (section_overlays.cpp).
  project_contracts::ResolveSectionWellOverlaysResponse resolve_section_well_overlays(
      const project_contracts::SectionWellOverlayRequestDto& request);
  project_contracts::ResolvedSectionWellOverlayDto resolve_single_section_well_overlay(
      const WellboreId& wellbore_id, const quarvel_seismic::contracts::resolve_dtos::ResolvedSurveyMapSurveyDto& survey,
      const quarvel_seismic::contracts::resolve_dtos::SurveyMapGridTransformDto& grid,
      const survey_map::SectionAxisSpec& spec, const project_contracts::SectionWellOverlayRequestDto& request,
      double tolerance);
  // `notes` holds the overlay's notes so far.
  project_contracts::ResolvedSectionWellOverlayDto resolve_time_section_well_overlay(
      const WellboreRecord& wellbore,
      const std::vector<quarvel_seismic::contracts::models::ResolvedTrajectoryStation>& stations,
      const quarvel_seismic::contracts::resolve_dtos::SurveyMapGridTransformDto& grid,
      const survey_map::SectionAxisSpec& spec, const project_contracts::SectionWellOverlayRequestDto& request,
      std::vector<std::string> notes, double tolerance);

 private:
  QuarvelProject(fs::path root, sqlite::Connection connection);

  // Whole-table walks for the summary: the rows whose owner column is in
  // `owners`, decoded as the listings decode them and handed to `visit`;
  // rows of other owners are not decoded.
  void visit_wells(const std::function<void(const WellRecord&)>& visit);
  void visit_wellbores_of(const std::unordered_set<std::string>& well_ids,
                          const std::function<void(const WellboreRecord&)>& visit);
  void visit_collections_of(const std::unordered_set<std::string>& wellbore_ids,
                            const std::function<void(const AssetCollectionRecord&)>& visit);
  void visit_assets_of(const std::unordered_set<std::string>& wellbore_ids,
                       const std::function<void(const AssetRecord&)>& visit);

  fs::path root_;
  fs::path catalog_path_;
  sqlite::Connection connection_;
};

}  // namespace quarvel_project::project::inline catalog
