/*
 * Checks the survey parser on short inline texts: the column totals and the commit rule, the
 * header and line handling, the exact warning text, and the JSON form of counts and rows.
 */
#include "quarvel_project/project_well_import/deviation_source.hpp"

#include <gtest/gtest.h>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_project::project_well_import {
namespace {
namespace deviation_source_test {

// The path is only a label that comes back in the result and its warnings; no file is opened.
ParsedTrajectorySource parse(const std::string& text) { return parse_trajectory_text("/f/deviatie.txt", text); }

TEST(Deviation, CountsAndTheCommitRule) {
  // In the fifth case the depths stand on three rows and the two inclinations and two azimuths on
  // partly different ones, so a single row has all three, yet the totals 3, 2, 2 pass. In the last
  // case the decimal comma makes "0,5" no value, so md stays 0.
  struct Case {
    std::string body;                   // after the header line
    std::vector<std::uint64_t> counts;  // md, inc, azi, tvd, x, y
    bool committable;
  } cases[] = {
      {"", {0, 0, 0, 0, 0, 0}, false},
      {"0\t0\t0\t0\t0\t0\n", {1, 1, 1, 1, 1, 1}, false},
      {"0\t0\t0\n100\t1\t45\n", {2, 2, 2, 0, 0, 0}, true},
      {"0\t\t\t0\t0\t0\n100\t\t\t99\t1\t1\n", {2, 0, 0, 2, 2, 2}, true},
      {"0\t1\n100\t\t45\n200\t2\t46\n", {3, 2, 2, 0, 0, 0}, true},
      {"0\t0\t0\t0\t0\n100\t1\t45\t99\t1\n", {2, 2, 2, 2, 2, 0}, true},
      {"0\t\t\t0\t0\n100\t\t\t99\t1\n", {2, 0, 0, 2, 2, 0}, false},
      {"0,5\t1\t2\n", {0, 1, 1, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    auto d = parse("intro\nDepth(m)\tInc\tAzi\tTVD\tX\tY\n" + c.body);
    const auto& n = d.non_empty_column_count;
    EXPECT_EQ((std::vector<std::uint64_t>{n.at("measured_depth"), n.at("inclination_deg"), n.at("azimuth_deg"),
                                          n.at("true_vertical_depth"), n.at("x_offset"), n.at("y_offset")}),
              c.counts)
        << c.body;
    // Columns without values must keep their key, which the at() calls above also depend on.
    EXPECT_EQ(n.size(), 6u);
    EXPECT_EQ(d.committable, c.committable) << c.body;
    ASSERT_EQ(d.issues.size(), c.committable ? 0u : 1u) << c.body;
    if (!c.committable) {
      EXPECT_EQ(d.issues[0].code, "trajectory.schema_incomplete");
      EXPECT_EQ(d.issues[0].slice, "trajectory");
      EXPECT_EQ(d.issues[0].source_path, "/f/deviatie.txt");
    }
  }
}

TEST(Deviation, RowsAndMessages) {
  auto none = parse("0\t0\t0\n1\t1\t1\n");  // no header: nothing is read
  EXPECT_TRUE(none.rows.empty());
  ASSERT_EQ(none.issues.size(), 1u);
  EXPECT_EQ(none.issues[0].message,
            "Deviation survey columns are too incomplete for commit (md=0, inc=0, azi=0, tvd=0, x=0, y=0).");
  // One station fills every column, but each total is 1 and the rule asks for 2.
  EXPECT_EQ(parse("Depth(m)\n0\t0\t0\t0\t0\t0\n").issues[0].message,
            "Deviation survey columns are too incomplete for commit (md=1, inc=1, azi=1, tvd=1, x=1, y=1).");

  // The first line differs in case, so it does not start the survey. After the header the blank
  // line is dropped, the padded 1500 fills the depth alone, the words give an all-empty row, and
  // the seventh field is cut off: three rows.
  auto d = parse("depth(m) is not the header\nDepth(m)\n\n 1500 \nend of survey\n1\t2\t3\t4\t5\t6\t7\r\n");
  ASSERT_EQ(d.rows.size(), 3u);
  WellFolderTrajectoryDraftRow depth_only;
  depth_only.measured_depth = 1500.0;
  EXPECT_EQ(d.rows[0], depth_only);
  EXPECT_EQ(d.rows[1], WellFolderTrajectoryDraftRow{});
  EXPECT_EQ(d.rows[2], (WellFolderTrajectoryDraftRow{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}));
}

// The counts follow the sorted map, so azimuth comes first, while a row keeps the order of its
// record and writes missing values as null.
TEST(Deviation, CountsAreWrittenInByteOrderOfTheirCodes) {
  auto d = parse("Depth(m)\n0\t1\t2\n");
  EXPECT_EQ(quarvel_platform::json::to_compact(d.non_empty_column_count),
            R"({"azimuth_deg":1,"inclination_deg":1,"measured_depth":1,"true_vertical_depth":0,"x_offset":0,)"
            R"("y_offset":0})");
  EXPECT_EQ(quarvel_platform::json::to_compact(d.rows[0]),
            R"({"measuredDepth":0.0,"inclinationDeg":1.0,"azimuthDeg":2.0,"trueVerticalDepth":null,)"
            R"("xOffset":null,"yOffset":null})");
}

}  // namespace deviation_source_test
}  // namespace
}  // namespace quarvel_project::project_well_import
