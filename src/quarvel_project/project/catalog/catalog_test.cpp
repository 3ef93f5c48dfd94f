/*
 * Tests the life of a project folder through its public operations: creating it, creating it
 * again, opening it, reading and writing its manifest, and summing up its catalog. Each test works
 * in a scratch folder, often puts a damaged or unusual file in place by hand, and then checks the
 * exact file text, error text or counts. Much of the error wording, down to line and column, is
 * therefore part of what is tested, and a change to the JSON codec or the catalog messages shows
 * up here.
 */
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/file_failure_test_support.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/base/schema.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
using testing::scratch_dir;
namespace json = quarvel_platform::json;
using testing::error_of;

TEST(ProjectCreate, MakesParentsAssetsManifestAndCatalogButNoHiddenFolder) {
  auto dir = scratch_dir();
  fs::path root = dir / "a/b/project";
  auto project = QuarvelProject::create(root);
  EXPECT_EQ(project.root(), root);
  EXPECT_EQ(project.catalog_path(), root / "catalog.sqlite");
  EXPECT_TRUE(fs::is_directory(root / "assets"));
  EXPECT_TRUE(fs::is_regular_file(root / "catalog.sqlite"));
  EXPECT_FALSE(fs::exists(root / ".quarvel"));
  std::string text = testing::read_text(root / "quarvel-project.json");
  // The match must cover the whole text, so this pins key order, two-space indentation and the
  // absence of a final newline. Just the creation time is left open, as the captured group.
  std::regex shape(
      "\\{\n  \"schema_version\": \"0\\.6\\.0\",\n  \"created_at_unix_seconds\": (\\d+),\n  \"operator_lock\": \\{\n"
      "    \"schema_version\": 1,\n    \"packages\": \\[\\]\n  \\}\n\\}");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, shape)) << text;
  std::uint64_t created = std::stoull(m[1]);
  EXPECT_LE(created, now_unix_seconds());
  // Written as a sum because the values are unsigned: `now - created` would wrap to a huge number
  // if the stored time were ahead of the clock. With created at 1000 and now at 1003, both 1000 <=
  // 1003 and 1060 >= 1003 hold.
  EXPECT_GE(created + 60, now_unix_seconds());
}

TEST(ProjectCreate, SecondCreateKeepsRowsAssetsAndTheReadableManifest) {
  auto dir = scratch_dir();
  fs::path root = dir / "p";
  {
    // The inner scope closes the first project, and with it the catalog connection, before the
    // files are changed and the folder is created again.
    auto project = QuarvelProject::create(root);
    testing::insert_well(project, "well_1", "Alpha");
  }
  // A recorded operator package and an old creation time survive.
  const std::string manifest =
      "{\n  \"schema_version\": \"0.6.0\",\n  \"created_at_unix_seconds\": 12,\n  \"operator_lock\": {\n"
      "    \"schema_version\": 1,\n    \"packages\": [\n      {\n        \"package_name\": \"x\",\n"
      "        \"package_version\": \"1\",\n        \"provider\": \"p\",\n        \"runtime\": \"python\",\n"
      "        \"source_kind\": \"path\",\n        \"source_reference\": \"x.json\"\n      }\n    ]\n  }\n}";
  testing::write_text(root / "quarvel-project.json", manifest);
  testing::write_text(root / "assets/logs/kept.txt", "kept");
  // `assets/logs` now holds an entry, which next to a catalog without tables would be refused. The
  // first create has already set up the tables, so this call goes through.
  auto project = QuarvelProject::create(root);
  EXPECT_EQ(testing::read_text(root / "quarvel-project.json"), manifest);
  EXPECT_EQ(testing::read_text(root / "assets/logs/kept.txt"), "kept");
  EXPECT_EQ(project.summary().well_count, 1u);
  auto m = project.project_manifest();
  // The 12 from the hand-written manifest could not come from the clock, so it shows that the old
  // manifest was kept and not rebuilt.
  EXPECT_EQ(m.created_at_unix_seconds, 12u);
  ASSERT_EQ(m.operator_lock.packages.size(), 1u);
}

TEST(ProjectCreate, AnUnreadableManifestIsWrittenAfresh) {
  auto dir = scratch_dir();
  fs::path root = dir / "p";
  // The text stops being JSON at its second character, so reading it throws, and create takes that
  // as leave to write a default manifest.
  testing::write_text(root / "quarvel-project.json", "{not json");
  auto project = QuarvelProject::create(root);
  EXPECT_EQ(project.project_manifest().schema_version, "0.6.0");
}

TEST(ProjectCreate, AFileInThePlaceOfTheFolderIsAnIoError) {
  auto dir = scratch_dir();
  testing::write_text(dir / "occupied", "x");
  // A folder cannot be made below a regular file, so create fails while making the assets folder,
  // before it gets to a manifest or a catalog.
  auto e = error_of([&] { QuarvelProject::create(dir / "occupied"); });
  EXPECT_EQ(e.kind(), LasErrorKind::Io);
}

TEST(ProjectOpen, FailuresInTheirOrder) {
  auto dir = scratch_dir();
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    LasErrorKind kind;
    std::string message;  // empty: only the kind is checked
  };
  // The cases follow the order of the checks in open: the manifest exists, can be read, is UTF-8,
  // and parses. A folder under the manifest's name passes the first check and fails the second.
  // The missing creation time is reported at column 26, the closing brace, since only the end of
  // the object proves that the key is not there.
  std::vector<Case> cases = {
      {"missing folder", [](const fs::path&) {}, LasErrorKind::Validation, ""},
      {"manifest is a folder", [](const fs::path& r) { fs::create_directories(r / "quarvel-project.json"); },
       LasErrorKind::Io, "Is a directory (os error 21)"},
      {"not utf-8", [](const fs::path& r) { testing::write_text(r / "quarvel-project.json", "{\"a\":\"\xff\"}"); },
       LasErrorKind::Io, "stream did not contain valid UTF-8"},
      {"no creation time",
       [](const fs::path& r) { testing::write_text(r / "quarvel-project.json", R"({"schema_version":"0.6.0"})"); },
       LasErrorKind::Serialization, "missing field `created_at_unix_seconds` at line 1 column 26"},
      {"repeated key",
       [](const fs::path& r) {
         // The error points at the end of the second key: the first pair with its comma takes 22
         // characters and the quoted key 16 more, giving column 38. The repeat is refused before
         // its value is read.
         testing::write_text(r / "quarvel-project.json",
                             R"({"schema_version":"1","schema_version":"2","created_at_unix_seconds":1})");
       },
       LasErrorKind::Serialization, "duplicate field `schema_version` at line 1 column 38"},
      {"lock without version",
       [](const fs::path& r) {
         // The case before this one shows no error for a missing lock, and the forms in the next
         // test open without it, but a lock that is present must have its version. Column 68 is
         // the closing brace of the inner empty object.
         testing::write_text(r / "quarvel-project.json",
                             R"({"schema_version":"1","created_at_unix_seconds":1,"operator_lock":{}})");
       },
       LasErrorKind::Serialization, "missing field `schema_version` at line 1 column 68"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path root = dir / c.name;
    if (std::string(c.name) != "missing folder") fs::create_directories(root);
    c.prepare(root);
    auto e = error_of([&] { QuarvelProject::open(root); });
    EXPECT_EQ(e.kind(), c.kind) << e.display();
    // The missing folder is the one case with an empty message, because its text contains the
    // scratch path; the full text is checked just below instead.
    if (!c.message.empty()) {
      EXPECT_EQ(e.message(), c.message);
    }
    if (c.kind == LasErrorKind::Validation) {
      EXPECT_EQ(e.display(), fmt::format("Validation error: project manifest not found at '{}'",
                                         (root / "quarvel-project.json").string()));
    }
    // A failed open writes no catalog when the manifest is the problem.
    EXPECT_FALSE(fs::exists(root / "catalog.sqlite"));
  }
}

TEST(ProjectOpen, ManifestFormsThatOpen) {
  auto dir = scratch_dir();
  // These show what open tolerates: a schema version it does not know, unknown keys with nested
  // content, keys in another order, and a record written as an array whose values are taken by
  // position. The third value, the operator lock, may be left out.
  const char* documents[] = {
      R"({"schema_version":"9.9.9-anything","created_at_unix_seconds":5})",
      R"({"created_at_unix_seconds":5,"schema_version":"x","extra":{"deep":[1,2,{"a":null}]}})",
      R"(["0.6.0", 5])",
      R"(["0.6.0", 5, {"schema_version": 3}])",
  };
  int i = 0;
  for (const char* doc : documents) {
    SCOPED_TRACE(doc);
    fs::path root = dir / fmt::format("p{}", i++);
    testing::write_text(root / "quarvel-project.json", doc);
    auto project = QuarvelProject::open(root);
    EXPECT_EQ(project.project_manifest().created_at_unix_seconds, 5u);
    EXPECT_TRUE(fs::exists(root / "catalog.sqlite"));
    // The second document has a key the manifest type does not hold, so writing it back would lose
    // that key. Comparing the raw text proves that open leaves the file alone.
    EXPECT_EQ(testing::read_text(root / "quarvel-project.json"), doc) << "open never rewrites the manifest";
  }
  // The creation time has no default, so an array with one value is too short, although one with
  // two is accepted. The error is placed at column 9, the closing bracket.
  auto e = error_of([&] {
    testing::write_text(dir / "short/quarvel-project.json", R"(["0.6.0"])");
    QuarvelProject::open(dir / "short");
  });
  EXPECT_EQ(e.display(),
            "Serialization error: invalid length 1, expected struct QuarvelProjectManifest with 3 elements at line 1 "
            "column 9");
}

TEST(ProjectManifest, WriteDropsUnknownKeysAndKeepsValues) {
  auto dir = scratch_dir();
  testing::write_text(dir / "quarvel-project.json",
                      R"({"schema_version":"0.6.0","created_at_unix_seconds":7,"unknown":true})");
  // Uses the free functions without a project, so no catalog or assets folder appears and the
  // folder listing at the end can expect a single file. The unknown key is lost because the struct
  // has no place for it, and the missing lock comes back with its default values.
  auto m = read_project_manifest(dir.path());
  write_project_manifest(dir.path(), m);
  EXPECT_EQ(testing::read_text(dir / "quarvel-project.json"),
            "{\n  \"schema_version\": \"0.6.0\",\n  \"created_at_unix_seconds\": 7,\n  \"operator_lock\": {\n"
            "    \"schema_version\": 1,\n    \"packages\": []\n  }\n}");
  // No temporary sibling is left behind.
  EXPECT_EQ(testing::list_tree(dir.path()), (std::vector<std::string>{"quarvel-project.json"}));
}

TEST(ProjectOpen, CatalogThatIsNotADatabaseFailsAtTheSchema) {
  auto dir = scratch_dir();
  testing::write_text(dir / "quarvel-project.json", R"({"schema_version":"0.6.0","created_at_unix_seconds":1})");
  // SQLite looks at the content of a file when the first statement runs, not when it is opened.
  // The connection therefore opens, and the error has the general catalog wording instead of the
  // "failed to open" prefix of the next test.
  testing::write_text(dir / "catalog.sqlite", std::string(2048, 'z'));
  auto e = error_of([&] { QuarvelProject::open(dir.path()); });
  EXPECT_EQ(e.display(), "Storage error: project catalog error: file is not a database");
}

TEST(ProjectOpen, CatalogThatCannotBeOpened) {
  auto dir = scratch_dir();
  testing::write_text(dir / "quarvel-project.json", R"({"schema_version":"0.6.0","created_at_unix_seconds":1})");
  // A folder cannot be opened as a database, so this fails in the connection itself. Only the
  // start of the message is compared, as the rest comes from SQLite.
  fs::create_directories(dir / "catalog.sqlite");
  auto e = error_of([&] { QuarvelProject::open(dir.path()); });
  EXPECT_EQ(e.kind(), LasErrorKind::Storage);
  EXPECT_EQ(e.message().rfind("failed to open project catalog: ", 0), 0u) << e.message();
}

// A catalog that lost its tables beside asset packages is refused by both
// open and create, and left as it was; without packages it is a new project.
TEST(ProjectOpen, EmptyCatalogBesideAssetPackagesIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& catalog)> make_catalog;  // null: no catalog file
    bool packages;
    bool refused;
  };
  const auto zero_length = [](const fs::path& catalog) { testing::write_text(catalog, ""); };
  // Setting the user version makes SQLite write a real database file that still has no table. This
  // separates "has no tables" from "has zero length", and both must be refused beside packages.
  const auto no_tables = [](const fs::path& catalog) {
    auto c = sqlite::Connection::open(catalog);
    c.execute_batch("PRAGMA user_version = 3");
  };
  const std::vector<Case> cases = {
      {"zero length, packages", zero_length, true, true},
      {"no tables, packages", no_tables, true, true},
      {"zero length, no packages", zero_length, false, false},
      {"no catalog, packages", nullptr, true, false},
  };
  for (const auto& c : cases) {
    // Open and create both run for each case, eight runs in all, each in a fresh folder so that
    // one run's catalog cannot affect the next.
    for (bool create : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (create ? ", create" : ", open"));
      auto dir = scratch_dir();
      fs::path root = dir / "p";
      fs::path catalog = root / "catalog.sqlite";
      fs::create_directories(root / "assets" / "logs");
      testing::write_text(root / "quarvel-project.json", R"({"schema_version":"0.6.0","created_at_unix_seconds":1})");
      // The check looks for an entry inside a kind folder, here `logs`. Without this file `logs`
      // exists but is empty, which does not count as holding packages.
      if (c.packages) testing::write_text(root / "assets" / "logs" / "asset_1.laspkg" / "metadata.json", "{}");
      // A null function means that no catalog file is made. Even with packages present this is
      // accepted, since the refusal is for a catalog that existed beforehand and holds no table.
      if (c.make_catalog) c.make_catalog(catalog);
      const std::string before = c.make_catalog ? testing::read_text(catalog) : "";
      auto open = [&] { return create ? QuarvelProject::create(root) : QuarvelProject::open(root); };
      if (!c.refused) {
        auto project = open();
        // The package on disk has no row in the catalog, so it does not add to the count.
        EXPECT_EQ(project.summary().asset_count, 0u);
        continue;
      }
      auto e = error_of([&] { open(); });
      EXPECT_EQ(e.display(), "Validation error: project catalog '" + catalog.string() + "' is empty while '" +
                                 (root / "assets").string() + "' holds asset packages");
      // The same bytes and the same folder listing show that the refusal comes before any write.
      // For create this depends on looking at the catalog before the folders and manifest are
      // made.
      EXPECT_EQ(testing::read_text(catalog), before);
      EXPECT_EQ(testing::list_tree(root),
                (std::vector<std::string>{"assets/", "assets/logs/", "assets/logs/asset_1.laspkg/",
                                          "assets/logs/asset_1.laspkg/metadata.json", "catalog.sqlite",
                                          "quarvel-project.json"}));
    }
  }
}

TEST(ProjectSummary, RelativeRootKeepsItsFormAndCountsStartAtZero) {
  auto dir = scratch_dir();
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  // The working directory belongs to the whole process, so it is put back before the comparisons
  // below; a mismatch there cannot leave later tests in the scratch folder.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::string text;
  {
    auto project = QuarvelProject::create("p/q");
    text = json::to_pretty(project.summary());
  }
  auto reopened = json::to_pretty(QuarvelProject::open("p/q").summary());
  ASSERT_EQ(::chdir(old_cwd), 0);
  // The paths are joined to the root as it was given. Had the root been made absolute, the scratch
  // path would appear here.
  const std::string expected =
      "{\n  \"root\": \"p/q\",\n  \"catalog_path\": \"p/q/catalog.sqlite\",\n"
      "  \"manifest_path\": \"p/q/quarvel-project.json\",\n  \"well_count\": 0,\n  \"wellbore_count\": 0,\n"
      "  \"asset_collection_count\": 0,\n  \"asset_count\": 0\n}";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(reopened, expected);
}

TEST(ProjectSummary, CountsTheWalkOfWellsWellboresCollectionsAndAssets) {
  auto dir = scratch_dir();
  auto project = QuarvelProject::create(dir / "p");
  testing::insert_well(project, "well_1", "Alpha");
  testing::insert_well(project, "well_2", "Beta");
  testing::insert_wellbore(project, "wb_1", "well_1", "Alpha");
  testing::insert_wellbore(project, "wb_2", "well_1", "Alpha ST1");
  // A wellbore whose well row is missing is outside the walk.
  testing::insert_wellbore(project, "wb_orphan", "well_missing", "Lost");
  auto c = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  // A collection on the orphan wellbore, so the catalog holds two collections while the summary
  // must report one.
  project.resolve_or_create_collection(WellboreId("wb_orphan"), AssetKind::Log, "Main");
  // Both rounds publish into the same collection, so the second version supersedes the first. The
  // earlier row stays in the catalog, which is why the asset count is 2 and not 1.
  for (int i = 0; i < 2; ++i) {
    auto v = testing::stage_version(project, c, WellId("well_1"), std::to_string(i));
    publish_new_asset_version(project, v.record, v.rel, v.staged, default_asset_diff_summary(AssetKind::Log));
  }
  auto s = project.summary();
  EXPECT_EQ(s.well_count, 2u);
  EXPECT_EQ(s.wellbore_count, 2u);
  EXPECT_EQ(s.asset_collection_count, 1u);
  EXPECT_EQ(s.asset_count, 2u) << "the superseded version is counted";

  // Rows outside the walk are not even read; a broken row inside it fails the summary.
  auto orphan = testing::stage_version(project, c, WellId("well_missing"), "orphan");
  // Changed before the insert, so the row hangs on the orphan wellbore although it was staged for
  // the collection of `wb_1`. Inserting it directly adds the row without publishing a version.
  orphan.record.wellbore_id = WellboreId("wb_orphan");
  project.insert_asset(orphan.record, orphan.rel);
  testing::exec_sql(project, "UPDATE assets SET manifest_json = '{' WHERE wellbore_id = 'wb_orphan'");
  EXPECT_EQ(project.summary().asset_count, 2u);
  // The same damage on `wb_1` hits rows that the walk does decode. The summary then fails as a
  // whole and does not return a count that leaves them out.
  testing::exec_sql(project, "UPDATE assets SET manifest_json = '{' WHERE wellbore_id = 'wb_1'");
  EXPECT_EQ(error_of([&] { project.summary(); }).kind(), LasErrorKind::Storage);
}

}  // namespace
}  // namespace quarvel_project::project
