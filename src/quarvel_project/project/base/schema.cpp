/*
 * Brings a project catalog to the current schema and does no writing when it is already there. The
 * read-only check looks at tables, version row and optional columns; if one of them is off, the
 * migration takes the write lock, creates tables, records the version and then adds columns. Each
 * of these steps can be repeated without harm, so a run that stopped halfway is completed by the
 * next one. The remaining helpers read column names, detect an empty database and normalize
 * optional text.
 */
#include "quarvel_project/project/base/schema.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project::inline base {

namespace {

// The nine tables in creation order. A table that exists is left as it is.
constexpr const char* kCreateTables = R"sql(
CREATE TABLE IF NOT EXISTS project_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS wells (
  id TEXT PRIMARY KEY,
  primary_name TEXT NOT NULL,
  normalized_name TEXT NOT NULL,
  uwi TEXT,
  api TEXT,
  identifiers_json TEXT NOT NULL,
  metadata_json TEXT,
  created_at_unix_seconds INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS wellbores (
  id TEXT PRIMARY KEY,
  well_id TEXT NOT NULL,
  primary_name TEXT NOT NULL,
  normalized_name TEXT NOT NULL,
  identifiers_json TEXT NOT NULL,
  metadata_json TEXT,
  geometry_json TEXT,
  definitive_trajectory_asset_id TEXT,
  definitive_marker_set_asset_id TEXT,
  definitive_top_set_asset_id TEXT,
  active_well_time_depth_model_asset_id TEXT,
  created_at_unix_seconds INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS well_markers (
  id TEXT PRIMARY KEY,
  wellbore_id TEXT NOT NULL,
  source_asset_id TEXT,
  sequence_number INTEGER,
  name TEXT NOT NULL,
  marker_json TEXT NOT NULL,
  created_at_unix_seconds INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS asset_collections (
  id TEXT PRIMARY KEY,
  wellbore_id TEXT NOT NULL,
  asset_kind TEXT NOT NULL,
  name TEXT NOT NULL,
  logical_asset_id TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at_unix_seconds INTEGER NOT NULL,
  UNIQUE (wellbore_id, asset_kind, name)
);
CREATE TABLE IF NOT EXISTS assets (
  id TEXT PRIMARY KEY,
  logical_asset_id TEXT NOT NULL,
  collection_id TEXT NOT NULL,
  well_id TEXT NOT NULL,
  wellbore_id TEXT NOT NULL,
  asset_kind TEXT NOT NULL,
  status TEXT NOT NULL,
  package_rel_path TEXT NOT NULL,
  manifest_json TEXT NOT NULL,
  created_at_unix_seconds INTEGER NOT NULL,
  source_path TEXT,
  source_fingerprint TEXT
);
CREATE TABLE IF NOT EXISTS asset_owners (
  scope TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  display_name TEXT NOT NULL,
  metadata_json TEXT,
  created_at_unix_seconds INTEGER NOT NULL,
  PRIMARY KEY (scope, owner_id)
);
CREATE TABLE IF NOT EXISTS asset_collection_owners (
  collection_id TEXT PRIMARY KEY,
  owner_scope TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  created_at_unix_seconds INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS asset_revisions (
  id TEXT PRIMARY KEY,
  asset_id TEXT NOT NULL,
  logical_asset_id TEXT NOT NULL,
  asset_kind TEXT NOT NULL,
  parent_revision_id TEXT,
  revision_json TEXT NOT NULL,
  created_at_unix_seconds INTEGER NOT NULL
);
)sql";

// Must name the same tables as kCreateTables. A name listed here but not created would make the
// check below fail on every open, and so cause writes each time; a table created but not listed
// would not be added to a catalog that otherwise looks current.
constexpr const char* kTableNames[] = {"project_meta",      "wells",  "wellbores",    "well_markers",
                                       "asset_collections", "assets", "asset_owners", "asset_collection_owners",
                                       "asset_revisions"};

// A column that may be added later. It also has to stand in the CREATE TABLE text, so that a new
// catalog has it from the start and needs no ALTER.
struct OptionalColumn {
  const char* table;
  const char* column;
};

// Added to an older catalog in this order.
constexpr OptionalColumn kOptionalColumns[] = {
    {"wells", "metadata_json"},
    {"wellbores", "metadata_json"},
    {"wellbores", "geometry_json"},
    {"wellbores", "definitive_trajectory_asset_id"},
    {"wellbores", "definitive_marker_set_asset_id"},
    {"wellbores", "definitive_top_set_asset_id"},
    {"wellbores", "active_well_time_depth_model_asset_id"},
};

// Names reach these statements from the code's own tables only; anything
// else is refused rather than spliced into SQL.
std::string quoted_identifier(std::string_view name) {
  // The empty name has to be refused here, because the loop below would not run for it; the same
  // test keeps name[0] from being read when there is no character.
  bool ok = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  // The name "x TEXT, y" fails at its first space, so nothing that could end the quoted identifier
  // or start another clause gets through.
  if (!ok) throw sqlite_error(fmt::format("invalid catalog identifier '{}'", name));
  return fmt::format("\"{}\"", name);
}

}  // namespace

std::vector<std::string> table_columns(sqlite::Connection& connection, std::string_view table) {
  std::string sql = fmt::format("PRAGMA table_info({})", quoted_identifier(table));
  auto stmt = connection.prepare(sql.c_str());
  // Each table_info row describes one column: index 0 is its position and index 1 its name.
  std::vector<std::string> names;
  while (stmt.step()) names.push_back(stmt.column_text(1));
  stmt.reset();
  return names;
}

void ensure_optional_text_column(sqlite::Connection& connection, std::string_view table, std::string_view column) {
  // A lambda, because the same question is asked again after a failed ALTER and must then read the
  // table afresh.
  auto has_column = [&] {
    for (const auto& name : table_columns(connection, table))
      if (name == column) return true;
    return false;
  };
  if (has_column()) return;
  // SQLite has no "IF NOT EXISTS" for ADD COLUMN, hence the check before it. The column name is
  // validated here, outside the try, so a refused name is not mistaken for a lost race.
  std::string sql =
      fmt::format("ALTER TABLE {} ADD COLUMN {} TEXT", quoted_identifier(table), quoted_identifier(column));
  try {
    connection.execute_batch(sql.c_str());
  } catch (const sqlite::CatalogFailure&) {
    // Another process may have added the column since the check.
    if (has_column()) return;
    // The column is still absent, so the failure had another cause; the bare throw passes on the
    // original exception.
    throw;
  }
}

namespace {

// Whether every table and optional column exists and the recorded version is
// this one: such a catalog is opened without a single write, so that it can
// be read on read-only media, by another user or on a full disk.
bool schema_is_current(sqlite::Connection& connection) {
  // Table names are unique within sqlite_master, so each listed table adds at most one and a total
  // of nine means all are there. Further tables do not count and do not matter.
  std::size_t found = 0;
  {
    auto stmt = connection.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (stmt.step()) {
      std::string name = stmt.column_text(0);
      for (const char* table : kTableNames) found += name == table;
    }
  }
  // This has to come before the version query, which could not even be prepared without
  // project_meta.
  if (found != std::size(kTableNames)) return false;
  {
    auto stmt = connection.prepare("SELECT value FROM project_meta WHERE key = 'schema_version'");
    // The tests run in order: a row must exist before its type is asked, and the text is read only
    // from a text value. Versions are compared for equality, so any other text, older or newer,
    // counts as not current.
    if (!stmt.step() || stmt.column_type(0) != sqlite::ColumnType::Text || stmt.column_text(0) != kCatalogSchemaVersion)
      return false;
  }
  for (const auto& c : kOptionalColumns) {
    auto columns = table_columns(connection, c.table);
    if (std::find(columns.begin(), columns.end(), c.column) == columns.end()) return false;
  }
  return true;
}

}  // namespace

bool catalog_has_tables(sqlite::Connection& connection) {
  // One row is enough for the answer, so the query stops at the first table.
  auto stmt = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1");
  return stmt.step();
}

void initialize_project_schema(sqlite::Connection& connection) {
  // This check runs without the lock. If another process finishes the same migration before the
  // lock is taken, the steps below find the work done and only record the same version again.
  if (schema_is_current(connection)) return;
  // Each step still commits by itself; the lock keeps another process's
  // migration from coming between a column check and its ALTER.
  sqlite::WriteLock lock(connection);
  // Tables come first because both later steps depend on them. The version is written before the
  // columns, which is harmless: schema_is_current also checks the columns, so a run that ends in
  // between is picked up again.
  connection.execute_batch(kCreateTables);
  // The key is the primary key, so REPLACE overwrites an older version row instead of adding a
  // second one.
  auto meta = connection.prepare("INSERT OR REPLACE INTO project_meta (key, value) VALUES ('schema_version', ?1)");
  meta.bind(1, kCatalogSchemaVersion).execute();
  for (const auto& c : kOptionalColumns) ensure_optional_text_column(connection, c.table, c.column);
}

std::optional<std::string> optional_db_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = quarvel_platform::text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  // The trimmed view points into the caller's text, so it is copied before it is returned.
  return std::string(trimmed);
}

}  // namespace quarvel_project::project::inline base
