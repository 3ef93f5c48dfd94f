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
//                       (the one transaction of a publication),
//                       visible_files.cpp (package folders), staging.cpp,
//                       wells.cpp (wells, wellbores, markers, pointers),
//                       inventory.cpp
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
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "quarvel_project/project/base/diff_summary.hpp"
#include "quarvel_project/project/base/project_manifest.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/base/reports.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project/base/well_records.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"

// Only the catalog units see the connection's type (catalog/catalog_connection.hpp).
namespace quarvel_project::project::inline base::sqlite {
class Connection;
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

  QuarvelProject(QuarvelProject&&) noexcept;
  QuarvelProject& operator=(QuarvelProject&&) noexcept;
  ~QuarvelProject();

  const fs::path& root() const { return root_; }
  const fs::path& catalog_path() const { return catalog_path_; }
  fs::path manifest_path() const { return root_ / kProjectManifestFileName; }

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

  // Inserts the revision's row, then makes its files visible (publication.hpp,
  // steps 3 to 7 of an in-place update): when the insert fails nothing
  // visible has changed and the insert's error is returned.
  void commit_asset_revision(const AssetRecord& record, const AssetRevisionRecord& revision);
  // Makes the record's package show the revision's files, from the revision.
  void materialize_asset_head_from_revision(const AssetRecord& record, const AssetRevisionRecord& revision);

  // ------------------------------------------------------------ survey inventory (catalog/inventory.cpp)

  ProjectWellOverlayInventory project_well_overlay_inventory();

  // ------------------------------------------------------------ wells and wellbores (catalog/wells.cpp)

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
  // By UWI, then API number, then normalised primary name; a UWI or API
  // number that only stands in for one (matching_identifier, with the NULL
  // value of the file the set comes from) is passed over.
  std::optional<WellRecord> find_matching_well(const WellIdentifierSet& identifiers,
                                               std::optional<double> null_value = std::nullopt);
  ResolvedWell resolve_or_create_well(const WellIdentifierSet& identifiers,
                                      std::optional<double> null_value = std::nullopt);
  ResolvedWellbore resolve_or_create_wellbore(const WellId& well_id, const WellIdentifierSet& identifiers);
  ResolvedWellbore resolve_or_create_wellbore_for_binding(const WellId& well_id, const AssetBindingInput& binding);

  // The wellbore's canonical markers, rebuilt whole from its deciding asset.
  void replace_well_markers(const WellboreId& wellbore_id, const std::vector<WellMarkerRecord>& markers);
  void sync_well_markers_from_top_set_asset(const WellboreId& wellbore_id, const AssetId& asset_id);
  void sync_well_markers_from_marker_set_asset(const WellboreId& wellbore_id, const AssetId& asset_id);
  // Set (or, with none, clear) a definitive pointer; the wellbore re-read.
  WellboreRecord set_definitive_trajectory_asset(const WellboreId& wellbore_id, const std::optional<AssetId>& asset_id);
  WellboreRecord set_definitive_top_set_asset(const WellboreId& wellbore_id, const std::optional<AssetId>& asset_id);
  WellboreRecord set_definitive_marker_set_asset(const WellboreId& wellbore_id, const std::optional<AssetId>& asset_id);


 private:
  // The catalog units outside this class reach the connection through it
  // (catalog/catalog_connection.hpp).
  friend struct CatalogConnection;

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
  // The one catalog connection; every statement of the command goes through it.
  std::unique_ptr<sqlite::Connection> connection_;
};

}  // namespace quarvel_project::project::inline catalog
