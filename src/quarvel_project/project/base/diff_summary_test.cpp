/*
 * Pins the change texts, the JSON form and the reading errors of the asset diff summaries.
 * Summaries come from the default and directory builders or are filled by hand, then go through
 * the text functions or the JSON codec. Exact strings are compared, so phrase order, separators
 * and error positions are all part of what is held fixed.
 */
#include "quarvel_project/project/base/diff_summary.hpp"

#include <gtest/gtest.h>

namespace quarvel_project::project {
namespace {

namespace json = quarvel_platform::json;

TEST(DiffSummary, EmptySummaryOfEveryKindAndItsText) {
  // One row for each kind alternative of the variant. A new kind needs a row here as well as a
  // label and a variant alternative.
  const std::pair<AssetKind, const char*> texts[] = {
      {AssetKind::Log, "initial log asset revision"},
      {AssetKind::Trajectory, "initial trajectory asset revision"},
      {AssetKind::TopSet, "initial tops asset revision"},
      {AssetKind::WellMarkerSet, "initial well markers asset revision"},
      {AssetKind::WellMarkerHorizonResidualSet, "initial well marker horizon residuals asset revision"},
      {AssetKind::PressureObservation, "initial pressure observations asset revision"},
      {AssetKind::DrillingObservation, "initial drilling observations asset revision"},
      {AssetKind::CheckshotVspObservationSet, "initial checkshot/VSP observations asset revision"},
      {AssetKind::ManualTimeDepthPickSet, "initial manual time-depth picks asset revision"},
      {AssetKind::WellTieObservationSet, "initial well tie observations asset revision"},
      {AssetKind::WellTimeDepthAuthoredModel, "initial well time-depth authored model asset revision"},
      {AssetKind::WellTimeDepthModel, "initial well time-depth model asset revision"},
      {AssetKind::RawSourceBundle, "initial raw source bundle asset revision"},
      {AssetKind::SeismicTraceData, "initial seismic trace data asset revision"},
  };
  for (const auto& [kind, text] : texts) {
    auto s = default_asset_diff_summary(kind);
    // The builders cast the kind to an index, so this fails if the enum and the variant fall out
    // of step.
    EXPECT_EQ(s.index(), static_cast<std::size_t>(kind));
    EXPECT_EQ(summarize_asset_diff(kind, s), text);
  }
  // External tagging wraps the payload in an object whose single key is the variant name. That
  // name is what separates kinds with the same payload type.
  EXPECT_EQ(json::to_compact(default_asset_diff_summary(AssetKind::TopSet)),
            R"({"TopSet":{"rows_added":0,"rows_removed":0,"rows_updated":0,"extent_changed":false}})");
  EXPECT_EQ(json::to_compact(default_asset_diff_summary(AssetKind::RawSourceBundle)),
            R"({"RawSourceBundle":{"entry_count_changed":false,"changed_path_count":0}})");
  EXPECT_EQ(json::to_compact(default_asset_diff_summary(AssetKind::Log)),
            R"({"Log":{"metadata_changed":false,"row_count_changed":false,"curve_count_changed":false,)"
            R"("curves_added":[],"curves_removed":[],"modified_curves":[]}})");
}

TEST(DiffSummary, PhrasesInTheirOrder) {
  // The zero for removed rows yields no phrase at all, so the text goes straight from added to
  // updated.
  StructuredAssetDiffSummary rows{3, 0, 2, true};
  EXPECT_EQ(summarize_structured_asset_diff("tops", rows), "added 3 rows; updated 2 rows; extent changed");
  LogAssetDiffSummary log;
  // The fields are set in a different order from the expected phrases, which shows that the order
  // comes from the formatter.
  log.metadata_changed = true;
  log.curves_added = {"GR", "RHOB"};
  // Four values changed between rows 1 and 9 of DT, but the text counts curves, hence "updated 1"
  // below.
  log.modified_curves = {{"DT", 4, 1, 9}};
  log.row_count_changed = true;
  EXPECT_EQ(summarize_log_asset_diff(log),
            "metadata updated; added curves GR, RHOB; updated 1 curve value ranges; row count changed");
  // Clears the earlier fields, which would otherwise add their phrases to the next text.
  log = {};
  log.curves_removed = {"X"};
  log.curve_count_changed = true;
  EXPECT_EQ(summarize_log_asset_diff(log), "removed curves X; curve count changed");
  auto horizon = directory_diff_summary(AssetKind::SeismicTraceData, {true, 1});
  EXPECT_EQ(summarize_asset_diff(AssetKind::SeismicTraceData, horizon), "entry count changed; updated 1 paths");
  // The label appears only in the text for an empty summary, so "x" is absent from the result.
  EXPECT_EQ(summarize_directory_asset_diff("x", {false, 5}), "updated 5 paths");
}

TEST(DiffSummary, MetadataOnlyAndMismatchedVariant) {
  // With no field names the kind supplies the wording, in its as_str form top_set and not the
  // label "tops". Once fields are named, the kind plays no part.
  AssetDiffSummary none(std::in_place_index<kMetadataOnlyIndex>);
  EXPECT_EQ(summarize_asset_diff(AssetKind::TopSet, none), "updated top_set metadata");
  AssetDiffSummary named(std::in_place_index<kMetadataOnlyIndex>, MetadataOnlyDiffSummary{{"name", "unit"}});
  EXPECT_EQ(summarize_asset_diff(AssetKind::TopSet, named), "updated metadata fields name, unit");
  EXPECT_EQ(json::to_compact(named), R"({"MetadataOnly":{"changed_fields":["name","unit"]}})");
  // The text follows the summary's variant, not the kind.
  EXPECT_EQ(summarize_asset_diff(AssetKind::Log, default_asset_diff_summary(AssetKind::TopSet)),
            "initial tops asset revision");
}

TEST(DiffSummary, Reading) {
  // The two row fields are optional on reading, yet are written back as explicit nulls, so the
  // output is longer than the input.
  auto c = json::from_str<CurveValueChangeSummary>(R"({"curve_name":"GR","changed_value_count":2})");
  EXPECT_EQ(c.first_changed_row, std::nullopt);
  EXPECT_EQ(json::to_compact(c), R"({"curve_name":"GR","changed_value_count":2,"first_changed_row":null,)"
                                 R"("last_changed_row":null})");
  // A record may also be given as an array, with values in the order its fields are declared: 1
  // added, 2 removed, 3 updated, extent unchanged.
  auto positional = json::from_str<AssetDiffSummary>(R"({"WellMarkerSet":[1,2,3,false]})");
  EXPECT_EQ(positional.index(), 3u);
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(std::get<3>(positional), (StructuredAssetDiffSummary{1, 2, 3, false}));
  struct Bad {
    const char* text;
    const char* message;
  };
  // Columns count from 1 and mark where the reader noticed the problem. A missing field shows at
  // the closing brace of the record (60), an unknown variant at the end of its name (7), a
  // duplicate at the end of the second key (69), and a short array at its closing bracket (36).
  const Bad bad[] = {
      {R"({"TopSet":{"rows_added":0,"rows_removed":0,"rows_updated":0}})",
       "missing field `extent_changed` at line 1 column 60"},
      {R"({"Tops":{}})", "unknown variant `Tops`, expected one of `Log`, `Trajectory`, `TopSet`, `WellMarkerSet`, "
                         "`WellMarkerHorizonResidualSet`, `PressureObservation`, `DrillingObservation`, "
                         "`CheckshotVspObservationSet`, `ManualTimeDepthPickSet`, `WellTieObservationSet`, "
                         "`WellTimeDepthAuthoredModel`, `WellTimeDepthModel`, `RawSourceBundle`, `SeismicTraceData`, "
                         "`MetadataOnly` at line 1 column 7"},
      {R"({"SeismicTraceData":{"entry_count_changed":true,"entry_count_changed":true,"changed_path_count":1}})",
       "duplicate field `entry_count_changed` at line 1 column 69"},
      {R"({"CheckshotVspObservationSet":[true]})",
       "invalid length 1, expected struct DirectoryAssetDiffSummary with 2 elements at line 1 column 36"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      json::from_str<AssetDiffSummary>(b.text);
      FAIL();
    } catch (const json::Error& e) {
      // The whole message is compared, position included, so editing an input text can shift the
      // expected column.
      EXPECT_EQ(std::string(e.what()), b.message);
    }
  }
}

}  // namespace
}  // namespace quarvel_project::project
