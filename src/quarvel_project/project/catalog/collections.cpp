// Asset collections and asset version rows of the catalog.

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/catalog_connection.hpp"
#include "quarvel_project/project/catalog/collections.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/base/schema.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"

namespace quarvel_project::project::inline catalog {

using quarvel_core::LasError;

namespace {

// The order is a contract with asset_from_row, which reads by position: id is 0, package_rel_path
// 7, manifest_json 8. visit_assets_of also takes wellbore_id straight from position 4. A column
// put in the middle shifts these numbers.
constexpr const char* kAssetColumns =
    "id, logical_asset_id, collection_id, well_id, wellbore_id, asset_kind, status, package_rel_path, "
    "manifest_json";

// Read by position in collection_from_row, and visit_collections_of takes wellbore_id from
// position 1, so order and indexes change together.
constexpr const char* kCollectionColumns = "id, wellbore_id, asset_kind, name, logical_asset_id, status";

// The statement must stand on a row selected with kAssetColumns. An enum text or manifest that
// does not parse throws, so one bad row fails a whole listing. The manifest is decoded first, so
// its error wins when several columns are bad.
AssetRecord asset_from_row(const sqlite::Statement& row, const fs::path& root) {
  AssetRecord r;
  r.manifest = json_column<AssetManifest>(row.column_text(8));
  r.id = AssetId(row.column_text(0));
  r.logical_asset_id = AssetId(row.column_text(1));
  r.collection_id = AssetCollectionId(row.column_text(2));
  r.well_id = WellId(row.column_text(3));
  r.wellbore_id = WellboreId(row.column_text(4));
  r.asset_kind = catalog_enum_column<AssetKind>(row.column_text(5));
  r.status = catalog_enum_column<AssetStatus>(row.column_text(6));
  // A stored path that is already absolute replaces the root in the join.
  r.package_path = path_text(root / row.column_text(7));
  return r;
}

AssetCollectionRecord collection_from_row(const sqlite::Statement& row) {
  AssetCollectionRecord c;
  c.id = AssetCollectionId(row.column_text(0));
  c.wellbore_id = WellboreId(row.column_text(1));
  c.asset_kind = catalog_enum_column<AssetKind>(row.column_text(2));
  c.name = row.column_text(3);
  c.logical_asset_id = AssetId(row.column_text(4));
  c.status = catalog_enum_column<AssetStatus>(row.column_text(5));
  return c;
}

// Only fixed text from this file goes into the format; values reach SQLite through bind().
std::string select_sql(const char* columns, const char* table, const char* rest) {
  return fmt::format("SELECT {} FROM {} {}", columns, table, rest);
}

// Looks a collection up by its three-part key, the name taken as it stands, without trimming or
// case folding. It takes no lock itself: a caller that inserts on nullopt has to hold the write
// lock around both steps.
std::optional<AssetCollectionRecord> find_collection(sqlite::Connection& db, const WellboreId& wellbore_id,
                                                     AssetKind kind, const std::string& name) {
  auto sql =
      select_sql(kCollectionColumns, "asset_collections", "WHERE wellbore_id = ?1 AND asset_kind = ?2 AND name = ?3");
  auto stmt = db.prepare(sql.c_str());
  stmt.bind(1, wellbore_id.as_str()).bind(2, as_str(kind)).bind(3, name);
  if (!stmt.step()) return std::nullopt;
  return collection_from_row(stmt);
}

}  // namespace

AssetCollectionRecord QuarvelProject::resolve_or_create_collection(const WellboreId& wellbore_id, AssetKind kind,
                                                                   const std::string& name) {
  // The lookup and the insert hold the write lock together: two processes
  // bringing one new collection create it once.
  sqlite::Transaction transaction(*connection_);
  if (auto found = find_collection(*connection_, wellbore_id, kind, name)) {
    transaction.commit();
    return *found;
  }
  // Two ids are drawn: one names the collection row, the other is a logical asset id kept beside
  // it, which asset rows have a column for too.
  AssetCollectionRecord c{AssetCollectionId(unique_id("collection")),
                          wellbore_id,
                          kind,
                          name,
                          AssetId(unique_id("logical")),
                          AssetStatus::Bound};
  auto stmt = connection_->prepare(
      "INSERT INTO asset_collections (id, wellbore_id, asset_kind, name, logical_asset_id, status, "
      "created_at_unix_seconds) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  stmt.bind(1, c.id.as_str())
      .bind(2, c.wellbore_id.as_str())
      .bind(3, as_str(kind))
      .bind(4, name)
      .bind(5, c.logical_asset_id.as_str())
      .bind(6, as_str(c.status))
      .bind(7, now_unix_seconds());
  stmt.execute();
  transaction.commit();
  return c;
}

// A missing id is an error here, unlike in latest_active_asset_for_collection, where no row is a
// normal answer.
AssetCollectionRecord QuarvelProject::collection_by_id(const AssetCollectionId& id) {
  auto sql = select_sql(kCollectionColumns, "asset_collections", "WHERE id = ?1");
  auto stmt = connection_->prepare(sql.c_str());
  stmt.bind(1, id.as_str());
  if (!stmt.step()) throw sqlite_error(kNoRowsMessage);
  return collection_from_row(stmt);
}

// Sorts by the stored kind text, not by enum order, then by name. An unknown wellbore gives an
// empty list, not an error.
std::vector<AssetCollectionRecord> QuarvelProject::list_asset_collections(const WellboreId& wellbore_id) {
  auto sql = select_sql(kCollectionColumns, "asset_collections", "WHERE wellbore_id = ?1 ORDER BY asset_kind, name");
  auto stmt = connection_->prepare(sql.c_str());
  stmt.bind(1, wellbore_id.as_str());
  std::vector<AssetCollectionRecord> out;
  while (stmt.step()) out.push_back(collection_from_row(stmt));
  return out;
}

// The relative path is passed apart from the record because package_path is joined to the root on
// reading; record.package_path is not used here. The source path and fingerprint are copied out of
// the manifest into their own columns, and update_asset_manifest rewrites both places together. An
// id already in use fails on the primary key.
void QuarvelProject::insert_asset(const AssetRecord& record, const fs::path& package_rel_path) {
  std::string manifest_json = project_assets::asset_manifest_compact_json(record.manifest);
  auto stmt = connection_->prepare(
      "INSERT INTO assets (id, logical_asset_id, collection_id, well_id, wellbore_id, asset_kind, status, "
      "package_rel_path, manifest_json, created_at_unix_seconds, source_path, source_fingerprint) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  stmt.bind(1, record.id.as_str())
      .bind(2, record.logical_asset_id.as_str())
      .bind(3, record.collection_id.as_str())
      .bind(4, record.well_id.as_str())
      .bind(5, record.wellbore_id.as_str())
      .bind(6, as_str(record.asset_kind))
      .bind(7, as_str(record.status))
      .bind(8, path_text(package_rel_path))
      .bind(9, manifest_json)
      .bind(10, now_unix_seconds())
      .bind(11, record.manifest.provenance.source_path)
      .bind(12, record.manifest.provenance.source_fingerprint);
  stmt.execute();
}

AssetRecord QuarvelProject::asset_by_id(const AssetId& id) {
  auto sql = select_sql(kAssetColumns, "assets", "WHERE id = ?1");
  auto stmt = connection_->prepare(sql.c_str());
  stmt.bind(1, id.as_str());
  if (!stmt.step()) throw sqlite_error(kNoRowsMessage);
  return asset_from_row(stmt, root_);
}

std::vector<AssetRecord> QuarvelProject::list_assets(const WellboreId& wellbore_id, std::optional<AssetKind> kind) {
  // Newest first; rows of one second come in insertion order, newest first.
  std::string sql =
      kind ? select_sql(kAssetColumns, "assets",
                        "WHERE wellbore_id = ?1 AND asset_kind = ?2 ORDER BY created_at_unix_seconds DESC, rowid DESC")
           : select_sql(kAssetColumns, "assets",
                        "WHERE wellbore_id = ?1 ORDER BY created_at_unix_seconds DESC, rowid DESC");
  auto stmt = connection_->prepare(sql.c_str());
  stmt.bind(1, wellbore_id.as_str());
  // ?2 exists only in the statement with the kind filter; binding it in the other one would be out
  // of range.
  if (kind) stmt.bind(2, as_str(*kind));
  std::vector<AssetRecord> out;
  while (stmt.step()) out.push_back(asset_from_row(stmt, root_));
  return out;
}

std::vector<ProjectAssetSummary> QuarvelProject::asset_summaries(const WellboreId& wellbore_id,
                                                                 std::optional<AssetKind> kind) {
  std::vector<ProjectAssetSummary> out;
  for (auto& asset : list_assets(wellbore_id, kind)) {
    ProjectAssetSummary s;
    // Both fields are read before the asset is moved into the summary; after the move its manifest
    // can no longer be relied on.
    s.supersedes = asset.manifest.supersedes;
    s.is_current = asset.status == AssetStatus::Bound;
    s.asset = std::move(asset);
    out.push_back(std::move(s));
  }
  return out;
}

// Takes the newest row whose status is not superseded, so a rejected one counts too. With creation
// seconds 100 and 200 it returns the row of 200, and once that is superseded, the row of 100.
std::optional<AssetRecord> QuarvelProject::latest_active_asset_for_collection(const AssetCollectionId& id) {
  auto sql = select_sql(kAssetColumns, "assets",
                        "WHERE collection_id = ?1 AND status != ?2 "
                        "ORDER BY created_at_unix_seconds DESC, rowid DESC LIMIT 1");
  auto stmt = connection_->prepare(sql.c_str());
  stmt.bind(1, id.as_str()).bind(2, as_str(AssetStatus::Superseded));
  if (!stmt.step()) return std::nullopt;
  return asset_from_row(stmt, root_);
}

// An id without a row changes nothing and raises no error. Only the status column changes; the
// stored manifest stays as it was.
void QuarvelProject::mark_asset_superseded(const AssetId& id) {
  auto stmt = connection_->prepare("UPDATE assets SET status = ?1 WHERE id = ?2");
  stmt.bind(1, as_str(AssetStatus::Superseded)).bind(2, id.as_str());
  stmt.execute();
}

// Reads the whole table in one pass and filters in memory, so the size of the set does not shape
// the SQL. The order is unspecified, and visit runs while the statement is still mid-read on the
// project's connection.
void QuarvelProject::visit_collections_of(const std::unordered_set<std::string>& wellbore_ids,
                                          const std::function<void(const AssetCollectionRecord&)>& visit) {
  auto stmt = connection_->prepare(select_sql(kCollectionColumns, "asset_collections", "").c_str());
  while (stmt.step()) {
    if (wellbore_ids.count(stmt.column_text(1))) visit(collection_from_row(stmt));
  }
}

// The wellbore is checked on the raw column before decoding, so manifests of other wellbores are
// not parsed and a bad row among them does not fail the visit.
void QuarvelProject::visit_assets_of(const std::unordered_set<std::string>& wellbore_ids,
                                     const std::function<void(const AssetRecord&)>& visit) {
  auto stmt = connection_->prepare(select_sql(kAssetColumns, "assets", "").c_str());
  while (stmt.step()) {
    if (wellbore_ids.count(stmt.column_text(4))) visit(asset_from_row(stmt, root_));
  }
}

// Decodes no column, so a row whose manifest or status would make asset_by_id throw still counts
// as present.
bool catalog_has_asset(QuarvelProject& project, const AssetId& id) {
  auto stmt = CatalogConnection::of(project).prepare("SELECT 1 FROM assets WHERE id = ?1");
  stmt.bind(1, id.as_str());
  return stmt.step();
}

// Writes the manifest, the path and the two source columns; the record's id selects the row, and
// its status, kind and other ids are ignored. The path is made relative to the root first, so a
// package outside it throws before anything is written.
void QuarvelProject::update_asset_manifest(const AssetRecord& record) {
  fs::path rel;
  if (!strip_path_prefix(fs::path(record.package_path), root_, &rel))
    throw LasError::storage(
        fmt::format("asset '{}' does not live under project root '{}'", record.id.as_str(), path_text(root_)));
  std::string manifest_json = project_assets::asset_manifest_compact_json(record.manifest);
  auto stmt = connection_->prepare(
      "UPDATE assets SET manifest_json = ?1, package_rel_path = ?2, source_path = ?3, source_fingerprint = ?4 "
      "WHERE id = ?5");
  stmt.bind(1, manifest_json)
      .bind(2, path_text(rel))
      .bind(3, record.manifest.provenance.source_path)
      .bind(4, record.manifest.provenance.source_fingerprint)
      .bind(5, record.id.as_str());
  stmt.execute();
}

}  // namespace quarvel_project::project::inline catalog
