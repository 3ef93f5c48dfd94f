/*
 * Checks the catalog's collections, asset rows and owner bindings by running the project's
 * operations in a scratch folder and then reading or altering the same rows with plain SQL. Each
 * test gets a fresh project with one well and two wellbores, and asset rows get a chosen creation
 * second, so that orderings do not depend on the clock. SQL also brings about states the
 * operations are not asked to write, such as unknown enum texts or lost metadata. Errors are
 * compared by their full display text, so a change of wording in any layer below shows up here.
 */
#include <sqlite3.h>

#include <set>

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/catalog_connection.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
using testing::scratch_dir;
using testing::TempDir;
namespace json = quarvel_platform::json;

// Holds a project with well_1 and its two wellbores, wb_1 and wb_2. The second wellbore lets tests
// show that names and listings are kept apart per wellbore.
class CollectionsTest : public ::testing::Test {
 protected:
  CollectionsTest() : project(QuarvelProject::create(dir / "p")) {
    testing::insert_well(project, "well_1", "Alpha");
    testing::insert_wellbore(project, "wb_1", "well_1", "Alpha");
    testing::insert_wellbore(project, "wb_2", "well_1", "Alpha ST1");
  }

  // An asset row inserted through the catalog operation, with a given creation second.
  AssetRecord insert(const AssetCollectionRecord& c, std::int64_t created, const std::string& id) {
    // package_path stays empty for the insert, which stores the separately passed relative path.
    // It is filled in at the end, so that the returned record equals what asset_by_id reads back.
    AssetRecord r{AssetId(id),
                  c.logical_asset_id,
                  c.id,
                  WellId("well_1"),
                  c.wellbore_id,
                  c.asset_kind,
                  AssetStatus::Bound,
                  "",
                  testing::sample_manifest(c, AssetId(id), WellId("well_1"))};
    fs::path rel = asset_package_rel_path(c.asset_kind, r.id);
    project.insert_asset(r, rel);
    // insert_asset stamps the row with the current time, so the wanted second is written over it
    // through a second connection. The rowid is not touched, so rows given the same second still
    // differ by insertion order.
    auto db = testing::open_catalog(project);
    auto stmt = db.prepare("UPDATE assets SET created_at_unix_seconds = ?1 WHERE id = ?2");
    stmt.bind(1, created).bind(2, id).execute();
    r.package_path = path_text(project.root() / rel);
    return r;
  }

  // Returns the error instead of letting it escape, so that a test can compare its text. Only
  // LasError is caught; another exception type leaves the helper and fails the test.
  LasError error_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const LasError& e) {
      return e;
    }
    // Stands for a call that did not throw. It is an io error with its own text, so it differs
    // from the storage messages expected below and the comparison fails.
    return LasError::io("no error");
  }

  // Declared before project, because project is created inside this folder. Members are destroyed
  // in reverse order, so the project goes first and the folder after it.
  TempDir dir = scratch_dir();
  QuarvelProject project;
};

// Five calls differ from each other in just one part or a few: case, a leading blank, kind or
// wellbore. Each has to give its own id, and only the exact repeat finds an existing row.
TEST_F(CollectionsTest, NamesMatchExactlyPerWellboreAndKind) {
  WellboreId wb("wb_1");
  auto a = project.resolve_or_create_collection(wb, AssetKind::Log, "Log");
  auto b = project.resolve_or_create_collection(wb, AssetKind::Log, "log");
  auto c = project.resolve_or_create_collection(wb, AssetKind::Log, " log");
  auto d = project.resolve_or_create_collection(wb, AssetKind::TopSet, "Log");
  auto e = project.resolve_or_create_collection(WellboreId("wb_2"), AssetKind::Log, "Log");
  std::set<std::string> ids = {a.id.text, b.id.text, c.id.text, d.id.text, e.id.text};
  EXPECT_EQ(ids.size(), 5u);
  auto again = project.resolve_or_create_collection(wb, AssetKind::Log, "Log");
  // The whole record is compared, so the lookup has to give back the same logical asset id as the
  // insert did, not just the same collection id.
  EXPECT_EQ(again, a);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_collections"), 5);
  EXPECT_EQ(a.id.text.rfind("collection_", 0), 0u);
  EXPECT_EQ(a.logical_asset_id.text.rfind("logical_", 0), 0u);
  EXPECT_EQ(a.status, AssetStatus::Bound);
  // The stored texts are lower case, while the JSON documents of the same enums use names such as
  // Bound and TopSet. A second connection reads the raw column to pin the stored form.
  auto db = testing::open_catalog(project);
  auto stmt = db.prepare("SELECT status, asset_kind FROM asset_collections WHERE id = ?1");
  stmt.bind(1, a.id.text);
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.column_text(0), "bound");
  EXPECT_EQ(stmt.column_text(1), "log");
}

// The lookup and the insert are one step under the write lock: no other
// writer can create the same collection between them (processes bringing
// one new collection at once: concurrency_test.cpp and the e2e writers).
TEST_F(CollectionsTest, TheLookupRunsUnderTheWriteLockOfItsInsert) {
  // Counts the lookups SQLite starts on the connection and, apart from that, those started while
  // the write lock and a transaction are both held. Equal counts mean that no lookup ran outside
  // the lock.
  struct Watch {
    sqlite::Connection* own;
    int lookups = 0;
    int locked_lookups = 0;
    static int callback(unsigned, void* ctx, void* stmt, void*) {
      auto* self = static_cast<Watch*>(ctx);
      const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
      // The match relies on the exact text select_sql builds, with one blank between table and
      // WHERE. If that text changes, lookups stays 0 and the test fails instead of passing without
      // having seen anything.
      if (sql && std::string_view(sql).find("FROM asset_collections WHERE wellbore_id") != std::string_view::npos) {
        ++self->lookups;
        // The condition is a bool, so it adds 1 when both hold and 0 otherwise.
        self->locked_lookups += self->own->holds_write_lock() && self->own->in_transaction();
      }
      return 0;
    }
  };
  // The trace has to sit on the project's own connection.
  sqlite::Connection& own = CatalogConnection::of(project);
  Watch watch{&own};
  // SQLITE_TRACE_STMT calls back when a prepared statement starts to run, which is the moment at
  // which the lock has to be held already. SQLite keeps the pointer to watch until the trace is
  // replaced.
  sqlite3_trace_v2(own.handle(), SQLITE_TRACE_STMT, &Watch::callback, &watch);
  // The first call takes the insert path and the second the found path, so both ways through the
  // operation are traced.
  auto created = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  auto found = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  // A zero mask and a null callback end the trace before the checks below run more SQL and before
  // watch goes out of scope.
  sqlite3_trace_v2(own.handle(), 0, nullptr, nullptr);
  EXPECT_EQ(found, created);
  // One lookup per call: the call that inserts does not look the new row up again.
  EXPECT_EQ(watch.lookups, 2);
  EXPECT_EQ(watch.locked_lookups, 2);
  EXPECT_FALSE(own.holds_write_lock()) << "released with the step";
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_collections"), 1);
}

// Pins the JSON form of both records, key order included. Enums appear here by names such as
// TopSet and Superseded, not by the lower-case texts of the catalog columns.
TEST_F(CollectionsTest, RecordDocumentsCarryEveryKeyInOrder) {
  AssetCollectionRecord c{AssetCollectionId("collection_1"),
                          WellboreId("wb_1"),
                          AssetKind::TopSet,
                          "Tops",
                          AssetId("logical_1"),
                          AssetStatus::Bound};
  EXPECT_EQ(json::to_pretty(c),
            "{\n  \"id\": \"collection_1\",\n  \"wellbore_id\": \"wb_1\",\n  \"asset_kind\": \"TopSet\",\n"
            "  \"name\": \"Tops\",\n  \"logical_asset_id\": \"logical_1\",\n  \"status\": \"Bound\"\n}");
  AssetRecord r{AssetId("asset_1"),
                AssetId("logical_1"),
                AssetCollectionId("collection_1"),
                WellId("well_1"),
                WellboreId("wb_1"),
                AssetKind::TopSet,
                AssetStatus::Superseded,
                "/p/assets/tops/asset_1.quarvel-asset",
                testing::sample_manifest(c, AssetId("asset_1"), WellId("well_1"))};
  // The manifest is the last key, so the text is checked in two parts: what comes before it
  // against a literal, and the manifest against its own serialization.
  std::string text = json::to_compact(r);
  EXPECT_EQ(text.substr(0, text.find(",\"manifest\":")),
            R"({"id":"asset_1","logical_asset_id":"logical_1","collection_id":"collection_1","well_id":"well_1",)"
            R"("wellbore_id":"wb_1","asset_kind":"TopSet","status":"Superseded",)"
            R"("package_path":"/p/assets/tops/asset_1.quarvel-asset")");
  // The searched text ,"manifest": is 12 characters long, so adding 12 lands on the first
  // character of the value. The closing brace belongs to the record around it.
  EXPECT_EQ(text.substr(text.find(",\"manifest\":") + 12), json::to_compact(r.manifest) + "}");
}

// The collections are created out of order, so the expected order can only come from the query.
// Kinds sort as text, c before l before t, and Main comes before main because upper-case letters
// have the smaller byte values.
TEST_F(CollectionsTest, ListingOrdersByKindTextThenNameBytewise) {
  WellboreId wb("wb_1");
  project.resolve_or_create_collection(wb, AssetKind::Trajectory, "A");
  project.resolve_or_create_collection(wb, AssetKind::Log, "main");
  project.resolve_or_create_collection(wb, AssetKind::Log, "Main");
  project.resolve_or_create_collection(wb, AssetKind::CheckshotVspObservationSet, "z");
  std::vector<std::string> seen;
  for (const auto& c : project.list_asset_collections(wb))
    seen.push_back(fmt::format("{}:{}", as_str(c.asset_kind), c.name));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"checkshot_vsp_observation_set:z", "log:Main", "log:main", "trajectory:A"}));
  EXPECT_TRUE(project.list_asset_collections(WellboreId("nobody")).empty());
}

// Checks one row from both sides: as a record with the path joined to the root, and as raw columns
// with the relative path. The source columns have to repeat what the manifest says.
TEST_F(CollectionsTest, AssetRowsRoundTripWithRootJoinedPathsAndProvenanceColumns) {
  auto c = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  auto r = insert(c, 100, "asset_a");
  auto back = project.asset_by_id(AssetId("asset_a"));
  // Covers each compared field, among them the manifest after its trip through the JSON column.
  EXPECT_EQ(back, r);
  EXPECT_EQ(back.package_path, path_text(project.root() / "assets/logs/asset_a.laspkg"));
  auto db = testing::open_catalog(project);
  auto stmt = db.prepare(
      "SELECT package_rel_path, source_path, source_fingerprint, status, asset_kind, manifest_json FROM assets");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.column_text(0), "assets/logs/asset_a.laspkg");
  EXPECT_EQ(stmt.column_text(1), "/data/well-a.las");
  EXPECT_EQ(stmt.column_text(2), "abc123");
  EXPECT_EQ(stmt.column_text(3), "bound");
  EXPECT_EQ(stmt.column_text(4), "log");
  // The column holds the compact form of the manifest, without added line breaks or indentation.
  EXPECT_EQ(stmt.column_text(5), json::to_compact(r.manifest));
}

// The seconds 100, 150 and 200 give asset_new, asset_tops, asset_old. The superseded asset_old
// stays listed, and filtering by kind removes asset_tops without changing the order of the rest.
TEST_F(CollectionsTest, ListingsAreNewestFirstAndKeepSupersededVersions) {
  auto logs = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  auto tops = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::TopSet, "Tops");
  insert(logs, 100, "asset_old");
  insert(tops, 150, "asset_tops");
  insert(logs, 200, "asset_new");
  project.mark_asset_superseded(AssetId("asset_old"));
  auto ids = [](const std::vector<AssetRecord>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.id.text);
    return out;
  };
  EXPECT_EQ(ids(project.list_assets(WellboreId("wb_1"))),
            (std::vector<std::string>{"asset_new", "asset_tops", "asset_old"}));
  EXPECT_EQ(ids(project.list_assets(WellboreId("wb_1"), AssetKind::Log)),
            (std::vector<std::string>{"asset_new", "asset_old"}));
  EXPECT_TRUE(project.list_assets(WellboreId("wb_2")).empty());
  auto summaries = project.asset_summaries(WellboreId("wb_1"), AssetKind::Log);
  ASSERT_EQ(summaries.size(), 2u);
  // summaries[0] is asset_new, still bound. summaries[1] is asset_old, whose status was set to
  // superseded above, so it is not current.
  EXPECT_TRUE(summaries[0].is_current);
  EXPECT_FALSE(summaries[1].is_current);
  EXPECT_EQ(summaries[1].asset.status, AssetStatus::Superseded);
  EXPECT_TRUE(project.asset_summaries(WellboreId("wb_2")).empty());
}

// Walks one collection through its states: empty, two versions, the newer one rejected, then each
// superseded in turn until nothing is left. An empty result is nullopt, not an error.
TEST_F(CollectionsTest, LatestActiveSkipsOnlySupersededRows) {
  auto c = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  EXPECT_EQ(project.latest_active_asset_for_collection(c.id), std::nullopt);
  insert(c, 100, "asset_1");
  insert(c, 200, "asset_2");
  EXPECT_EQ(project.latest_active_asset_for_collection(c.id)->id, AssetId("asset_2"));
  // Any status but superseded counts as active.
  testing::exec_sql(project, "UPDATE assets SET status = 'rejected' WHERE id = 'asset_2'");
  EXPECT_EQ(project.latest_active_asset_for_collection(c.id)->id, AssetId("asset_2"));
  project.mark_asset_superseded(AssetId("asset_2"));
  // With asset_2 superseded the answer falls back to asset_1 of second 100, although it is older.
  EXPECT_EQ(project.latest_active_asset_for_collection(c.id)->id, AssetId("asset_1"));
  project.mark_asset_superseded(AssetId("asset_1"));
  EXPECT_EQ(project.latest_active_asset_for_collection(c.id), std::nullopt);
  // Rows of the same second: the one inserted last is the newest.
  insert(c, 300, "asset_3");
  // Both rows carry second 300, so the time cannot decide and the higher rowid does: asset_4 was
  // inserted after asset_3.
  insert(c, 300, "asset_4");
  EXPECT_EQ(project.latest_active_asset_for_collection(c.id)->id, AssetId("asset_4"));
}

// Covers ids without a row and column texts that do not decode. Reading a missing id is an error,
// while marking one as superseded is not, since an UPDATE that matches no row succeeds.
TEST_F(CollectionsTest, MissingRowsAndBadStoredTextsAreCatalogErrors) {
  auto c = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  EXPECT_EQ(error_of([&] { project.asset_by_id(AssetId("nope")); }).display(),
            "Storage error: project catalog error: Query returned no rows");
  EXPECT_EQ(error_of([&] { project.collection_by_id(AssetCollectionId("nope")); }).display(),
            "Storage error: project catalog error: Query returned no rows");
  EXPECT_NO_THROW(project.mark_asset_superseded(AssetId("nope")));

  insert(c, 100, "asset_1");
  struct Case {
    const char* sql;
    std::string message;
  };
  // The cases build on each other: the second sets asset_kind back to log before spoiling status,
  // and the third restores status before spoiling the manifest. Run in another order, an earlier
  // fault would still be in the row and its message could come up instead.
  const Case cases[] = {
      {"UPDATE assets SET asset_kind = 'Log'",
       "Storage error: project catalog error: Conversion error from type Text at index: 0, Validation error: unknown "
       "asset kind 'Log' in project catalog"},
      {"UPDATE assets SET asset_kind = 'log', status = 'BOUND'",
       "Storage error: project catalog error: Conversion error from type Text at index: 0, Validation error: unknown "
       "asset status 'BOUND' in project catalog"},
      {"UPDATE assets SET status = 'bound', manifest_json = '{}'",
       "Storage error: project catalog error: Conversion error from type Text at index: 0, missing field `asset_kind` "
       "at line 1 column 2"},
  };
  // Single read, listing and latest-version query decode rows in the same way, so each has to
  // report the same text for the same bad column.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    testing::exec_sql(project, k.sql);
    EXPECT_EQ(error_of([&] { project.asset_by_id(AssetId("asset_1")); }).display(), k.message);
    EXPECT_EQ(error_of([&] { project.list_assets(WellboreId("wb_1")); }).display(), k.message);
    EXPECT_EQ(error_of([&] { project.latest_active_asset_for_collection(c.id); }).display(), k.message);
  }
  // Spoils the collection row in place of the asset row. Log is the spelling the JSON documents
  // use, and the catalog column does not accept it.
  testing::exec_sql(project, "UPDATE asset_collections SET asset_kind = 'Log'");
  EXPECT_EQ(error_of([&] { project.list_asset_collections(WellboreId("wb_1")); }).display(),
            "Storage error: project catalog error: Conversion error from type Text at index: 0, Validation error: "
            "unknown asset kind 'Log' in project catalog");
}

// The result has to be the stored path alone, not the project root followed by elsewhere/pkg.
TEST_F(CollectionsTest, AbsoluteStoredPathComesBackUnchanged) {
  auto c = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  insert(c, 100, "asset_1");
  testing::exec_sql(project, "UPDATE assets SET package_rel_path = '/elsewhere/pkg'");
  EXPECT_EQ(project.asset_by_id(AssetId("asset_1")).package_path, "/elsewhere/pkg");
}

// Changes the two source values, the schema version and the status in the record, then checks that
// the first three are stored while the status in the row stays Bound.
TEST_F(CollectionsTest, ManifestUpdateRewritesDocumentPathAndSourceOnly) {
  auto c = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  auto r = insert(c, 100, "asset_1");
  r.manifest.provenance.source_path = "/data/new.las";
  r.manifest.provenance.source_fingerprint = "fff";
  r.manifest.asset_schema_version = "0.2.0";
  r.status = AssetStatus::Rejected;  // not written by the update
  project.update_asset_manifest(r);
  auto back = project.asset_by_id(r.id);
  EXPECT_EQ(back.manifest, r.manifest);
  EXPECT_EQ(back.status, AssetStatus::Bound);
  auto db = testing::open_catalog(project);
  auto stmt = db.prepare("SELECT source_path, source_fingerprint, package_rel_path FROM assets");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.column_text(0), "/data/new.las");
  EXPECT_EQ(stmt.column_text(1), "fff");
  EXPECT_EQ(stmt.column_text(2), "assets/logs/asset_1.laspkg");
  // The single step left the statement standing on a row. Resetting it gives up its read lock
  // before the project's operations are called again.
  stmt.reset();

  // The copy has a path outside the root and a new schema version. The call has to fail, and the
  // version read back below is still 0.2.0, which shows that nothing was written first.
  AssetRecord outside = r;
  outside.package_path = "/somewhere/else/pkg";
  outside.manifest.asset_schema_version = "9";
  EXPECT_EQ(
      error_of([&] { project.update_asset_manifest(outside); }).display(),
      fmt::format("Storage error: asset 'asset_1' does not live under project root '{}'", project.root().string()));
  EXPECT_EQ(project.asset_by_id(r.id).manifest.asset_schema_version, "0.2.0");
}

// The second insert throws inside insert_asset, so the helper does not get as far as setting the
// creation second. The message names the constraint as SQLite reports it.
TEST_F(CollectionsTest, DuplicateAssetIdFailsOnThePrimaryKey) {
  auto c = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  insert(c, 100, "asset_1");
  auto e = error_of([&] { insert(c, 100, "asset_1"); });
  EXPECT_EQ(e.display(), "Storage error: project catalog error: UNIQUE constraint failed: assets.id");
}

// ---------------------------------------------------------------- owners

TEST_F(CollectionsTest, OwnerDefaultsToTheWellboreAndWritesNothing) {
  // Nothing has been bound, so the answer is made from the collection's wellbore: its id wb_2 and
  // its name Alpha ST1. The two counts of 0 show that asking for the owner stores neither an owner
  // nor a link.
  auto c = project.resolve_or_create_collection(WellboreId("wb_2"), AssetKind::Log, "Main");
  auto b = project.collection_owner_binding(c.id);
  EXPECT_EQ(b, (AssetOwnerBinding{AssetOwnerScope::Wellbore, "wb_2", "Alpha ST1"}));
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_owners"), 0);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_collection_owners"), 0);
  // The default covers a collection without a link, not a collection that does not exist.
  EXPECT_EQ(error_of([&] { project.collection_owner_binding(AssetCollectionId("nope")); }).display(),
            "Storage error: project catalog error: Query returned no rows");
}

// The first two calls bind the same collection to two owners. The link table keeps one row, for
// the later owner, while both owner rows stay.
TEST_F(CollectionsTest, RebindingReplacesTheLinkAndKeepsOwnerRows) {
  auto c = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::SeismicTraceData, "Survey");
  auto d = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::SeismicTraceData, "Other");
  project.bind_collection_owner(c.id, {AssetOwnerScope::Wellbore, "wb_1", "Alpha"});
  project.bind_collection_owner(c.id, {AssetOwnerScope::Survey, "survey-1", "North Sea"});
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_collection_owners"), 1);
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_owners"), 2);
  EXPECT_EQ(project.collection_owner_binding(c.id).display_name, "North Sea");
  // Same owner, new display name: one owner row, seen through both collections.
  testing::exec_sql(project, "UPDATE asset_owners SET created_at_unix_seconds = 42 WHERE owner_id = 'survey-1'");
  // The display name belongs to the owner row, so binding d with a new name changes what c shows
  // as well. The count stays 2 because the scope and id are already known.
  project.bind_collection_owner(d.id, {AssetOwnerScope::Survey, "survey-1", "North Sea 3D"});
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_owners"), 2);
  EXPECT_EQ(project.collection_owner_binding(c.id).display_name, "North Sea 3D");
  EXPECT_EQ(project.collection_owner_binding(d.id).scope, AssetOwnerScope::Survey);
  // The creation second was set to 42 beforehand; finding it unchanged shows that the existing
  // owner row was updated, not replaced by a new one.
  EXPECT_EQ(
      testing::count_rows(project, "SELECT created_at_unix_seconds FROM asset_owners WHERE owner_id = 'survey-1'"), 42);
  // A link naming a missing owner counts as no owner.
  testing::exec_sql(project, "DELETE FROM asset_owners WHERE owner_id = 'survey-1'");
  EXPECT_EQ(project.collection_owner_binding(c.id).scope, AssetOwnerScope::Wellbore);
  // A stored scope that is not one of the three fails the read.
  testing::exec_sql(project, "INSERT INTO asset_owners VALUES ('Survey','s2','S',NULL,1);"
                             "UPDATE asset_collection_owners SET owner_scope = 'Survey', owner_id = 's2'");
  // The link points at a row that exists, so the wellbore default cannot hide the bad scope. The
  // capitalized Survey is not accepted as a stored text.
  EXPECT_EQ(error_of([&] { project.collection_owner_binding(c.id); }).display(),
            "Storage error: project catalog error: Conversion error from type Text at index: 0, Validation error: "
            "unsupported asset owner scope 'Survey'");
}

// The first call creates the well and the wellbore, the second finds both by the same document.
// The created flags are what tells the two apart, since the ids are equal.
TEST_F(CollectionsTest, BindingDocumentResolvesTheSameWellTwice) {
  project_contracts::AssetBindingInput binding{"Gamma", "Gamma ST2", std::string("UWI-7"), std::nullopt, {"Op"}};
  auto first = project.resolve_asset_owner_for_binding(binding);
  EXPECT_TRUE(first.created_well);
  EXPECT_TRUE(first.created_wellbore);
  // This way of resolving an owner leaves the binding empty, unlike the archive's, which fills it
  // in.
  EXPECT_EQ(first.binding, std::nullopt);
  EXPECT_EQ(first.identifiers, (WellIdentifierSet{"Gamma", std::string("UWI-7"), std::nullopt, {"Op"}}));
  EXPECT_EQ(first.wellbore.name, "Gamma ST2");
  auto second = project.resolve_asset_owner_for_binding(binding);
  EXPECT_FALSE(second.created_well);
  EXPECT_FALSE(second.created_wellbore);
  EXPECT_EQ(second.well.id, first.well.id);
  EXPECT_EQ(second.wellbore.id, first.wellbore.id);
  // The resolution passes on the ids and the two flags of the second call, so both flags are
  // false. Its JSON form is checked for key order as well.
  auto r = second.import_resolution();
  EXPECT_EQ(r, (ImportResolution{AssetStatus::Bound, first.well.id, first.wellbore.id, false, false}));
  EXPECT_EQ(quarvel_platform::json::to_compact(r),
            fmt::format(R"({{"status":"Bound","well_id":"{}","wellbore_id":"{}","created_well":false,)"
                        R"("created_wellbore":false}})",
                        first.well.id.text, first.wellbore.id.text));
}

// Follows the archive container through three calls: created, found again, and found with its
// metadata missing. The ids stay the same over the first two.
TEST_F(CollectionsTest, ProjectArchiveIsCreatedOnceWithItsMetadata) {
  auto first = project.resolve_project_archive_asset_owner();
  EXPECT_TRUE(first.created_well);
  EXPECT_TRUE(first.created_wellbore);
  EXPECT_EQ(first.well.name, "Quarvel Project Archive");
  EXPECT_EQ(first.wellbore.name, "Quarvel Project Archive");
  ASSERT_TRUE(first.well.metadata);
  EXPECT_EQ(first.well.metadata->notes,
            (std::vector<std::string>{"System-owned archive container for preserved non-well source bundles."}));
  ASSERT_TRUE(first.wellbore.metadata);
  EXPECT_EQ(first.wellbore.metadata->purpose, std::optional<std::string>("archive"));
  EXPECT_EQ(first.wellbore.metadata->notes, first.well.metadata->notes);
  EXPECT_EQ(first.binding, (AssetOwnerBinding{AssetOwnerScope::Project, "project-archive", "Project Archive"}));
  EXPECT_EQ(first.identifiers, first.well.identifiers);
  // The binding is not written by the resolution.
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_owners"), 0);

  auto second = project.resolve_project_archive_asset_owner();
  EXPECT_FALSE(second.created_well);
  EXPECT_FALSE(second.created_wellbore);
  EXPECT_EQ(second.well.id, first.well.id);
  EXPECT_EQ(second.wellbore.id, first.wellbore.id);

  // Metadata lost by an interrupted first call is written again.
  testing::exec_sql(project, "UPDATE wells SET metadata_json = NULL; UPDATE wellbores SET metadata_json = NULL");
  // Both rows still exist, only their metadata is NULL, so this call finds them and fills in the
  // metadata again.
  auto third = project.resolve_or_create_project_archive_wellbore();
  ASSERT_TRUE(third.well.metadata);
  ASSERT_TRUE(third.wellbore.metadata);
  EXPECT_EQ(third.wellbore.metadata->purpose, std::optional<std::string>("archive"));
}

// The well was stored with other letter case and outer blanks, yet the archive lookup takes it for
// its own. As its metadata is not NULL, it is kept: the field name stays and no archive notes are
// added.
TEST_F(CollectionsTest, AWellNamedLikeTheArchiveKeepsItsOwnMetadata) {
  testing::exec_sql(project,
                    "INSERT INTO wells VALUES ('well_arch', '  quarvel PROJECT archive ', 'quarvel project archive', "
                    "NULL, NULL, '{\"primary_name\":null,\"uwi\":null,\"api\":null,\"operator_aliases\":[]}', "
                    "'{\"field_name\":\"Kept\"}', 1)");
  auto archive = project.resolve_or_create_project_archive_wellbore();
  EXPECT_FALSE(archive.created_well);
  EXPECT_EQ(archive.well.id, WellId("well_arch"));
  ASSERT_TRUE(archive.well.metadata);
  EXPECT_EQ(archive.well.metadata->field_name, std::optional<std::string>("Kept"));
  EXPECT_TRUE(archive.well.metadata->notes.empty());
  // The well inserted above has no wellbore, so one is created under it although the well itself
  // was found.
  EXPECT_TRUE(archive.created_wellbore);
}

}  // namespace
}  // namespace quarvel_project::project
