/*
 * Tests the catalog schema against real database files in scratch folders, both through the schema
 * functions and through QuarvelProject::open. New, current, older and invalid files are opened,
 * and the resulting tables, columns and rows are read back. SQLite's statement trace shows which
 * statements ran, and in one test it lets a second connection act at a chosen moment. The expected
 * column lists are ordered, because a created column and an added one end up in different places.
 */
#include "quarvel_project/project/base/schema.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
using testing::scratch_dir;

// The order of a newly created table, with metadata_json before the creation time. A migrated
// table has it at the end instead, so the migration test spells out its own list.
const std::vector<std::string> kWellColumns = {"id",  "primary_name",     "normalized_name", "uwi",
                                               "api", "identifiers_json", "metadata_json",   "created_at_unix_seconds"};
// Holds all six optional wellbore columns in their created positions; the last entry is the
// creation time, which in a migrated table stands before them.
const std::vector<std::string> kWellboreColumns = {"id",
                                                   "well_id",
                                                   "primary_name",
                                                   "normalized_name",
                                                   "identifiers_json",
                                                   "metadata_json",
                                                   "geometry_json",
                                                   "definitive_trajectory_asset_id",
                                                   "definitive_marker_set_asset_id",
                                                   "definitive_top_set_asset_id",
                                                   "active_well_time_depth_model_asset_id",
                                                   "created_at_unix_seconds"};

// Statements a connection runs, as SQLite reports them.
struct StatementLog {
  std::vector<std::string> statements;
  // For SQLITE_TRACE_STMT, SQLite passes the prepared statement as the third argument, and the
  // second is the pointer given to attach. The text is copied, since it belongs to the statement,
  // and a null text is logged as an empty string.
  static int callback(unsigned, void* ctx, void* stmt, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    static_cast<StatementLog*>(ctx)->statements.emplace_back(sql ? sql : "");
    return 0;
  }
  // The connection keeps a raw pointer to this log, so the log must stay in place while the
  // connection runs statements. A connection has one trace callback, so attaching a second log
  // replaces the first.
  void attach(sqlite::Connection& c) { sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &StatementLog::callback, this); }
  std::vector<std::string> alters() const {
    std::vector<std::string> out;
    // Position 0 is the only place searched, so this is a prefix test: an ALTER within a longer
    // text is not counted.
    for (const auto& s : statements)
      if (s.rfind("ALTER", 0) == 0) out.push_back(s);
    return out;
  }
};

std::vector<std::string> table_names(sqlite::Connection& c) {
  // Ordering by rowid gives the order in which the tables were entered, which is what the
  // new-catalog test compares with.
  auto stmt = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
  std::vector<std::string> out;
  while (stmt.step()) out.push_back(stmt.column_text(0));
  return out;
}

std::string schema_version_row(sqlite::Connection& c) {
  auto stmt = c.prepare("SELECT value FROM project_meta WHERE key = 'schema_version'");
  // EXPECT is used because a fatal ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(stmt.step());
  return stmt.column_text(0);
}

TEST(CatalogSchema, NewCatalogGetsNineTablesOneMetaRowAndNoAlter) {
  auto dir = scratch_dir();
  auto c = sqlite::Connection::open(dir / "catalog.sqlite");
  StatementLog log;
  log.attach(c);
  initialize_project_schema(c);
  EXPECT_EQ(table_names(c),
            (std::vector<std::string>{"project_meta", "wells", "wellbores", "well_markers", "asset_collections",
                                      "assets", "asset_owners", "asset_collection_owners", "asset_revisions"}));
  // No ALTER on a new catalog shows that the CREATE statements already contain every optional
  // column; one left out there would be added here and appear in the log.
  EXPECT_TRUE(log.alters().empty());
  EXPECT_EQ(table_columns(c, "wells"), kWellColumns);
  EXPECT_EQ(table_columns(c, "wellbores"), kWellboreColumns);
  EXPECT_EQ(table_columns(c, "assets"),
            (std::vector<std::string>{"id", "logical_asset_id", "collection_id", "well_id", "wellbore_id", "asset_kind",
                                      "status", "package_rel_path", "manifest_json", "created_at_unix_seconds",
                                      "source_path", "source_fingerprint"}));
  EXPECT_EQ(table_columns(c, "asset_owners"), (std::vector<std::string>{"scope", "owner_id", "display_name",
                                                                        "metadata_json", "created_at_unix_seconds"}));
  EXPECT_EQ(schema_version_row(c), "0.6.0");
  // Reading the version by key would not reveal additional rows, so the rows are counted as well.
  auto meta = c.prepare("SELECT count(*) FROM project_meta");
  ASSERT_TRUE(meta.step());
  EXPECT_EQ(meta.column_int64(0), 1);

  // Running it again changes nothing and fails on nothing.
  StatementLog again;
  // From here statements go to the new log, so the check below sees only the second run.
  again.attach(c);
  initialize_project_schema(c);
  EXPECT_TRUE(again.alters().empty());
  EXPECT_EQ(table_columns(c, "wellbores"), kWellboreColumns);
}

// A current catalog is only read, so a connection that may not write opens
// it; one that needs its version row or a column still fails there.
TEST(CatalogSchema, CurrentCatalogIsOpenedWithoutAWrite) {
  // The inner block closes the connection that created the schema, so the check works on a
  // reopened file.
  auto dir = scratch_dir();
  {
    auto c = sqlite::Connection::open(dir / "catalog.sqlite");
    initialize_project_schema(c);
  }
  auto c = sqlite::Connection::open(dir / "catalog.sqlite");
  // With query_only on, SQLite refuses changes to the database, so an attempted write would
  // surface as a throw. It is set before the log is attached and therefore does not appear among
  // the statements.
  c.execute_batch("PRAGMA query_only = ON");
  StatementLog log;
  log.attach(c);
  EXPECT_NO_THROW(initialize_project_schema(c));
  // Checks the statements themselves too: besides the queries, only the table_info lookups of the
  // column check are expected.
  for (const auto& s : log.statements)
    EXPECT_TRUE(s.rfind("SELECT", 0) == 0 || s.rfind("PRAGMA table_info", 0) == 0) << s;

  // Both edits leave the tables and columns complete, so only the version test can notice them:
  // once by a different value, once by an absent row.
  const char* stale[] = {"UPDATE project_meta SET value = '0.5.0'", "DELETE FROM project_meta"};
  for (const char* edit : stale) {
    SCOPED_TRACE(edit);
    c.execute_batch("PRAGMA query_only = OFF");
    c.execute_batch(edit);
    c.execute_batch("PRAGMA query_only = ON");
    // The catalog now needs its version row written, which this connection may not do, so the
    // failure must reach the caller instead of being passed over.
    EXPECT_THROW(initialize_project_schema(c), LasError);
    c.execute_batch("PRAGMA query_only = OFF");
    // The same call succeeds once writing is allowed, and it leaves a current catalog for the next
    // edit to start from.
    initialize_project_schema(c);
    EXPECT_EQ(schema_version_row(c), "0.6.0");
  }
}

TEST(CatalogSchema, DeclaredConstraintsMatchTheCatalogRules) {
  auto dir = scratch_dir();
  auto c = sqlite::Connection::open(dir / "catalog.sqlite");
  initialize_project_schema(c);
  // UNIQUE (wellbore_id, asset_kind, name) on collections; composite key on owners.
  c.execute_batch("INSERT INTO asset_collections VALUES ('c1','wb','log','Main','l1','bound',1);"
                  "INSERT INTO asset_owners VALUES ('survey','s1','Survey',NULL,1);");
  // Id and logical id differ from the first row, so only the UNIQUE rule over wellbore, kind and
  // name can reject this one.
  EXPECT_THROW(c.execute_batch("INSERT INTO asset_collections VALUES ('c2','wb','log','Main','l2','bound',1)"),
               LasError);
  // SQLite compares text by its bytes unless told otherwise, so "main" and "Main" are two names.
  EXPECT_NO_THROW(c.execute_batch("INSERT INTO asset_collections VALUES ('c3','wb','log','main','l3','bound',1)"));
  // The scope and owner id repeat while the other values differ, which isolates the composite key.
  EXPECT_THROW(c.execute_batch("INSERT INTO asset_owners VALUES ('survey','s1','Again',NULL,2)"), LasError);
  // The indexes SQLite makes by itself for PRIMARY KEY and UNIQUE have a NULL sql column, so the
  // condition leaves them out of the count.
  auto stmt =
      c.prepare("SELECT count(*) FROM sqlite_master WHERE type IN ('index','trigger','view') AND sql IS NOT NULL");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.column_int64(0), 0) << "no explicit index, trigger or view";
}

// An older catalog, built by hand: wells and wellbores without the later
// columns, no collection tables yet, an older schema version row.
void build_older_catalog(const fs::path& path) {
  // The connection is local, so it is closed before the test opens the project on the same file.
  auto c = sqlite::Connection::open(path);
  // Rows are inserted before any migration, so the tests can see that they survive and that the
  // new columns are NULL in them.
  c.execute_batch(R"sql(
    CREATE TABLE project_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    INSERT INTO project_meta VALUES ('schema_version', '0.3.0');
    CREATE TABLE wells (id TEXT PRIMARY KEY, primary_name TEXT NOT NULL, normalized_name TEXT NOT NULL,
      uwi TEXT, api TEXT, identifiers_json TEXT NOT NULL, created_at_unix_seconds INTEGER NOT NULL);
    INSERT INTO wells VALUES ('well_1', 'Alpha', 'alpha', 'U-1', NULL,
      '{"primary_name":"Alpha","uwi":"U-1","api":null,"operator_aliases":[]}', 100);
    CREATE TABLE wellbores (id TEXT PRIMARY KEY, well_id TEXT NOT NULL, primary_name TEXT NOT NULL,
      normalized_name TEXT NOT NULL, identifiers_json TEXT NOT NULL, created_at_unix_seconds INTEGER NOT NULL);
    INSERT INTO wellbores VALUES ('wellbore_1', 'well_1', 'Alpha', 'alpha',
      '{"primary_name":"Alpha","uwi":null,"api":null,"operator_aliases":[]}', 101);
    INSERT INTO wellbores VALUES ('wellbore_2', 'well_1', 'Alpha ST1', 'alpha st1',
      '{"primary_name":"Alpha ST1","uwi":null,"api":null,"operator_aliases":[]}', 102);
  )sql");
}

// Runs the whole path through QuarvelProject::open: the catalog is migrated while the manifest
// beside it stays as it was.
TEST(CatalogMigration, OlderCatalogAndManifestOpenGainColumnsInOrderAndKeepRows) {
  auto dir = scratch_dir();
  fs::path root = dir / "old-project";
  fs::create_directories(root);
  build_older_catalog(root / "catalog.sqlite");
  // There is no operator_lock key in this text, so reading it exercises the default. The exact
  // spacing matters because the file is later compared as a whole.
  const std::string old_manifest = "{\n  \"schema_version\": \"0.2.0\",\n  \"created_at_unix_seconds\": 1600000000\n}";
  testing::write_text(root / "quarvel-project.json", old_manifest);

  auto project = QuarvelProject::open(root);
  auto c = testing::open_catalog(project);
  // The missing columns follow the old ones, in their listed order.
  EXPECT_EQ(table_columns(c, "wells"),
            (std::vector<std::string>{"id", "primary_name", "normalized_name", "uwi", "api", "identifiers_json",
                                      "created_at_unix_seconds", "metadata_json"}));
  EXPECT_EQ(table_columns(c, "wellbores"),
            (std::vector<std::string>{"id", "well_id", "primary_name", "normalized_name", "identifiers_json",
                                      "created_at_unix_seconds", "metadata_json", "geometry_json",
                                      "definitive_trajectory_asset_id", "definitive_marker_set_asset_id",
                                      "definitive_top_set_asset_id", "active_well_time_depth_model_asset_id"}));
  // Three tables were there before; the other six come from the CREATE statements, and the
  // existing three are left in place.
  EXPECT_EQ(table_names(c).size(), 9u);
  EXPECT_EQ(schema_version_row(c), "0.6.0");

  auto wells = c.prepare("SELECT id, primary_name, uwi, metadata_json, created_at_unix_seconds FROM wells");
  ASSERT_TRUE(wells.step());
  EXPECT_EQ(wells.column_text(0), "well_1");
  EXPECT_EQ(wells.column_text(1), "Alpha");
  EXPECT_EQ(wells.column_text(2), "U-1");
  // Index 3 is metadata_json, which the ALTER added without a default, so the old row reads as
  // NULL.
  EXPECT_EQ(wells.column_type(3), sqlite::ColumnType::Null);
  EXPECT_EQ(wells.column_int64(4), 100);
  EXPECT_FALSE(wells.step());
  wells.reset();

  auto wellbores =
      c.prepare("SELECT id, primary_name, metadata_json, geometry_json, definitive_trajectory_asset_id, "
                "definitive_marker_set_asset_id, definitive_top_set_asset_id, active_well_time_depth_model_asset_id, "
                "created_at_unix_seconds FROM wellbores ORDER BY id");
  std::vector<std::string> ids;
  while (wellbores.step()) {
    ids.push_back(wellbores.column_text(0));
    // Indexes 2 to 7 are the six added columns of the query; 0 and 1 are the id and name, and 8 is
    // the creation time.
    for (int i = 2; i <= 7; ++i) EXPECT_EQ(wellbores.column_type(i), sqlite::ColumnType::Null) << i;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"wellbore_1", "wellbore_2"}));

  // Opening never rewrites the manifest; its older version reads with the default lock.
  EXPECT_EQ(testing::read_text(root / "quarvel-project.json"), old_manifest);
  // The manifest keeps its own version, "0.2.0", although the catalog beside it now says "0.6.0":
  // the two are recorded separately.
  auto m = project.project_manifest();
  EXPECT_EQ(m.schema_version, "0.2.0");
  EXPECT_EQ(m.created_at_unix_seconds, 1600000000u);
  EXPECT_EQ(m.operator_lock.schema_version, 1u);
  EXPECT_TRUE(m.operator_lock.packages.empty());
  // The summary walks the migrated rows.
  auto s = project.summary();
  EXPECT_EQ(s.well_count, 1u);
  EXPECT_EQ(s.wellbore_count, 2u);
}

TEST(CatalogMigration, OnlyMissingColumnsAreAltered) {
  auto dir = scratch_dir();
  auto c = sqlite::Connection::open(dir / "catalog.sqlite");
  // The wells table already has its one optional column and wellbores has one of its six, so of
  // the seven listed columns five remain to be added.
  c.execute_batch(
      "CREATE TABLE wells (id TEXT PRIMARY KEY, primary_name TEXT NOT NULL, normalized_name TEXT NOT NULL, uwi TEXT, "
      "api TEXT, identifiers_json TEXT NOT NULL, metadata_json TEXT, created_at_unix_seconds INTEGER NOT NULL);"
      "CREATE TABLE wellbores (id TEXT PRIMARY KEY, well_id TEXT NOT NULL, primary_name TEXT NOT NULL, "
      "normalized_name TEXT NOT NULL, identifiers_json TEXT NOT NULL, metadata_json TEXT, "
      "created_at_unix_seconds INTEGER NOT NULL);");
  StatementLog log;
  log.attach(c);
  initialize_project_schema(c);
  // Compares the full texts in order, which also fixes the quoting of the names. The test with the
  // second writer recognizes its statement by this same quoted form.
  EXPECT_EQ(log.alters(), (std::vector<std::string>{
                              "ALTER TABLE \"wellbores\" ADD COLUMN \"geometry_json\" TEXT",
                              "ALTER TABLE \"wellbores\" ADD COLUMN \"definitive_trajectory_asset_id\" TEXT",
                              "ALTER TABLE \"wellbores\" ADD COLUMN \"definitive_marker_set_asset_id\" TEXT",
                              "ALTER TABLE \"wellbores\" ADD COLUMN \"definitive_top_set_asset_id\" TEXT",
                              "ALTER TABLE \"wellbores\" ADD COLUMN \"active_well_time_depth_model_asset_id\" TEXT",
                          }));
}

// A new assets table has twelve columns, but the one built here has ten, without source_path and
// source_fingerprint. CREATE TABLE IF NOT EXISTS does not extend it and neither column is in the
// optional list, so ten remain after opening.
TEST(CatalogMigration, LaterColumnsOtherThanTheSevenAreNotAdded) {
  auto dir = scratch_dir();
  fs::path root = dir / "p";
  fs::create_directories(root);
  {
    auto c = sqlite::Connection::open(root / "catalog.sqlite");
    c.execute_batch(
        "CREATE TABLE assets (id TEXT PRIMARY KEY, logical_asset_id TEXT NOT NULL, collection_id TEXT NOT NULL, "
        "well_id TEXT NOT NULL, wellbore_id TEXT NOT NULL, asset_kind TEXT NOT NULL, status TEXT NOT NULL, "
        "package_rel_path TEXT NOT NULL, manifest_json TEXT NOT NULL, created_at_unix_seconds INTEGER NOT NULL)");
  }
  testing::write_text(root / "quarvel-project.json", R"({"schema_version":"0.5.0","created_at_unix_seconds":1})");
  auto project = QuarvelProject::open(root);
  auto c = testing::open_catalog(project);
  EXPECT_EQ(table_columns(c, "assets").size(), 10u);
  // A statement that names the missing column fails with the catalog error.
  try {
    // The table has no rows and needs none: SQLite resolves column names when it compiles the
    // statement, before it looks at data.
    c.execute_batch("UPDATE assets SET source_path = 'x'");
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), LasErrorKind::Storage);
    EXPECT_EQ(e.display(), "Storage error: project catalog error: no such column: source_path");
  }
}

// The column is added by another connection between the check and the ALTER:
// the ALTER fails, and the open still succeeds against what the other made.
TEST(CatalogMigration, ColumnAddedByAnotherWriterMeanwhileCountsAsPresent) {
  auto dir = scratch_dir();
  fs::path path = dir / "catalog.sqlite";
  {
    auto c = sqlite::Connection::open(path);
    c.execute_batch(
        "CREATE TABLE wells (id TEXT PRIMARY KEY, primary_name TEXT NOT NULL, normalized_name TEXT NOT NULL, "
        "uwi TEXT, api TEXT, identifiers_json TEXT NOT NULL, created_at_unix_seconds INTEGER NOT NULL)");
  }
  auto c = sqlite::Connection::open(path);
  // Plays the other writer on the same thread. SQLite calls the trace as a statement begins to
  // run, which is after the column check and before the ALTER takes effect, so no timing is
  // involved.
  struct Racer {
    fs::path path;
    bool done = false;
    static int callback(unsigned, void* ctx, void* stmt, void*) {
      auto* self = static_cast<Racer*>(ctx);
      const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
      if (!self->done && sql && std::string_view(sql).rfind("ALTER TABLE \"wells\"", 0) == 0) {
        // Set before the second connection is used, so the addition is made at most once.
        self->done = true;
        auto other = sqlite::Connection::open(self->path);
        other.execute_batch("ALTER TABLE wells ADD COLUMN metadata_json TEXT");
      }
      return 0;
    }
  } racer{path};
  sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &Racer::callback, &racer);
  // Called directly rather than through initialize_project_schema, which holds the write lock
  // while it adds columns and would keep the second connection from making its change.
  EXPECT_NO_THROW(ensure_optional_text_column(c, "wells", "metadata_json"));
  // Without this the test could pass by the ordinary route, with the callback never having matched
  // an ALTER.
  EXPECT_TRUE(racer.done);
  // Removes the trace, so the statements below no longer reach racer.
  sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr);
  auto cols = table_columns(c, "wells");
  // Exactly one: the column from the second connection is there and the failed ALTER added no
  // other.
  EXPECT_EQ(std::count(cols.begin(), cols.end(), "metadata_json"), 1);
}

TEST(CatalogSchema, ANonDatabaseFileFailsAtTheFirstSchemaStatement) {
  auto dir = scratch_dir();
  testing::write_text(dir / "catalog.sqlite", std::string(4096, 'x'));
  // Stands outside the try because opening is expected to succeed: SQLite does not look at the
  // file header until a statement needs the database.
  auto c = sqlite::Connection::open(dir / "catalog.sqlite");
  try {
    initialize_project_schema(c);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Storage error: project catalog error: file is not a database");
  }
}

TEST(CatalogSchema, IdentifiersAreNeverSplicedFromInput) {
  auto dir = scratch_dir();
  auto c = sqlite::Connection::open(dir / "catalog.sqlite");
  initialize_project_schema(c);
  // The table name is refused in the first column lookup. In the next call the table is valid and
  // the lookup finds no such column, so the refusal comes when the ALTER text is built.
  EXPECT_THROW(ensure_optional_text_column(c, "wells; DROP TABLE wells", "x"), LasError);
  EXPECT_THROW(ensure_optional_text_column(c, "wells", "x TEXT, y"), LasError);
  // The table still exists with its original columns, so neither call changed it.
  EXPECT_EQ(table_columns(c, "wells"), kWellColumns);
}

TEST(CatalogHelpers, OptionalDbTextAndOptionalJsonColumns) {
  EXPECT_EQ(optional_db_text(std::nullopt), std::nullopt);
  // Whitespace alone counts as no value, so a blank text and an absent one give the same result.
  EXPECT_EQ(optional_db_text(std::string(" \t\n")), std::nullopt);
  EXPECT_EQ(optional_db_text(std::string("  U-1 ")), std::optional<std::string>("U-1"));
  EXPECT_EQ(parse_optional_json_column<std::vector<int>>(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_optional_json_column<std::vector<int>>(std::string("[1,2]")), (std::vector<int>{1, 2}));
  // Unlike the helper above, an empty text is not treated as absent here: it goes to the parser,
  // whose own error comes out unchanged.
  EXPECT_THROW(parse_optional_json_column<std::vector<int>>(std::string("")), quarvel_platform::json::Error);
  try {
    // The array is cut off after its comma. This wrapper turns the parser's error into the
    // catalog's, so a LasError is caught here and not a json::Error.
    optional_json_column<std::vector<int>>(std::string("[1,"));
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), LasErrorKind::Storage);
    // Only the beginning is compared, which leaves the JSON reader's own wording after it free to
    // differ.
    EXPECT_EQ(e.message().rfind("project catalog error: Conversion error from type Text at index: 0, ", 0), 0u)
        << e.message();
  }
}

}  // namespace
}  // namespace quarvel_project::project
