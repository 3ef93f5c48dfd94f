/*
 * Checks the horizon import preview, from the suggested draft to the parsed report, against a
 * small survey store that is written anew for each fixture test. The first test calls the draft
 * builder directly; the others call preview_horizon_source_import with either paths or a finished
 * draft, then read the per-file results and the overall can_commit. Problems with a file's rows or
 * its fit to the grid come back as issues inside the report, while an unsupported unit, a missing
 * store or an unreadable file ends the call with an error.
 */
#include "quarvel_seismic_runtime/horizons/import_preview.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/horizons/horizon_test_support.hpp"

namespace quarvel_seismic_runtime::horizons {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::ScratchDir;
using testing::write_horizon_test_store;
using testing::write_text;

// Gives 15 rows, with x from 0 to 40 in tens, y from 0 to 40 in twenties, and z rising from z0 to
// z0 + 14 * dz. The points cover the fixture store's grid exactly, which the mapped and missing
// counts below depend on.
std::string full_grid(double z0, double dz) {
  std::string text;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 3; ++j) text += fmt::format("{} {} {}\n", i * 10, j * 20, z0 + dz * (i * 3 + j));
  return text;
}

TEST(HorizonSuggestedDraft, Rules) {
  // The path made of blanks is dropped rather than kept as an empty entry, and the surviving
  // values are trimmed.
  auto d = build_suggested_horizon_source_import_draft({"  a.xyz ", "   ", "b.xyz"}, TimeDepthDomain::Depth,
                                                       std::string(" ft "), std::string(" EPSG:4326 "), std::nullopt,
                                                       false);
  EXPECT_EQ(d.selected_source_paths, (std::vector<std::string>{"a.xyz", "b.xyz"}));
  EXPECT_EQ(d.vertical_unit, std::optional<std::string>("ft"));
  ASSERT_TRUE(d.source_coordinate_reference);
  EXPECT_EQ(d.source_coordinate_reference->id, std::optional<std::string>("EPSG:4326"));
  EXPECT_EQ(d.source_coordinate_reference->name, std::nullopt);

  // Assuming the survey's coordinates wins over a declared reference: an id and a name are both
  // given here, yet the draft carries neither. A blank unit counts as absent.
  auto assumed = build_suggested_horizon_source_import_draft({"a.xyz"}, TimeDepthDomain::Time, std::string("  "),
                                                             std::string("EPSG:4326"), std::string("WGS 84"), true);
  EXPECT_EQ(assumed.source_coordinate_reference, std::nullopt);
  EXPECT_EQ(assumed.vertical_unit, std::nullopt);
  // The exact text pins the key names, their order, and that absent values are written as null
  // instead of being left out.
  EXPECT_EQ(quarvel_platform::json::to_pretty(assumed),
            "{\n  \"selectedSourcePaths\": [\n    \"a.xyz\"\n  ],\n  \"verticalDomain\": \"time\",\n"
            "  \"verticalUnit\": null,\n  \"sourceCoordinateReference\": null,\n  \"assumeSameAsSurvey\": true\n}");
  // A blank id with a blank name makes no reference, whereas a name alone, as in the next case, is
  // enough for one.
  auto blank = build_suggested_horizon_source_import_draft({}, TimeDepthDomain::Time, std::nullopt, std::string(" "),
                                                           std::string(""), false);
  EXPECT_EQ(blank.source_coordinate_reference, std::nullopt);
  auto name_only = build_suggested_horizon_source_import_draft({}, TimeDepthDomain::Time, std::nullopt, std::nullopt,
                                                               std::string(" Local "), false);
  ASSERT_TRUE(name_only.source_coordinate_reference);
  EXPECT_EQ(name_only.source_coordinate_reference->name, std::optional<std::string>("Local"));
  // The draft reads back from its own form.
  EXPECT_EQ(quarvel_platform::json::from_str<HorizonSourceImportCanonicalDraft>(quarvel_platform::json::to_pretty(d)),
            d);
}

// The initializer of store reads dir, so dir must stay declared before it.
class HorizonPreviewTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  fs::path store = dir / "survey.qmvol";
  void SetUp() override { write_horizon_test_store(store); }
};

TEST_F(HorizonPreviewTest, DefaultDraftAgainstAnEpsgStore) {
  // The extra line has a single column, so it is counted as invalid beside the 15 good rows and
  // does not block the file.
  auto top = write_text(dir / "Top Sand.dat", full_grid(100, 1) + "bad\n");
  // A comment is skipped without being counted as invalid, so this file ends with no rows and no
  // rejected ones either. Its name is all stem, because a leading dot does not start an extension.
  auto dot = write_text(dir / ".xyz", "# nothing\n");
  auto r = preview_horizon_source_import(store, {top.native(), dot.native()}, std::nullopt);
  EXPECT_TRUE(r.suggested_draft.assume_same_as_survey);
  EXPECT_EQ(r.suggested_draft.vertical_domain, TimeDepthDomain::Time);
  const auto& p = r.parsed;
  ASSERT_EQ(p.files.size(), 2u);
  EXPECT_EQ(p.files[0].name, "Top Sand");
  EXPECT_EQ(p.files[0].parsed_point_count, 15u);
  EXPECT_EQ(p.files[0].invalid_row_count, 1u);
  EXPECT_EQ(p.files[0].estimated_mapped_point_count, 15u);
  EXPECT_EQ(p.files[0].estimated_missing_cell_count, 0u);
  EXPECT_TRUE(p.files[0].can_commit);
  EXPECT_EQ(p.files[0].issues.size(), 1u);  // the parse issue only
  EXPECT_EQ(p.files[1].name, ".xyz");
  EXPECT_FALSE(p.files[1].can_commit);
  EXPECT_EQ(p.files[1].issues, std::vector<std::string>{"no valid horizon xyz rows were parsed from " + dot.native()});
  // With no rows there is nothing to map, so the estimate is absent rather than zero.
  EXPECT_EQ(p.files[1].estimated_mapped_point_count, std::nullopt);
  // One file that cannot be committed blocks the whole import, although the first file is fine.
  EXPECT_FALSE(p.can_commit);
  EXPECT_FALSE(p.transformed);
  EXPECT_EQ(p.source_coordinate_reference->id, std::optional<std::string>("EPSG:32631"));
  EXPECT_EQ(p.notes.size(), 2u);
  EXPECT_TRUE(p.issues.empty());
  // Nothing written.
  EXPECT_FALSE(fs::exists(store / "horizons"));

  // With no files there is none to block the commit, so can_commit stays true; the store without a
  // grid further down gives false for the same empty list.
  auto empty = preview_horizon_source_import(store, {}, std::nullopt);
  EXPECT_TRUE(empty.parsed.files.empty());
  EXPECT_TRUE(empty.parsed.can_commit);
}

TEST_F(HorizonPreviewTest, FeetRescaleTheExtremesInDoubles) {
  // The last z is 1000 + 14 * (1000 / 14) = 2000, so the extremes in feet are 1000 and 2000.
  auto f = write_text(dir / "depth.xyz", full_grid(1000, 1000.0 / 14));
  HorizonSourceImportCanonicalDraft draft;
  draft.selected_source_paths = {f.native()};
  draft.vertical_domain = TimeDepthDomain::Depth;
  draft.vertical_unit = "ft";
  draft.assume_same_as_survey = true;
  // The path list is empty, so the file can come only from the draft's own selected paths.
  auto r = preview_horizon_source_import(store, {}, draft);
  const auto& file = r.parsed.files.at(0);
  // The scale 0.3048f widens to 0.30480000376701355, and 1000 times that is the value expected
  // here. A product rounded to float would not keep these digits.
  EXPECT_EQ(file.z_min, 304.80000376701355);
  EXPECT_EQ(file.z_max, 609.6000075340271);
  EXPECT_EQ(r.parsed.notes.back(), "horizon vertical values were normalized from ft to canonical m");
  EXPECT_EQ(r.suggested_draft, draft);

  // A bad unit belongs to the whole request, so it throws instead of becoming an issue of one
  // file.
  draft.vertical_unit = "furlong";
  EXPECT_EQ(error_of([&] { preview_horizon_source_import(store, {}, draft); }),
            "unsupported depth horizon unit 'furlong'; expected m or ft");
}

TEST_F(HorizonPreviewTest, DryRunFailuresAreIssues) {
  std::string text = full_grid(1, 1);
  // These rows parse well, but y = 1000 lies far beyond the grid's last y of 40. The failure
  // therefore comes from matching the grid, not from parsing.
  for (int i = 0; i < 5; ++i) text += fmt::format("{} 1000 1\n", i);  // 15 of 20 on the grid
  auto f = write_text(dir / "partial.xyz", text);
  auto r = preview_horizon_source_import(store, {f.native()}, std::nullopt);
  const auto& file = r.parsed.files.at(0);
  EXPECT_FALSE(file.can_commit);
  EXPECT_EQ(file.issues, std::vector<std::string>{"only 15 of 20 horizon xyz rows in preview://horizon matched the "
                                                  "survey grid"});
  EXPECT_FALSE(r.parsed.can_commit);

  // A declared CRS that cannot be reprojected blocks every file.
  HorizonSourceImportCanonicalDraft draft;
  draft.selected_source_paths = {f.native()};
  draft.source_coordinate_reference = CoordinateReferenceDescriptor{"ESRI:1", std::nullopt, std::nullopt, std::nullopt};
  auto blocked = preview_horizon_source_import(store, {}, draft);
  // The flag tells that the declared reference differs from the survey's, even though no
  // reprojection can be done.
  EXPECT_TRUE(blocked.parsed.transformed);
  EXPECT_EQ(blocked.parsed.issues.size(), 1u);
  EXPECT_EQ(blocked.parsed.files[0].issues.back(),
            "resolve the source CRS or explicitly assume the horizon coordinates already match the survey before "
            "importing");
}

TEST_F(HorizonPreviewTest, StoreWithoutGridTransform) {
  auto flat = dir / "flat.qmvol";
  write_horizon_test_store(flat, {.grid = std::nullopt, .crs_id = std::nullopt});
  auto a = write_text(dir / "a.xyz", full_grid(1, 1));
  auto b = write_text(dir / "b.xyz", "1 2 3\n");
  auto r = preview_horizon_source_import(flat, {a.native(), b.native()}, std::nullopt);
  EXPECT_FALSE(r.parsed.can_commit);
  EXPECT_EQ(r.parsed.issues,
            std::vector<std::string>{"active survey grid transform is unresolved; horizon XYZ files can be parsed, but "
                                     "grid alignment and import remain blocked"});
  // Parsing needs no grid, so counts and extremes are still filled in; the two estimates depend on
  // the grid and stay absent.
  for (const auto& file : r.parsed.files) {
    EXPECT_GT(file.parsed_point_count, 0u);
    EXPECT_TRUE(file.x_min.has_value());
    EXPECT_EQ(file.estimated_mapped_point_count, std::nullopt);
    EXPECT_EQ(file.estimated_missing_cell_count, std::nullopt);
    EXPECT_FALSE(file.can_commit);
    EXPECT_EQ(file.issues.back(),
              "assign or recover the survey grid transform before importing parsed horizon coordinates");
  }
  // The local frame is assumed: the references resolve, only the grid blocks.
  EXPECT_EQ(r.parsed.source_coordinate_reference->name,
            std::optional<std::string>("Survey local engineering coordinates"));
  auto empty = preview_horizon_source_import(flat, {}, std::nullopt);
  EXPECT_FALSE(empty.parsed.can_commit);
}

TEST_F(HorizonPreviewTest, FailuresOfTheWholePreview) {
  auto a = write_text(dir / "a.xyz", full_grid(1, 1));
  EXPECT_EQ(error_of([&] { preview_horizon_source_import(dir / "none", {a.native()}, std::nullopt); }),
            "store manifest missing at " + (dir / "none" / "manifest.json").native());
  // The first file is readable, yet no partial report is returned: one missing file fails the
  // call.
  EXPECT_EQ(error_of([&] {
              preview_horizon_source_import(store, {a.native(), (dir / "gone.xyz").native()}, std::nullopt);
            }),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quarvel_seismic_runtime::horizons
