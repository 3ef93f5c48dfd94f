#include "quarvel_project/project_well_import/tops_source.hpp"

#include <gtest/gtest.h>

namespace quarvel_project::project_well_import {
namespace {


ParsedTopsSource parse(const std::string& text) { return parse_tops_text("/f/lithostratigrafie.txt", text); }

std::vector<std::string> codes(const std::vector<WellFolderImportIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.code);
  return out;
}

TEST(TopsParse, HeaderLinesAndRows) {
  auto t = parse(
      "Well Name:\tB-1\nDepth Ref Point: KB \nSource: NLOG\n\nTop(m)\tBase(m)\tUnit\tAnomaly\tQuality\tNote\n"
      "1200\t\tChalk\t\t\t\n"
      "1000\t1100\tNorth Sea\tx\tgood\tnote\textra\n"
      "5\tfields\tonly\there\tno\n"
      "\n"
      "Source: n/a\n"
      "Well Name:Well Name: B-2\n");
  EXPECT_EQ(t.reported_well_name, "B-2");
  EXPECT_EQ(t.reported_depth_reference, "KB");
  EXPECT_EQ(t.source_name, std::nullopt);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0], (ParsedTopRow{1200.0, std::nullopt, "Chalk", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_TRUE(t.rows[0].complete());
  EXPECT_EQ(t.rows[1], (ParsedTopRow{1000.0, 1100.0, "North Sea", "x", "good", "note"}));
  EXPECT_TRUE(t.issues.empty());
}

TEST(TopsParse, EdgeCases) {
  struct Case {
    std::string text;
    std::size_t rows;
    std::vector<std::string> issues;
  } cases[] = {
      // Data before the table starts is not read.
      {"1200\t1300\tChalk\t\t\t\n", 0, {}},
      {"Top(m)\n\t1300\tChalk\t\t\t\n", 1, {"tops.top_depth_missing"}},
      {"Top(m)\n1200\t1300\tn/a\t\t\t\n", 1, {"tops.name_missing"}},
      {"Top(m)\n\t\t\t\t\t\n", 0, {}},  // blank once trimmed: not a row
      {"Top(m)\n12,5\t\t \t\t\t\n", 1, {"tops.name_missing", "tops.top_depth_missing"}},
      // A lower-case label is not a header line; after the table it is a short data line.
      {"source: x\nTop(m)\nsource: y\n", 0, {}},
      {"Top(m)\n1\t2\tA\t\t\t\r\nTop(m) again\n3\t4\tB\t\t\t\n", 2, {}},
  };
  for (const auto& c : cases) {
    auto t = parse(c.text);
    EXPECT_EQ(t.rows.size(), c.rows) << c.text;
    EXPECT_EQ(codes(t.issues), c.issues) << c.text;
    for (const auto& i : t.issues) {
      EXPECT_EQ(i.slice, "tops_markers");
      EXPECT_EQ(i.source_path, "/f/lithostratigrafie.txt");
    }
  }
  EXPECT_EQ(parse("source: x\n").source_name, std::nullopt);
}

}  // namespace
}  // namespace quarvel_project::project_well_import
