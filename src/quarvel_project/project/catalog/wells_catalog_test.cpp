/*
 * Tests how a project catalog stores and finds wells and wellbores, what its listings and
 * summaries return, and how the definitive asset pointers drive the marker table. The fixture
 * gives each of its tests a new project in a temporary folder, and tests change it mainly through
 * the project's own calls. Helpers open a second connection to the catalog to check stored columns
 * or to plant rows those calls would not write. Failures are compared as complete error texts, so
 * a changed wording in the project breaks these tests too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/catalog_test_support.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/wells/asset_rows.hpp"
#include "quarvel_project/project/packages/well_markers.hpp"

namespace quarvel_project::project {
namespace {
namespace wells_catalog_test {

namespace fs = std::filesystem;
namespace assets = project_assets;
namespace text = quarvel_platform::text;
using quarvel_core::LasError;
using quarvel_core::LasErrorKind;

class WellCatalog : public ::testing::Test {
 protected:
  // The project is built here and not in a constructor, so `p()` may be used only from the end of
  // SetUp until TearDown resets the optional.
  void SetUp() override {
    scratch_ = quarvel_platform::fs::TempDir::create("quarvel-wells-");
    project_.emplace(QuarvelProject::create(scratch_ / "project"));
  }
  // The folder goes with the fixture, after the project.
  void TearDown() override { project_.reset(); }

  QuarvelProject& p() { return *project_; }

  // Goes through the resolve call, so identifiers that match a stored well return that well
  // instead of adding one. The `created` flag is dropped; tests that care about it call the
  // project directly.
  WellRecord well(std::optional<std::string> name, std::optional<std::string> uwi = {},
                  std::optional<std::string> api = {}) {
    return p().resolve_or_create_well(WellIdentifierSet{name, uwi, api, {}}).record;
  }

  // Reads the first column of the row selected by `id`. SQL NULL comes back as nullopt, which lets
  // tests tell a NULL column from an empty text.
  std::optional<std::string> text_of(const std::string& sql, const std::string& id) {
    auto db = testing::open_catalog(p());
    auto stmt = db.prepare(sql.c_str());
    stmt.bind(1, id);
    EXPECT_TRUE(stmt.step());
    return stmt.column_optional_text(0);
  }

  // With two parameters the new value is `a` and the row id is `b`; with one parameter `a` is the
  // id.
  void exec(const std::string& sql, const std::string& a, const std::string& b = "") {
    auto db = testing::open_catalog(p());
    auto stmt = db.prepare(sql.c_str());
    stmt.bind(1, a);
    // Binding a parameter the statement does not have is an error in SQLite, so `b` is bound only
    // when the SQL mentions ?2.
    if (sql.find("?2") != std::string::npos) stmt.bind(2, b);
    stmt.execute();
  }

  // An asset row of `kind` in a collection of the wellbore; its package
  // folder is written by `write` when given.
  AssetId add_asset(const WellboreRecord& wellbore, AssetKind kind, const std::string& collection_name,
                    void (*write)(const fs::path&) = nullptr) {
    // The collection is resolved by name, so a second call with the same wellbore, kind and name
    // adds another asset to the same collection. The summary test counts on this.
    auto collection = p().resolve_or_create_collection(wellbore.id, kind, collection_name);
    AssetRecord r;
    r.id = AssetId(unique_id("asset"));
    r.logical_asset_id = collection.logical_asset_id;
    r.collection_id = collection.id;
    r.well_id = wellbore.well_id;
    r.wellbore_id = wellbore.id;
    r.asset_kind = kind;
    r.manifest.asset_kind = kind;
    fs::path rel = fs::path("assets") / std::string(asset_dir_name(kind)) / (r.id.text + ".quarvel-asset");
    // The package is written before its row is inserted. Without `write` the row points at a
    // folder that does not exist, which is enough for tests that only count rows or expect the
    // opening to fail.
    if (write) write(p().root() / rel);
    p().insert_asset(r, rel);
    return r.id;
  }

  // Turns each marker row into one line of text, in sequence order, so that a whole table can be
  // compared in a single check. It includes the marker id and the source asset, so a table rebuilt
  // from another asset compares as different.
  std::vector<std::string> marker_table(const WellboreId& wellbore) {
    auto db = testing::open_catalog(p());
    auto stmt = db.prepare("SELECT id, source_asset_id, sequence_number, name FROM well_markers WHERE wellbore_id = ?1 "
                           "ORDER BY sequence_number");
    stmt.bind(1, wellbore.as_str());
    std::vector<std::string> out;
    while (stmt.step())
      out.push_back(stmt.column_text(0) + " " + stmt.column_text(1) + " " + std::to_string(stmt.column_int64(2)) + " " +
                    stmt.column_text(3));
    return out;
  }

  // Declared before the project because members are destroyed in reverse order: the folder must
  // outlive whatever the project still holds open in it.
  quarvel_platform::fs::TempDir scratch_;
  std::optional<QuarvelProject> project_;
};

// Returns the displayed error, or the fixed text "no error", so that tables of cases can hold
// success and failure in one string. Only LasError is caught; another exception type leaves the
// function and fails the test.
template <typename F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const LasError& e) {
    return e.display();
  }
  return "no error";
}

// ---------------------------------------------------------------- matching

TEST_F(WellCatalog, MatchingOrderIsUwiThenApiThenName) {
  // Alpha, Beta and Gamma are stored in this order, before the row planted below. That row's name
  // is "GAMMA " and not "Gamma", so the name found tells which of the two rows was picked. Its
  // identifiers JSON holds only nulls, so it can be reached only through the lookup columns.
  well("Alpha", " U-1 ", "A-1");
  well("Beta", "U-2", "A-2");
  well("Gamma");
  // A later row sharing a name and an API number: the first row of a step decides.
  testing::open_catalog(p()).execute_batch(
      "INSERT INTO wells (id, primary_name, normalized_name, uwi, api, identifiers_json, created_at_unix_seconds) "
      "VALUES ('well_late', 'GAMMA ', 'gamma', NULL, 'A-2', "
      "'{\"primary_name\":null,\"uwi\":null,\"api\":null,\"operator_aliases\":[]}', 1)");
  // `match` is the stored name of the expected well; nullopt means that no well may be found.
  struct Case {
    const char* what;
    WellIdentifierSet set;
    std::optional<std::string> match;
  };
  const std::nullopt_t none = std::nullopt;
  // Take name Gamma, UWI U-9 and API A-2. No row has the UWI, so the API step runs; it fits both
  // Beta and the planted row, and Beta was stored first. The name is not consulted, though Gamma
  // exists. An empty or blank identifier skips its step instead of matching rows without one.
  std::vector<Case> cases = {
      {"stored UWI is trimmed", {none, "U-1", none, {}}, "Alpha"},
      {"given UWI is trimmed", {none, "  U-1\t", none, {}}, "Alpha"},
      {"UWI letter case is not folded", {none, "u-1", none, {}}, none},
      {"UWI decides over API and name", {"Gamma", "U-1", "A-2", {}}, "Alpha"},
      {"unknown UWI falls through to API", {"Gamma", "U-9", "A-2", {}}, "Beta"},
      {"API decides over name", {"Alpha", none, "A-2", {}}, "Beta"},
      {"API with blanks", {none, none, " A-1 ", {}}, "Alpha"},
      {"empty UWI and blank API are skipped", {" GAMMA ", "", "   ", {}}, "Gamma"},
      {"name after normalisation", {"alpha", none, none, {}}, "Alpha"},
      {"UWI wins although the name names another well", {"Beta", "U-1", none, {}}, "Alpha"},
      {"UWI on a later row wins over a name on an earlier row", {"Alpha", "U-2", none, {}}, "Beta"},
      {"the earlier of two rows with the API", {none, none, "A-2", {}}, "Beta"},
      {"the earlier of two rows with the name", {"gamma", none, none, {}}, "Gamma"},
      {"name found although its UWI differs from the stored one", {"Beta", "U-7", none, {}}, "Beta"},
      {"nothing matches", {"Delta", "U-9", "A-9", {}}, none},
      {"empty set", {none, none, none, {}}, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This call only looks up, so the cases do not influence one another and may stand in any
    // order.
    auto found = p().find_matching_well(c.set);
    EXPECT_EQ(found ? std::optional<std::string>(found->name) : std::nullopt, c.match);
  }
  // Three wells made through the project plus the planted row; a higher count would mean that a
  // lookup had created a well.
  EXPECT_EQ(p().list_wells().size(), 4u);
}

// Checks the filter on plain values, without a project. It returns the trimmed identifier, or
// nullopt when the text must not be used for matching.
TEST(WellMatching, PlaceholderIdentifiersAreNoIdentifiers) {
  const std::nullopt_t none = std::nullopt;
  // `null_value` is the number the file declares as its NULL. It is compared as a number:
  // "-999.2500" equals -999.25 and is dropped, while "-999.2501" and the positive "999.25" are
  // kept. Texts of only zeros, dots and dashes are dropped whatever the NULL value, but a single
  // other digit, as in "00-000-00000-00-01", keeps the identifier.
  struct Case {
    std::optional<std::string> text;
    std::optional<double> null_value;
    std::optional<std::string> matched_by;
  } cases[] = {
      {none, -999.25, none},
      {"  ", none, none},
      {" -999.25 ", -999.25, none},
      {"-999.2500", -999.25, none},
      {"-999", -999.0, none},
      {"-999.25", none, "-999.25"},  // only a file's own NULL value stands in
      {"-999.25", -999.0, "-999.25"},
      {"999.25", -999.25, "999.25"},
      {"-999.2501", -999.25, "-999.2501"},
      {"0", none, none},
      {"00-000-00000-00-00", none, none},
      {"0.0", none, none},
      {"- -", none, none},
      {"-", none, none},
      {".", none, none},
      {"None", none, none},
      {"NULL", none, none},
      {"nan", none, none},
      {"N/A", none, none},
      {"na", none, none},
      {"Unknown", none, none},
      {"UNK", none, none},
      {" 0012345 ", -999.25, "0012345"},
      {"00-000-00000-00-01", none, "00-000-00000-00-01"},
      {"100/01-02-003-04W5/00", -999.25, "100/01-02-003-04W5/00"},
      {"NONE-1", none, "NONE-1"},
      {"UNKNOWN WELL", none, "UNKNOWN WELL"},
  };
  // The result stays text and is not reformatted: " 0012345 " loses its blanks but keeps the
  // leading zeros. The streamed text names the failing row.
  for (const auto& c : cases)
    EXPECT_EQ(matching_identifier(c.text, c.null_value), c.matched_by) << c.text.value_or("(none)");
}

// Wells that share nothing but a placeholder stay apart; the next key
// decides instead, and the placeholder is stored as given.
TEST_F(WellCatalog, PlaceholderIdentifiersMatchNoWell) {
  const std::nullopt_t none = std::nullopt;
  // `what` also becomes part of the well names. All cases share one project, so names must differ
  // between cases or a later case would find an earlier well by name.
  struct Case {
    std::string what;
    std::optional<std::string> uwi, api;
    std::optional<double> null_value;
  } cases[] = {
      {"UWI equal to the NULL value", "-999.25", none, -999.25},
      {"UWI equal to the NULL value, other spelling", "-999.2500", none, -999.25},
      {"API equal to the NULL value", none, "-999", -999.0},
      {"zero UWI", "0", none, none},
      {"UWI of zeros and dashes", "00-000-00000-00", none, none},
      {"UWI None", "None", none, none},
      {"API unknown", none, " unknown ", none},
      {"API N/A", none, "N/A", none},
      {"real UWIs beside a placeholder API", "U-{}", "None", none},
      {"placeholder UWI beside real API numbers", "UNK", "A-{}", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<WellId> ids;
    // Both wells of a case carry the same placeholder. If it counted as an identifier, the second
    // resolve would find the first well and report `created` as false.
    for (const char* name : {"First", "Second"}) {
      // "{}" in a real identifier stands for the well's name.
      auto real = [&](const std::optional<std::string>& t) -> std::optional<std::string> {
        if (!t) return none;
        // The pattern is known only at run time, so fmt needs the runtime wrapper. "U-{}" gives
        // "U-First" and "U-Second"; a text without braces comes back unchanged, which leaves the
        // placeholders equal for both wells.
        return fmt::format(fmt::runtime(*t), name);
      };
      WellIdentifierSet set{fmt::format("{} {}", name, c.what), real(c.uwi), real(c.api), {}};
      auto resolved = p().resolve_or_create_well(set, c.null_value);
      EXPECT_TRUE(resolved.created) << name;
      // The identifier set is kept exactly as given, blanks included, while the lookup columns
      // checked below hold the trimmed text: " unknown " is stored in the api column as "unknown".
      EXPECT_EQ(resolved.record.identifiers, set);
      ids.push_back(resolved.record.id);
      EXPECT_EQ(text_of("SELECT uwi FROM wells WHERE id = ?1", resolved.record.id.text),
                set.uwi ? std::optional<std::string>(std::string(text::trim(*set.uwi))) : none);
      EXPECT_EQ(text_of("SELECT api FROM wells WHERE id = ?1", resolved.record.id.text),
                set.api ? std::optional<std::string>(std::string(text::trim(*set.api))) : none);
    }
    EXPECT_NE(ids[0], ids[1]);
    // The same placeholder under the first well's name: found by name.
    WellIdentifierSet again{fmt::format("first {}", c.what), c.uwi ? std::optional<std::string>("0") : none,
                            c.api ? std::optional<std::string>("NA") : none, {}};
    // The lookup uses "0" or "NA" in place of the case's own identifier and "first" in lower case.
    // The zero UWI case leaves wells whose uwi column really is "0", so later cases also show that
    // a placeholder is not compared with equal stored text.
    auto found = p().find_matching_well(again, c.null_value);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, ids[0]);
  }
  // A placeholder UWI falls through to a real API number.
  auto by_api = p().find_matching_well(WellIdentifierSet{"Other", "UNK", "A-First", {}});
  // "A-First" was made from "A-{}" in the last case. The given name "Other" belongs to no well, so
  // only the API number can have led to this one.
  ASSERT_TRUE(by_api);
  EXPECT_EQ(by_api->name, "First placeholder UWI beside real API numbers");
  // A real UWI shared by two differently named files is one well, as before.
  auto a = p().resolve_or_create_well(WellIdentifierSet{"Alpha", "U-77", "None", {}}, -999.25);
  // The API numbers "None" and "-999.25" are both placeholders and the names differ, so U-77 alone
  // joins the two sets.
  auto b = p().resolve_or_create_well(WellIdentifierSet{"Beta", "U-77", "-999.25", {}}, -999.25);
  EXPECT_TRUE(a.created);
  EXPECT_FALSE(b.created);
  EXPECT_EQ(a.record.id, b.record.id);
}

TEST_F(WellCatalog, ResolvingAWellStoresItsLookupColumnsAndFindsItAgain) {
  // The blanks, the mixed case and the empty API are deliberate: each is treated differently in
  // the record, in the lookup columns and in the JSON.
  WellIdentifierSet set{" Mixed Case ", " U-1 ", "", {"Op"}};
  auto first = p().resolve_or_create_well(set);
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.record.name, " Mixed Case ");
  EXPECT_EQ(first.record.identifiers, set);
  // A result of 0 from `rfind` with start position 0 means the id begins with this prefix.
  EXPECT_EQ(first.record.id.text.rfind("well_", 0), 0u);
  const std::string id = first.record.id.text;
  EXPECT_EQ(text_of("SELECT uwi FROM wells WHERE id = ?1", id), "U-1");
  // The empty API becomes NULL in its lookup column, while the identifiers JSON below still says
  // "". The original spelling can therefore be read back only from the JSON.
  EXPECT_EQ(text_of("SELECT api FROM wells WHERE id = ?1", id), std::nullopt);
  EXPECT_EQ(text_of("SELECT normalized_name FROM wells WHERE id = ?1", id), "mixed case");
  EXPECT_EQ(text_of("SELECT identifiers_json FROM wells WHERE id = ?1", id),
            R"({"primary_name":" Mixed Case ","uwi":" U-1 ","api":"","operator_aliases":["Op"]})");
  EXPECT_EQ(text_of("SELECT metadata_json FROM wells WHERE id = ?1", id), std::nullopt);

  // "MIXED CASE  " normalises to "mixed case", the stored normalized_name. The record returned is
  // the stored one, with its first spelling, and not the spelling used in this call.
  auto again = p().resolve_or_create_well(WellIdentifierSet{"MIXED CASE  ", std::nullopt, std::nullopt, {}});
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.record, first.record);

  // Nameless sets without UWI or API always create an "Unknown Well".
  auto u1 = p().resolve_or_create_well(WellIdentifierSet{});
  auto u2 = p().resolve_or_create_well(WellIdentifierSet{});
  EXPECT_TRUE(u1.created);
  EXPECT_TRUE(u2.created);
  EXPECT_NE(u1.record.id, u2.record.id);
  EXPECT_EQ(u1.record.name, "Unknown Well");
  // Asking for the default name does match, unlike the sets without a name above. Two wells now
  // carry that name and the check accepts either.
  auto named = p().resolve_or_create_well(WellIdentifierSet{" unknown WELL", std::nullopt, std::nullopt, {}});
  EXPECT_FALSE(named.created);
  EXPECT_TRUE(named.record.id == u1.record.id || named.record.id == u2.record.id);
}

TEST_F(WellCatalog, WellboresDefaultToMainAndMatchByNormalisedName) {
  auto w = well("W");
  // A set without a name stands for the wellbore "main", so repeated imports that name no wellbore
  // meet in one row.
  auto main1 = p().resolve_or_create_wellbore(w.id, WellIdentifierSet{});
  EXPECT_TRUE(main1.created);
  EXPECT_EQ(main1.record.name, "main");
  EXPECT_EQ(main1.record.id.text.rfind("wellbore_", 0), 0u);
  EXPECT_EQ(main1.record.well_id, w.id);
  auto main2 = p().resolve_or_create_wellbore(w.id, WellIdentifierSet{});
  EXPECT_FALSE(main2.created);
  EXPECT_EQ(main2.record, main1.record);
  auto main3 = p().resolve_or_create_wellbore(w.id, WellIdentifierSet{" MAIN ", std::nullopt, std::nullopt, {}});
  EXPECT_FALSE(main3.created);
  EXPECT_EQ(main3.record.id, main1.record.id);
  // The same name under another well is another wellbore; the well id is not checked.
  auto other = p().resolve_or_create_wellbore(WellId("no-such-well"), WellIdentifierSet{});
  EXPECT_TRUE(other.created);

  // The second field is the wellbore name. It is present but empty, which is not the same as
  // absent: a new wellbore named "" is created instead of "main" being found, and the same binding
  // finds it again.
  AssetBindingInput binding{"W", "", "U", std::nullopt, {"Op"}};
  auto bound = p().resolve_or_create_wellbore_for_binding(w.id, binding);
  EXPECT_TRUE(bound.created);
  EXPECT_EQ(bound.record.name, "");
  EXPECT_EQ(bound.record.identifiers, (WellIdentifierSet{"", "U", std::nullopt, {"Op"}}));
  EXPECT_FALSE(p().resolve_or_create_wellbore_for_binding(w.id, binding).created);

  auto stored = p().wellbore_by_id(main1.record.id);
  EXPECT_EQ(stored, main1.record);
  // A new wellbore has no documents and no definitive assets; each of these stays unset until its
  // own call sets it.
  EXPECT_FALSE(stored.metadata || stored.geometry || stored.definitive_trajectory_asset_id ||
               stored.definitive_marker_set_asset_id || stored.definitive_top_set_asset_id ||
               stored.active_well_time_depth_model_asset_id);
}

// ---------------------------------------------------------------- listings

TEST_F(WellCatalog, ListingsAreOrderedByteWiseAndUnknownIdsBehaveAsStated) {
  well("beta");
  well("Alpha");
  well("Zulu");
  std::vector<std::string> names;
  for (const auto& w : p().list_wells()) names.push_back(w.name);
  // Byte order puts all capitals before small letters, so "Zulu" comes before "beta". A listing
  // that ignored case would give Alpha, beta, Zulu.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zulu", "beta"}));

  auto w = p().list_wells().front();
  for (const char* n : {"b", "B", "A"}) p().resolve_or_create_wellbore(w.id, WellIdentifierSet{n, {}, {}, {}});
  names.clear();
  for (const auto& b : p().list_wellbores(w.id)) names.push_back(b.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b"}));  // "B" found "b"

  // Listings for an unknown well are simply empty, while fetching one record by an unknown id
  // throws. Callers cannot use an empty listing to learn whether the well exists.
  EXPECT_TRUE(p().list_wellbores(WellId("missing")).empty());
  EXPECT_TRUE(p().wellbore_summaries(WellId("missing")).empty());
  EXPECT_EQ(error_of([&] { p().well_by_id(WellId("missing")); }),
            "Storage error: project catalog error: Query returned no rows");
  EXPECT_EQ(error_of([&] { p().wellbore_by_id(WellboreId("missing")); }),
            "Storage error: project catalog error: Query returned no rows");
}

TEST_F(WellCatalog, MetadataDocumentsAreReplacedWhole) {
  auto w = well("W");
  WellMetadata m;
  m.country = "NO";
  m.notes = {"a"};
  // The whole document is written at once: the stored JSON names each field, with null for those
  // left unset, so nothing of an earlier document is merged in.
  auto set = p().set_well_metadata(w.id, m);
  EXPECT_EQ(set.metadata, m);
  EXPECT_EQ(text_of("SELECT metadata_json FROM wells WHERE id = ?1", w.id.text),
            R"({"field_name":null,"block_name":null,"basin_name":null,"country":"NO","province_state":null,)"
            R"("location_text":null,"interest_type":null,"default_vertical_measurement_id":null,"notes":["a"]})");
  // Clearing stores SQL NULL and not the JSON text "null". The difference matters, because the
  // text "null" makes a wellbore row unreadable, as the next test shows.
  auto cleared = p().set_well_metadata(w.id, std::nullopt);
  EXPECT_EQ(cleared.metadata, std::nullopt);
  EXPECT_EQ(text_of("SELECT metadata_json FROM wells WHERE id = ?1", w.id.text), std::nullopt);

  auto b = p().resolve_or_create_wellbore(w.id, WellIdentifierSet{}).record;
  WellboreMetadata bm;
  // The largest unsigned 32-bit value; it would change on the way through the database if the
  // number passed through a signed 32-bit type.
  bm.sequence_number = 4294967295u;
  EXPECT_EQ(p().set_wellbore_metadata(b.id, bm).metadata, bm);
  EXPECT_EQ(error_of([&] { p().set_well_metadata(WellId("missing"), m); }),
            "Storage error: project catalog error: Query returned no rows");
}

TEST_F(WellCatalog, RowsWithDocumentsThatDoNotReadFailTheQuery) {
  auto w = well("W");
  auto b = p().resolve_or_create_wellbore(w.id, WellIdentifierSet{}).record;
  // The statement takes the document as ?1 and the wellbore id as ?2, the order in which `exec`
  // binds them.
  struct Case {
    const char* what;
    const char* sql;
    std::string value;
    std::string error;  // empty: the row reads
  };
  // The prefix says index 0 whichever column is at fault, so only the text after it tells the
  // documents apart.
  const std::string prefix = "Storage error: project catalog error: Conversion error from type Text at index: 0, ";
  // The column in a message is the number of characters read: {"primary_name":"main"} has 23,
  // "null" has 4 and the empty text 0. In the last case the metadata is broken as well, but the
  // identifiers are read first and their error is the one reported.
  std::vector<Case> cases = {
      {"empty metadata text", "UPDATE wellbores SET metadata_json = ?1 WHERE id = ?2", "",
       prefix + "EOF while parsing a value at line 1 column 0"},
      {"JSON null metadata", "UPDATE wellbores SET metadata_json = ?1 WHERE id = ?2", "null",
       prefix + "invalid type: null, expected struct WellboreMetadata at line 1 column 4"},
      {"unknown keys are dropped", "UPDATE wellbores SET metadata_json = ?1 WHERE id = ?2", R"({"status":"x","z":1})",
       ""},
      {"geometry read as a wellbore geometry", "UPDATE wellbores SET geometry_json = ?1 WHERE id = ?2",
       R"({"azimuth_reference":"grid_north","extra":[1]})", ""},
      {"JSON null geometry", "UPDATE wellbores SET geometry_json = ?1 WHERE id = ?2", "null",
       prefix + "invalid type: null, expected struct WellboreGeometry at line 1 column 4"},
      {"identifiers without aliases", "UPDATE wellbores SET identifiers_json = ?1 WHERE id = ?2",
       R"({"primary_name":"main"})", prefix + "missing field `operator_aliases` at line 1 column 23"},
      {"identifiers and metadata both bad: the earlier column reports",
       "UPDATE wellbores SET metadata_json = '[', identifiers_json = ?1 WHERE id = ?2", "{}",
       prefix + "missing field `operator_aliases` at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the row back into a readable state first, so a document broken by one case cannot cause
    // the error expected of the next.
    exec("UPDATE wellbores SET metadata_json = NULL, geometry_json = NULL, "
         "identifiers_json = '{\"operator_aliases\":[]}' WHERE id = ?1",
         b.id.text);
    exec(c.sql, c.value, b.id.text);
    std::string got = error_of([&] { p().wellbore_by_id(b.id); });
    EXPECT_EQ(got, c.error.empty() ? "no error" : c.error);
    // One unreadable row makes the whole listing throw; it is neither skipped nor returned in
    // part.
    if (!c.error.empty()) {
      EXPECT_EQ(error_of([&] { p().list_wellbores(w.id); }), c.error);
    }
  }
  exec("UPDATE wellbores SET metadata_json = NULL, identifiers_json = '{\"operator_aliases\":[]}', "
       "definitive_top_set_asset_id = '' WHERE id = ?1",
       b.id.text);
  // An empty text in a pointer column reads as an asset id that is set and empty. Only SQL NULL
  // reads as no pointer.
  EXPECT_EQ(p().wellbore_by_id(b.id).definitive_top_set_asset_id, AssetId(""));
  exec("UPDATE wellbores SET geometry_json = ?1 WHERE id = ?2", R"({"azimuth_reference":"grid_north"})", b.id.text);
  auto geometry = p().wellbore_by_id(b.id).geometry;
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->azimuth_reference, quarvel_seismic::contracts::models::WellAzimuthReferenceKind::GridNorth);

  exec("UPDATE wells SET identifiers_json = ?1 WHERE id = ?2", R"({"uwi":"U"})", w.id.text);
  EXPECT_EQ(error_of([&] { p().list_wells(); }), prefix + "missing field `operator_aliases` at line 1 column 11");
  EXPECT_EQ(error_of([&] { p().well_summaries(); }), prefix + "missing field `operator_aliases` at line 1 column 11");
}

TEST_F(WellCatalog, SummariesCountEveryVersionAndCollection) {
  auto w = well("W");
  auto b1 = p().resolve_or_create_wellbore(w.id, WellIdentifierSet{"b1", {}, {}, {}}).record;
  auto b2 = p().resolve_or_create_wellbore(w.id, WellIdentifierSet{"b2", {}, {}, {}}).record;
  // Both top sets go into the collection "Tops", and the first is then marked superseded. No
  // package folders are written, so the counts must come from the catalog rows alone.
  auto a1 = add_asset(b1, AssetKind::TopSet, "Tops");
  add_asset(b1, AssetKind::TopSet, "Tops");
  p().mark_asset_superseded(a1);
  add_asset(b2, AssetKind::Log, "Logs");
  add_asset(b2, AssetKind::Trajectory, "Survey");
  well("Empty");

  auto wells = p().well_summaries();
  ASSERT_EQ(wells.size(), 2u);
  // Wells are listed by name, so "Empty" comes before "W". A well without wellbores still gets a
  // summary, with zero counts.
  EXPECT_EQ(wells[0].well.name, "Empty");
  EXPECT_EQ(wells[0].wellbore_count, 0u);
  EXPECT_EQ(wells[0].asset_count, 0u);
  EXPECT_EQ(wells[1].wellbore_count, 2u);
  // Two versions of the top set, one log and one trajectory. Counting only current versions would
  // give 3.
  EXPECT_EQ(wells[1].asset_count, 4u);

  auto bores = p().wellbore_summaries(w.id);
  ASSERT_EQ(bores.size(), 2u);
  EXPECT_EQ(bores[0].wellbore.id, b1.id);
  EXPECT_EQ(bores[0].collection_count, 1u);
  EXPECT_EQ(bores[0].asset_count, 2u);
  EXPECT_EQ(bores[1].collection_count, 2u);
  EXPECT_EQ(bores[1].asset_count, 2u);
}

// ---------------------------------------------------------------- readers, markers and pointers

void write_three_tops(const fs::path& folder) {
  // The third row repeats the name and depth of the first. The pointer test expects three markers
  // from this package, so equal rows have to stay separate entries.
  assets::write_tops_package(folder,
                             {{"Top A", 1500.0, std::nullopt, "s", "KB", std::nullopt, std::nullopt},
                              {"Top B", 1600.0, 1650.0, std::nullopt, std::nullopt, "tvd", std::nullopt},
                              {"Top A", 1500.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}});
}

void write_other_tops(const fs::path& folder) {
  assets::write_tops_package(folder,
                             {{"Other", 10.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}});
}

// The first marker has most of its optional fields set and the second almost none, so the
// conversion meets both filled and missing values.
void write_two_markers(const fs::path& folder) {
  assets::write_well_markers_package(
      folder, {{"F1", "fault", 1200.0, std::nullopt, std::nullopt, std::nullopt, "md", std::nullopt, "n"},
               {"F2", std::nullopt, 1300.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt}});
}

// Three rows with depths far enough apart that a lower bound of 400 drops just the first one.
void write_trajectory(const fs::path& folder) {
  assets::write_trajectory_package(
      folder,
      {{0.0, 0.0, {}, {}, {}, {}, {}}, {500.0, 480.0, {}, {}, {}, {}, {}}, {1000.0, 950.0, {}, {}, {}, {}, {}}});
}

// A valid package without rows, to tell an empty result from a failed read.
void write_empty_tops(const fs::path& folder) { assets::write_tops_package(folder, {}); }

TEST_F(WellCatalog, ReadersCheckTheKindBeforeOpeningAnyFile) {
  auto w = well("W");
  auto b = p().resolve_or_create_wellbore(w.id, WellIdentifierSet{}).record;
  auto trajectory = add_asset(b, AssetKind::Trajectory, "Survey", write_trajectory);
  // The row exists but its folder does not. Asked for as tops it must report the wrong kind; asked
  // for as a trajectory it gets past that check and fails on the missing file. Together the two
  // errors prove the order of the steps.
  auto unwritten = add_asset(b, AssetKind::Trajectory, "Unwritten");
  EXPECT_EQ(error_of([&] { read_tops(p(), unwritten); }),
            "Validation error: asset '" + unwritten.text + "' is trajectory, not top_set");
  EXPECT_EQ(error_of([&] { read_pressure_observations(p(), trajectory); }),
            "Validation error: asset '" + trajectory.text + "' is trajectory, not pressure_observation");
  EXPECT_EQ(error_of([&] { read_tops(p(), AssetId("missing")); }),
            "Storage error: project catalog error: Query returned no rows");
  EXPECT_EQ(error_of([&] { read_trajectory_rows(p(), unwritten); }),
            "I/O error: No such file or directory (os error 2)");

  // The range has no upper end. Rows 500 and 1000 pass the bound of 400, and the first one
  // returned has a true vertical depth of 480.
  auto rows = read_trajectory_rows(p(), trajectory, assets::DepthRange{400.0, std::nullopt});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].true_vertical_depth, 480.0);
  // A superseded version reads like a current one.
  p().mark_asset_superseded(trajectory);
  EXPECT_EQ(read_trajectory_rows(p(), trajectory).size(), 3u);

  auto empty = add_asset(b, AssetKind::TopSet, "Empty", write_empty_tops);
  EXPECT_TRUE(read_tops(p(), empty).empty());
}

TEST_F(WellCatalog, DefinitivePointersRebuildTheMarkerTable) {
  auto w = well("W");
  auto b = p().resolve_or_create_wellbore(w.id, WellIdentifierSet{}).record;
  auto tops = add_asset(b, AssetKind::TopSet, "Tops", write_three_tops);
  auto other_tops = add_asset(b, AssetKind::TopSet, "Other", write_other_tops);
  auto markers = add_asset(b, AssetKind::WellMarkerSet, "Markers", write_two_markers);

  // The expected lines come from the same conversion the project offers, applied to rows read back
  // from the package. The test thus checks which asset fills the table, and not the id scheme
  // itself.
  auto expected_from_tops = [&](const AssetId& asset) {
    std::vector<std::string> out;
    for (const auto& m : canonical_markers_from_top_rows(b.id, asset, read_tops(p(), asset)))
      out.push_back(m.id.text + " " + asset.text + " " + std::to_string(*m.sequence_number) + " " + m.name);
    return out;
  };
  std::vector<std::string> expected_from_markers;
  for (const auto& m : canonical_markers_from_well_marker_rows(b.id, markers, read_well_marker_rows(p(), markers)))
    expected_from_markers.push_back(m.id.text + " " + markers.text + " " + std::to_string(*m.sequence_number) + " " +
                                    m.name);

  auto after = p().set_definitive_top_set_asset(b.id, tops);
  EXPECT_EQ(after.definitive_top_set_asset_id, tops);
  auto table = marker_table(b.id);
  // Fixes the row count on its own, because the comparison below would also pass if conversion and
  // table lost the same row.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table, expected_from_tops(tops));
  // Setting the same top set again yields the same ids.
  p().set_definitive_top_set_asset(b.id, tops);
  // The table is rebuilt on each call, so stable ids are what keeps references to markers valid
  // after the same asset is set again.
  EXPECT_EQ(marker_table(b.id), table);

  // The marker set decides once it is set; a later top set leaves the table.
  p().set_definitive_marker_set_asset(b.id, markers);
  EXPECT_EQ(marker_table(b.id), expected_from_markers);
  // The new pointer is stored although the table does not change. It takes effect later, when the
  // marker set is cleared and the table falls back to this newer top set and not to the first one.
  after = p().set_definitive_top_set_asset(b.id, other_tops);
  EXPECT_EQ(after.definitive_top_set_asset_id, other_tops);
  EXPECT_EQ(marker_table(b.id), expected_from_markers);

  // Clearing the marker set falls back to the top set, clearing both empties it.
  after = p().set_definitive_marker_set_asset(b.id, std::nullopt);
  EXPECT_EQ(after.definitive_marker_set_asset_id, std::nullopt);
  EXPECT_EQ(marker_table(b.id), expected_from_tops(other_tops));
  p().set_definitive_top_set_asset(b.id, std::nullopt);
  EXPECT_TRUE(marker_table(b.id).empty());
  // Covers the fallback once more with no top set left: clearing the marker set must empty the
  // table and not keep its last contents.
  p().set_definitive_marker_set_asset(b.id, markers);
  p().set_definitive_marker_set_asset(b.id, std::nullopt);
  EXPECT_TRUE(marker_table(b.id).empty());

  // The stored record is the whole marker as compact JSON.
  p().set_definitive_top_set_asset(b.id, tops);
  {
    // Closed before the next write: an open read here would hold the lock the project's write waits for.
    auto db = testing::open_catalog(p());
    // Sequence numbers start at 1 and follow the package's row order, so number 2 is "Top B".
    auto stmt = db.prepare("SELECT marker_json FROM well_markers WHERE wellbore_id = ?1 AND sequence_number = 2");
    stmt.bind(1, b.id.text);
    ASSERT_TRUE(stmt.step());
    std::string json = stmt.column_text(0);
    EXPECT_NE(json.find(R"("name":"Top B","sequence_number":2,"marker_kind":"top")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("path":"true_vertical_depth")"), std::string::npos) << json;
  }

  auto trajectory = add_asset(b, AssetKind::Trajectory, "Survey", write_trajectory);
  EXPECT_EQ(p().set_definitive_trajectory_asset(b.id, trajectory).definitive_trajectory_asset_id, trajectory);
  // The trajectory pointer has no part in the marker table, so the three markers from the top set
  // remain.
  EXPECT_EQ(marker_table(b.id).size(), 3u);
  EXPECT_EQ(p().set_definitive_trajectory_asset(b.id, std::nullopt).definitive_trajectory_asset_id, std::nullopt);
}

TEST_F(WellCatalog, PointerRefusalsWriteNothing) {
  auto w = well("W");
  auto b = p().resolve_or_create_wellbore(w.id, WellIdentifierSet{}).record;
  auto other = p().resolve_or_create_wellbore(w.id, WellIdentifierSet{"side", {}, {}, {}}).record;
  auto tops = add_asset(b, AssetKind::TopSet, "Tops", write_three_tops);
  // Same kind, collection name and content as the wellbore's own top set; only the owner differs,
  // so a refusal can rest on nothing else.
  auto foreign_tops = add_asset(other, AssetKind::TopSet, "Tops", write_three_tops);
  auto foreign_markers = add_asset(other, AssetKind::WellMarkerSet, "Markers", write_two_markers);
  auto foreign_trajectory = add_asset(other, AssetKind::Trajectory, "Survey", write_trajectory);
  // Starts from a pointer and a filled table, because a call that cleared or half rewrote them
  // before refusing would go unnoticed on an empty wellbore.
  p().set_definitive_top_set_asset(b.id, tops);
  auto before = marker_table(b.id);

  struct Case {
    const char* what;
    // The function type discards the wellbore record the calls return. The lambdas capture by
    // reference, so they must run while the locals above are alive, as the loop below does.
    std::function<void()> call;
    std::string error;
  };
  // The wrong kind case uses an asset of the wellbore itself, so ownership cannot be the reason
  // for refusal. The last case passes no asset: even clearing a pointer needs an existing
  // wellbore.
  std::vector<Case> cases = {
      {"top set of another wellbore", [&] { p().set_definitive_top_set_asset(b.id, foreign_tops); },
       "Validation error: top set asset '" + foreign_tops.text + "' does not belong to wellbore '" + b.id.text + "'"},
      {"marker set of another wellbore", [&] { p().set_definitive_marker_set_asset(b.id, foreign_markers); },
       "Validation error: well marker set asset '" + foreign_markers.text + "' does not belong to wellbore '" +
           b.id.text + "'"},
      {"trajectory of another wellbore", [&] { p().set_definitive_trajectory_asset(b.id, foreign_trajectory); },
       "Validation error: trajectory asset '" + foreign_trajectory.text + "' does not belong to wellbore '" +
           b.id.text + "'"},
      {"wrong kind", [&] { p().set_definitive_marker_set_asset(b.id, tops); },
       "Validation error: asset '" + tops.text + "' is top_set, not well_marker_set"},
      {"sync from a foreign top set", [&] { p().sync_well_markers_from_top_set_asset(b.id, foreign_tops); },
       "Validation error: top set asset '" + foreign_tops.text + "' does not belong to wellbore '" + b.id.text + "'"},
      {"unknown asset", [&] { p().set_definitive_top_set_asset(b.id, AssetId("missing")); },
       "Storage error: project catalog error: Query returned no rows"},
      {"unknown wellbore", [&] { p().set_definitive_trajectory_asset(WellboreId("missing"), std::nullopt); },
       "Storage error: project catalog error: Query returned no rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(c.call), c.error);
    // Read again from the catalog after each call, so the checks see what was stored and not a
    // record kept from before.
    auto now = p().wellbore_by_id(b.id);
    EXPECT_EQ(now.definitive_top_set_asset_id, tops);
    EXPECT_EQ(now.definitive_marker_set_asset_id, std::nullopt);
    EXPECT_EQ(now.definitive_trajectory_asset_id, std::nullopt);
    EXPECT_EQ(marker_table(b.id), before);
  }
}

}  // namespace wells_catalog_test
}  // namespace
}  // namespace quarvel_project::project
