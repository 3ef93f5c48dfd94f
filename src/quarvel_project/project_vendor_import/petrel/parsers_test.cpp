/*
 * Exercises the bundle readers by writing small files to a scratch directory, parsing them and
 * comparing the results or the exact error text. The inputs mix good rows with rows that must be
 * ignored, so a wrong count or key shows which filter has changed. The last test works on ids in
 * memory and covers the rule that a selection may name only one well.
 */
#include "quarvel_project/project_vendor_import/petrel/parsers.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"

namespace quarvel_project::project_vendor_import::petrel {
namespace {
namespace parsers_test {

using project::testing::scratch_dir;
using project::testing::write_text;

// Gives the text of the error thrown by the callable, category prefix included, so rewording a
// message in a reader breaks these tests.
constexpr auto failure = project::testing::error_text;

TEST(PetrelWellheader, SkipsFirstLineAndRowsWithoutNumbers) {
  auto dir = scratch_dir();
  // A0 is dropped because the first line is skipped, even with good numbers. "Well A 450 678"
  // splits so that x would be "A", and "short 1" has two fields. The last A1 row replaces 4500 and
  // 12.5 with 10 and 20, its carriage return counting as white space. "nan" reads as a number, so
  // B stays.
  write_text(dir / "h", "A0 1 2\nA1 4500 12.5\nWell A 450 678\nB nan 3\nshort 1\nA1 10 20\r\n");
  auto header = parse_petrel_wellheader(dir / "h");
  ASSERT_EQ(header.size(), 2u);
  EXPECT_FALSE(header.contains("A0"));
  EXPECT_EQ(header.at("A1").x, 10);
  EXPECT_EQ(header.at("A1").y, 20);
  EXPECT_TRUE(std::isnan(header.at("B").x));
  EXPECT_EQ(failure([&] { parse_petrel_wellheader(dir / "missing"); }),
            "I/O error: No such file or directory (os error 2)");
}

TEST(PetrelCoordinateReference, FirstFileInOrderWithANonEmptyLine) {
  auto dir = scratch_dir();
  // A marker followed only by blanks yields no reference, and the search goes on to the next file.
  write_text(dir / "a.txt", "!     COORDINATE REFERENCE SYSTEM:   \n");
  write_text(dir / "b.bin", "\xff!     COORDINATE REFERENCE SYSTEM: binary\n");
  // The marker line here is valid, but the bad byte after it still rules the file out. A match may
  // therefore be returned only once the rest of the file has been checked.
  write_text(dir / "c.txt", "!     COORDINATE REFERENCE SYSTEM: late invalid\n\xfe\n");
  // Blanks before the marker and around the reference text are trimmed, as is the carriage return.
  write_text(dir / "d.txt", "x\n   !     COORDINATE REFERENCE SYSTEM:   ED50 / UTM zone 31N  \r\n");
  write_text(dir / "e.txt", "!     COORDINATE REFERENCE SYSTEM: later\n");
  // A folder in the listing is passed over, whatever its extension.
  fs::create_directories(dir / "folder.txt");
  std::vector<fs::path> entries{dir / "a.txt",      dir / "b.bin", dir / "c.txt",
                                dir / "folder.txt", dir / "d.txt", dir / "e.txt"};
  auto found = infer_petrel_coordinate_reference(entries);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, "ED50 / UTM zone 31N");
  EXPECT_EQ(found->second, (dir / "d.txt").string());
  // The marker needs five spaces after the exclamation mark, so four do not match. The missing
  // path is passed over without an error.
  write_text(dir / "f.txt", "!    COORDINATE REFERENCE SYSTEM: four spaces\n");
  EXPECT_FALSE(infer_petrel_coordinate_reference({dir / "a.txt", dir / "f.txt", dir / "missing"}));
}

TEST(PetrelGroupedCounts, CountOnlyRowsWithNumbersWhereTheLayoutHasThem) {
  auto dir = scratch_dir();
  // The heading has four fields but "MD" is no number, "V S 1" has three fields and "V S x src"
  // has no number in field 2. That leaves the three W rows.
  write_text(dir / "tops", "Well Surface MD Source\nW S 12.5 Petrel tops\nW T 13 x\nW U 14 y\nV S 1\nV S x src\n");
  auto tops = parse_petrel_grouped_well_counts(dir / "tops", 4, 0, {2});
  EXPECT_EQ(tops, (std::map<std::string, std::uint64_t>{{"W", 3}}));
  // The name is field 2 alone, so "10 20 Well B" is counted under "Well". Repeated rows count
  // separately, which gives A1 two.
  write_text(dir / "cs", "TWT MD Well\n-1000 -1500 A1\n-1000 -1500 A1\n10 20 Well B\n1 2\n");
  auto cs = parse_petrel_grouped_well_counts(dir / "cs", 3, 2, {0, 1});
  EXPECT_EQ(cs, (std::map<std::string, std::uint64_t>{{"A1", 2}, {"Well", 1}}));
  // Every line with visible text counts, including "# header", so the result is one heading plus
  // two data rows.
  write_text(dir / "rows", "# header\n\n1 2 3\n  \t \n4 5 6\n");
  EXPECT_EQ(petrel_non_empty_row_count(dir / "rows"), 3u);
  // Bad UTF-8 is an error here, whereas the coordinate reference search just moves to the next
  // file.
  write_text(dir / "bad", "1 2 3\n\xff\n");
  EXPECT_EQ(failure([&] { petrel_non_empty_row_count(dir / "bad"); }), "I/O error: stream did not contain valid UTF-8");
}

TEST(PetrelTops, RowsOfOneWellWithSourceAndUnspecifiedReference) {
  auto dir = scratch_dir();
  write_text(dir / "t", "Well Surface MD Source\nW S 12.5 Petrel tops\nX S 1 other\nW T 13 y\n");
  auto rows = parse_petrel_tops_rows_for_well(dir / "t", "W");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "S");
  EXPECT_EQ(rows[0].top_depth, 12.5);
  // The source is all the text after the depth, not just the next field.
  EXPECT_EQ(rows[0].source, "Petrel tops");
  EXPECT_EQ(rows[0].source_depth_reference, "petrel_export_depth_reference_unspecified");
  EXPECT_EQ(rows[0].base_depth, std::nullopt);
  EXPECT_EQ(rows[0].depth_domain, std::nullopt);
  EXPECT_EQ(rows[1].name, "T");
  // The space in "Top Chalk" shifts the columns, so "Chalk" lands in the depth field. For the
  // wanted well this throws, while the grouped count would leave such a row out.
  write_text(dir / "space", "A1 Top Chalk 1200 src\n");
  EXPECT_EQ(failure([&] { parse_petrel_tops_rows_for_well(dir / "space", "A1"); }),
            "Parse error: failed to parse Petrel top depth from `A1 Top Chalk 1200 src`: invalid float literal");
  // Well names are compared with case, so "w" does not find the rows of "W".
  EXPECT_EQ(failure([&] { parse_petrel_tops_rows_for_well(dir / "t", "w"); }),
            "Parse error: Petrel tops file `" + (dir / "t").string() + "` did not contain any rows for well `w`.");
}

TEST(PetrelCheckshots, SortedDeduplicatedWithStationsAndNotes) {
  auto dir = scratch_dir();
  // Columns are time, depth and well. Both rows become depth 1500 and time 1000, then merge into
  // one sample that keeps station "1".
  write_text(dir / "cs", "-1000 -1500 A1\n-1000 -1500 A1\n");
  auto set = parse_petrel_checkshot_set_for_well(dir / "cs", "A1");
  ASSERT_EQ(set.samples.size(), 1u);
  EXPECT_EQ(set.samples[0].depth_m, 1500);
  EXPECT_EQ(set.samples[0].time_ms, 1000);
  EXPECT_EQ(set.samples[0].station_id, "1");
  EXPECT_EQ(set.id, "petrel-checkshot-A1");
  EXPECT_EQ(set.name, "A1 checkshots");
  EXPECT_EQ(set.depth_reference, quarvel_seismic::contracts::models::DepthReferenceKind::TrueVerticalDepthSubsea);
  EXPECT_EQ(set.notes.size(), 2u);
  EXPECT_EQ(set.notes[1],
            "Normalized negative-downward Petrel export values to positive canonical depth/time samples.");

  // Samples are sorted by depth, but station ids are given in file order first: depth 800 is the
  // second row and keeps "2". No sign was flipped, so the second note is absent.
  write_text(dir / "order", "900 1200 B2\n700 800 B2\n1 1 other\n");
  auto ordered = parse_petrel_checkshot_set_for_well(dir / "order", "B2");
  ASSERT_EQ(ordered.samples.size(), 2u);
  EXPECT_EQ(ordered.samples[0].depth_m, 800);
  EXPECT_EQ(ordered.samples[0].station_id, "2");
  EXPECT_EQ(ordered.samples[1].station_id, "1");
  EXPECT_EQ(ordered.notes.size(), 1u);

  // NaN keeps its place in a well-defined order and is never merged away.
  write_text(dir / "nan", "5 nan A\n3 300 A\n1 100 A\n");
  // Depths nan, 300, 100 come out as nan, 100, 300.
  auto with_nan = parse_petrel_checkshot_set_for_well(dir / "nan", "A");
  ASSERT_EQ(with_nan.samples.size(), 3u);
  EXPECT_TRUE(std::isnan(with_nan.samples[0].depth_m));
  EXPECT_EQ(with_nan.samples[1].depth_m, 100);

  write_text(dir / "bad", "x 1 A\n");
  EXPECT_EQ(failure([&] { parse_petrel_checkshot_set_for_well(dir / "bad", "A"); }),
            "Parse error: failed to parse Petrel checkshot time `x` in `" + (dir / "bad").string() +
                "`: invalid float literal");
  write_text(dir / "bad2", "1 y A\n");
  EXPECT_EQ(failure([&] { parse_petrel_checkshot_set_for_well(dir / "bad2", "A"); }),
            "Parse error: failed to parse Petrel checkshot depth `y` in `" + (dir / "bad2").string() +
                "`: invalid float literal");
  // A well without samples is a validation error here, while the tops reader reports a parse
  // error.
  EXPECT_EQ(
      failure([&] { parse_petrel_checkshot_set_for_well(dir / "order", "A"); }),
      "Validation error: No Petrel checkshot samples for well `A` were found in `" + (dir / "order").string() + "`.");
}

TEST(PetrelTrajectory, StationsAfterTheColumnLine) {
  auto dir = scratch_dir();
  const std::string rows = "0 1 2 3 0 0 0 0 0 0\n100 1 2 3 99 1.5 2.5 10 5 0\n";
  // Stations are read only after the column line that starts with MD. The eight-field row is too
  // short, and the second MD line adds no station.
  write_text(dir / "a.dev",
             "# WELL TRACE\n# x\nMD X Y Z TVD DX DY AZIM INCL DLS\n" + rows + "1 2 3 4 5 6 7 8\nMD again\n");
  auto stations = parse_petrel_trajectory(dir / "a.dev");
  ASSERT_EQ(stations.size(), 2u);
  EXPECT_EQ(stations[1].measured_depth, 100);
  EXPECT_EQ(stations[1].true_vertical_depth, 99);
  EXPECT_EQ(stations[1].easting_offset, 1.5);
  EXPECT_EQ(stations[1].northing_offset, 2.5);
  EXPECT_EQ(stations[1].azimuth_deg, 10);
  EXPECT_EQ(stations[1].inclination_deg, 5);
  EXPECT_EQ(stations[1].true_vertical_depth_subsea, std::nullopt);
  // The same rows without a column line give no stations, which is an error and not an empty
  // result.
  write_text(dir / "b.dev", rows);
  EXPECT_EQ(failure([&] { parse_petrel_trajectory(dir / "b.dev"); }), "Parse error: Petrel trajectory file `" +
                                                                          (dir / "b.dev").string() +
                                                                          "` did not contain any trajectory stations.");
  struct Case {
    int field;
    const char* name;
  } cases[] = {{0, "measured depth"}, {4, "TVD"}, {5, "DX"}, {6, "DY"}, {7, "AZIM"}, {8, "INCL"}};
  for (const auto& c : cases) {
    // Nine fields are the least a station needs, since INCL is at index 8. One field at a time is
    // spoiled to tie each column to its name in the message.
    std::vector<std::string> f{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    f[c.field] = "abc";
    std::string line;
    for (const auto& x : f) line += (line.empty() ? "" : " ") + x;
    // The message quotes the line without its outer blanks.
    write_text(dir / "c.dev", "MD\n  " + line + "  \n");
    EXPECT_EQ(failure([&] { parse_petrel_trajectory(dir / "c.dev"); }),
              std::string("Parse error: failed to parse Petrel trajectory ") + c.name + " from `" + line +
                  "`: invalid float literal");
  }
}

TEST(PetrelIds, WellKeyAndOneWellFamily) {
  EXPECT_EQ(petrel_object_well_key("petrel-log:A_1"), "A_1");
  // A known prefix with nothing after it gives an empty key, which differs from none.
  EXPECT_EQ(petrel_object_well_key("petrel-tops:"), "");
  EXPECT_EQ(petrel_object_well_key("petrel-horizon-points:H1.dat"), std::nullopt);
  EXPECT_EQ(petrel_object_well_key("well:A"), std::nullopt);

  std::vector<VendorProjectObjectPreview> previews(5);
  const char* ids[] = {"petrel-log:A1", "petrel-trajectory:A1", "petrel-tops:B2", "petrel-horizon-points:H",
                       "petrel-checkshot:B2"};
  std::unordered_map<std::string, const VendorProjectObjectPreview*> index;
  for (int i = 0; i < 5; ++i) {
    previews[i].vendor_object_id = ids[i];
    // The index points into the vector, so the vector is sized beforehand and must not grow.
    index[ids[i]] = &previews[i];
  }
  auto issues = [&](std::vector<std::string> selected) {
    return petrel_plan_blocking_issues(selected, index, std::nullopt);
  };
  EXPECT_TRUE(issues({"petrel-log:A1", "petrel-trajectory:A1"}).empty());
  // Horizon points carry no well key, and an id absent from the index is ignored, so only A1
  // counts.
  EXPECT_TRUE(issues({"petrel-log:A1", "petrel-horizon-points:H", "petrel-tops:unknown"}).empty());
  auto blocked = issues({"petrel-log:A1", "petrel-trajectory:A1", "petrel-tops:B2", "petrel-checkshot:B2"});
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0].code, "petrel_multi_well_selection_unsupported");
  EXPECT_EQ(blocked[0].severity, VendorProjectImportIssueSeverity::Blocking);
  EXPECT_EQ(blocked[0].source_path, std::nullopt);
}

}  // namespace parsers_test
}  // namespace
}  // namespace quarvel_project::project_vendor_import::petrel
