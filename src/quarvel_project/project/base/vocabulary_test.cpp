/*
 * Pins down the texts that stored catalogs, folders and JSON depend on, and the behaviour of the
 * identifier, clock and name helpers. Expected values are written out by hand and compared in both
 * directions, so a changed spelling or a shifted table entry fails here. Refusals are checked by
 * their full message or its beginning. The identifier tests share the process-wide counter with
 * everything else in the same run, so they compare counters relatively or leave them out.
 */
#include "quarvel_project/project/base/vocabulary.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/base/records.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
namespace json = quarvel_platform::json;

struct KindRow {
  AssetKind kind;
  const char* json_name;
  const char* catalog;
  const char* folder;
};

// Spelled out again rather than taken from the production table, so that an accidental edit there
// cannot change the expectation too. A new kind needs a row here, in declaration order.
const KindRow kKinds[] = {
    {AssetKind::Log, "Log", "log", "logs"},
    {AssetKind::Trajectory, "Trajectory", "trajectory", "trajectory"},
    {AssetKind::TopSet, "TopSet", "top_set", "tops"},
    {AssetKind::WellMarkerSet, "WellMarkerSet", "well_marker_set", "well-markers"},
    {AssetKind::WellMarkerHorizonResidualSet, "WellMarkerHorizonResidualSet", "well_marker_horizon_residual_set",
     "well-marker-horizon-residuals"},
    {AssetKind::PressureObservation, "PressureObservation", "pressure_observation", "pressure"},
    {AssetKind::DrillingObservation, "DrillingObservation", "drilling_observation", "drilling"},
    {AssetKind::CheckshotVspObservationSet, "CheckshotVspObservationSet", "checkshot_vsp_observation_set",
     "checkshot-vsp-observations"},
    {AssetKind::ManualTimeDepthPickSet, "ManualTimeDepthPickSet", "manual_time_depth_pick_set",
     "manual-time-depth-picks"},
    {AssetKind::WellTieObservationSet, "WellTieObservationSet", "well_tie_observation_set", "well-tie-observations"},
    {AssetKind::WellTimeDepthAuthoredModel, "WellTimeDepthAuthoredModel", "well_time_depth_authored_model",
     "well-time-depth-authored-models"},
    {AssetKind::WellTimeDepthModel, "WellTimeDepthModel", "well_time_depth_model", "well-time-depth-models"},
    {AssetKind::RawSourceBundle, "RawSourceBundle", "raw_source_bundle", "raw-source-bundles"},
    {AssetKind::SeismicTraceData, "SeismicTraceData", "seismic_trace_data", "seismic-trace-data"},
};

TEST(AssetKindForms, EveryKindHasItsThreeFixedForms) {
  // Must stop the test on failure, since the loop uses the same index for both arrays.
  ASSERT_EQ(std::size(kKinds), kAllAssetKinds.size());
  std::set<std::string_view> catalogs, folders;
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    const auto& row = kKinds[i];
    SCOPED_TRACE(row.catalog);
    // Ties the order of kAllAssetKinds to the rows; the checks below then show that the text
    // tables follow the enum.
    EXPECT_EQ(kAllAssetKinds[i], row.kind);
    EXPECT_EQ(json::to_compact(row.kind), fmt::format("\"{}\"", row.json_name));
    EXPECT_EQ(json::from_str<AssetKind>(fmt::format("\"{}\"", row.json_name)), row.kind);
    EXPECT_EQ(as_str(row.kind), row.catalog);
    EXPECT_EQ(from_str<AssetKind>(row.catalog), row.kind);
    EXPECT_EQ(asset_dir_name(row.kind), row.folder);
    catalogs.insert(as_str(row.kind));
    folders.insert(asset_dir_name(row.kind));
  }
  // A text used by two kinds would collapse in the set and give fewer than 14. Two kinds sharing a
  // folder would pass the row checks if both rows said so, but not this one.
  EXPECT_EQ(catalogs.size(), 14u);
  EXPECT_EQ(folders.size(), 14u);
}

TEST(AssetStatusAndScope, CatalogTextsAndJsonNames) {
  struct Row {
    AssetStatus status;
    const char* json_name;
    const char* catalog;
  };
  const Row rows[] = {
      {AssetStatus::Imported, "Imported", "imported"}, {AssetStatus::Validated, "Validated", "validated"},
      {AssetStatus::Bound, "Bound", "bound"},          {AssetStatus::NeedsReview, "NeedsReview", "needs_review"},
      {AssetStatus::Rejected, "Rejected", "rejected"}, {AssetStatus::Superseded, "Superseded", "superseded"}};
  for (const auto& r : rows) {
    EXPECT_EQ(json::to_compact(r.status), fmt::format("\"{}\"", r.json_name));
    EXPECT_EQ(as_str(r.status), r.catalog);
    EXPECT_EQ(from_str<AssetStatus>(r.catalog), r.status);
  }
  const std::pair<AssetOwnerScope, const char*> scopes[] = {{AssetOwnerScope::Wellbore, "wellbore"},
                                                            {AssetOwnerScope::Survey, "survey"},
                                                            {AssetOwnerScope::Project, "project"}};
  for (const auto& [scope, text] : scopes) {
    EXPECT_EQ(json::to_compact(scope), fmt::format("\"{}\"", text));
    EXPECT_EQ(as_str(scope), text);
    EXPECT_EQ(from_str<AssetOwnerScope>(text), scope);
  }
}

// Gives the displayed message of the refusal, after checking its kind. When nothing is thrown the
// result is "no error", so the caller's comparison fails with a readable text.
template <typename E>
std::string from_str_error(std::string_view text) {
  try {
    from_str<E>(text);
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), LasErrorKind::Validation);
    return e.display();
  }
  return "no error";
}

TEST(CatalogTexts, UnknownTextsAreRefusedQuotingTheTextExactly) {
  // "Log" is the JSON name of the kind, not its catalog text "log", so the catalog lookup refuses
  // it.
  EXPECT_EQ(from_str_error<AssetKind>("Log"), "Validation error: unknown asset kind 'Log' in project catalog");
  // The spaces stay in the message: the lookup neither trims its input nor accepts it by its
  // trimmed form.
  EXPECT_EQ(from_str_error<AssetKind>(" log "), "Validation error: unknown asset kind ' log ' in project catalog");
  EXPECT_EQ(from_str_error<AssetStatus>("Bound"), "Validation error: unknown asset status 'Bound' in project catalog");
  EXPECT_EQ(from_str_error<AssetOwnerScope>("Wellbore"), "Validation error: unsupported asset owner scope 'Wellbore'");
}

TEST(JsonNames, CatalogTextsAreNotJsonNames) {
  try {
    json::from_str<AssetKind>("\"log\"");
    FAIL();
  } catch (const json::Error& e) {
    // rfind with position 0 tests for a prefix, so the rest of the long list of kinds is left
    // open. The scope message below is short enough to compare whole.
    EXPECT_EQ(e.message().rfind("unknown variant `log`, expected one of `Log`, `Trajectory`", 0), 0u) << e.message();
  }
  try {
    json::from_str<AssetOwnerScope>("\"Wellbore\"");
    FAIL();
  } catch (const json::Error& e) {
    // Scopes are the exception among the enums here: their JSON names are lower case and equal the
    // catalog texts, so it is the capitalised form that is refused.
    EXPECT_EQ(e.message(), "unknown variant `Wellbore`, expected one of `wellbore`, `survey`, `project`");
  }
}

TEST(Identifiers, PlainJsonStrings) {
  AssetId id("asset_1_2");
  EXPECT_EQ(json::to_compact(id), "\"asset_1_2\"");
  EXPECT_EQ(json::from_str<AssetRevisionId>("\"r\""), AssetRevisionId("r"));
  // The struct has a member called text, but its JSON form is the bare string; an object with that
  // key is refused.
  EXPECT_THROW(json::from_str<WellboreId>("{\"text\":\"x\"}"), json::Error);
}

TEST(UniqueId, PrefixNanosAndIncreasingCounter) {
  // The prefix group admits no digit or underscore, so the two numbers can only fall into the
  // second and third groups.
  std::regex shape(R"(([a-z-]+)_(\d+)_(\d+))");
  std::smatch a, b;
  // Kept in named variables because the match results point into these strings and are read
  // further down.
  std::string first = unique_id("asset");
  std::string second = unique_id("well");
  ASSERT_TRUE(std::regex_match(first, a, shape)) << first;
  ASSERT_TRUE(std::regex_match(second, b, shape)) << second;
  EXPECT_EQ(a[1], "asset");
  EXPECT_EQ(b[1], "well");
  // Holds only while nothing else in the process makes an identifier between the two calls.
  EXPECT_EQ(std::stoull(b[3]), std::stoull(a[3]) + 1) << "one counter for every prefix";
  // Rules out leading zeros and also a bare "0", which is what a clock before the epoch would
  // give.
  EXPECT_NE(a[2].str().substr(0, 1), "0");
}

TEST(UniqueId, ClockBeforeTheEpochReadsZero) {
  auto before = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
  EXPECT_EQ(unix_seconds_of(before), 0u);
  EXPECT_EQ(unix_nanos_of(before), 0u);
  std::string id = unique_id_at("well", unix_nanos_of(before));
  // Only the beginning is compared, as the counter depends on how many identifiers were made
  // earlier in the run.
  EXPECT_EQ(id.rfind("well_0_", 0), 0u) << id;
  // 2^100 has 31 digits, far beyond 64 bits, so a conversion that narrowed the value on the way
  // would show.
  EXPECT_EQ(u128_to_string(static_cast<unsigned __int128>(1) << 100), "1267650600228229401496703205376");
}

TEST(NormalizedText, TrimsAndLowersAsciiOnly) {
  EXPECT_EQ(normalized_text("\t Well A-1\t"), "well a-1");
  // É and Ü keep their case while the ASCII letters around them are lowered, so names differing
  // only in the case of such letters do not match.
  EXPECT_EQ(normalized_text(" ÉCOLE Ünit "), "École Ünit");
  // The no-break space and the em space take several bytes in UTF-8; trimming has to remove them
  // whole.
  EXPECT_EQ(normalized_text("\u00a0MAIN\u2003"), "main");
  EXPECT_EQ(normalized_text("   "), "");
}

TEST(RequireAssetKind, NamesTheAssetAndBothCatalogTexts) {
  AssetRecord r;
  r.id = AssetId("asset_9");
  r.asset_kind = AssetKind::Trajectory;
  EXPECT_NO_THROW(require_asset_kind(r, AssetKind::Trajectory));
  try {
    require_asset_kind(r, AssetKind::TopSet);
    FAIL();
  } catch (const LasError& e) {
    // The actual kind comes first and the requested one second, both as catalog texts rather than
    // JSON names.
    EXPECT_EQ(e.display(), "Validation error: asset 'asset_9' is trajectory, not top_set");
  }
}

}  // namespace
}  // namespace quarvel_project::project
