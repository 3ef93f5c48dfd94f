/*
 * Feeds literal tables to the text parser under a made-up path, so no file is opened. One table of
 * cases checks row count, chosen columns, issue codes and status together, because a single input
 * line can change several of them. The remaining tests cover column statistics, the errors that
 * reject a table, and the step from preview to import request.
 */
#include "quarvel_project/project_well_import/ascii_logs.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/project_test_support.hpp"

namespace quarvel_project::project_well_import {
namespace {
namespace ascii_logs_test {

using project::testing::error_text;

ParsedAsciiLogSource parse(const std::string& text) { return parse_ascii_log_text("/f/gr.asc", text); }

// Rows run from `1000 50 2.5` to `1009 59 2.5`, so the header passed in must have exactly three
// names or no row fits.
std::string ten_rows(const std::string& header) {
  std::string s = header + "\n";
  for (int i = 0; i < 10; ++i) s += std::to_string(1000 + i) + " " + std::to_string(50 + i) + " 2.5\n";
  return s;
}

std::vector<std::string> codes(const std::vector<WellFolderImportIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.code);
  return out;
}

TEST(AsciiTable, HeaderRowsAndIssues) {
  // Among the cases, `nan` and `inf` count as values, so a column with one null beside them is
  // kept. No-break and ideographic spaces separate fields like ordinary blanks. A comment after
  // the header is a skipped row, whereas a repeated header is not.
  struct Case {
    std::string text;
    std::uint64_t rows;
    // Optional to match the preview's field; the parser fills it for every table it accepts.
    std::optional<std::string> depth;
    std::vector<std::string> values;
    // Codes in the order raised: skipped rows come before missing value columns.
    std::vector<std::string> issues;
    WellFolderImportStatus status;
  } cases[] = {
      // Comments before the header are skipped there but counted as skipped rows.
      {"# one\n// two\n" + ten_rows("DEPTH GR RHOB"),
       10,
       "DEPTH",
       {"GR", "RHOB"},
       {"ascii_logs.invalid_rows"},
       WellFolderImportStatus::ParsedWithIssues},
      {ten_rows("DEPTH GR RHOB"), 10, "DEPTH", {"GR", "RHOB"}, {}, WellFolderImportStatus::ReadyForCommit},
      {"MD GR\n1 -999.25\n2 -999\n3 -999.0000001\n",
       3,
       "MD",
       {},
       {"ascii_logs.no_value_columns"},
       WellFolderImportStatus::NotViableForCommit},
      {"TIME AMP\n0 1\n4 2\n", 2, "TIME", {"AMP"}, {}, WellFolderImportStatus::ReadyForCommit},
      {"GR DEPTH\n50 1000\n51 1001\n", 2, "DEPTH", {"GR"}, {}, WellFolderImportStatus::ReadyForCommit},
      {"Measured_Depth GR\n1 2\n", 1, "Measured_Depth", {"GR"}, {}, WellFolderImportStatus::ReadyForCommit},
      {"TVD DEPTH(M) GR\n1 2 3\n", 1, "TVD", {"DEPTH(M)", "GR"}, {}, WellFolderImportStatus::ReadyForCommit},
      {"DEPTH GR\n1 2\n2 3 4\n3 12,5\n4 5\n",
       2,
       "DEPTH",
       {"GR"},
       {"ascii_logs.invalid_rows"},
       WellFolderImportStatus::ParsedWithIssues},
      {"DEPTH GR\n1 2\n  DEPTH GR  \n3 4\n", 2, "DEPTH", {"GR"}, {}, WellFolderImportStatus::ReadyForCommit},
      {"DEPTH\u00a0GR\u3000RHOB\r\n1\t2 3\r\n", 1, "DEPTH", {"GR", "RHOB"}, {}, WellFolderImportStatus::ReadyForCommit},
      {"DEPTH GR\n1 -999.25\n2 nan\n3 inf\n", 3, "DEPTH", {"GR"}, {}, WellFolderImportStatus::ReadyForCommit},
      {"DEPTH GR\n1 -999.25\n# late\n",
       1,
       "DEPTH",
       {},
       {"ascii_logs.invalid_rows", "ascii_logs.no_value_columns"},
       WellFolderImportStatus::NotViableForCommit},
  };
  // The table text is streamed into most checks, so a failure shows which case it came from.
  for (const auto& c : cases) {
    auto a = parse(c.text);
    EXPECT_EQ(a.preview.row_count, c.rows) << c.text;
    EXPECT_EQ(a.preview.default_depth_column, c.depth) << c.text;
    EXPECT_EQ(a.preview.default_value_columns, c.values) << c.text;
    EXPECT_EQ(codes(a.issues), c.issues) << c.text;
    EXPECT_EQ(a.preview.issue_count, c.issues.size());
    EXPECT_EQ(a.preview.status, c.status) << c.text;
    for (const auto& i : a.issues) {
      EXPECT_EQ(i.slice, "ascii_logs");
      EXPECT_EQ(i.source_path, "/f/gr.asc");
    }
  }
  // The two skipped rows are the two comment lines ahead of the header; the ten data rows all fit.
  EXPECT_EQ(parse("# one\n// two\n" + ten_rows("DEPTH GR RHOB")).issues[0].message,
            "Skipped 2 rows that did not match the detected NLOG ASCII schema.");
  EXPECT_EQ(parse("MD GR\n1 -999\n").issues[0].message,
            "No numeric log columns were detected beyond the depth column.");
}

TEST(AsciiTable, ColumnStatistics) {
  // Seven GR entries, two of them nulls, leave 10, 11, 12, 13 and 14. Samples stop at four, so 14
  // is counted but not kept.
  auto a = parse("DEPTH GR\n1 -999.25\n2 10\n3 -999\n4 11\n5 12\n6 13\n7 14\n");
  const auto& gr = a.preview.columns[1];
  EXPECT_EQ(gr.name, "GR");
  EXPECT_EQ(gr.numeric_count, 7u);
  EXPECT_EQ(gr.null_count, 2u);
  EXPECT_EQ(gr.sample_values, (std::vector<double>{10, 11, 12, 13}));
  EXPECT_EQ(a.preview.column_count, 2u);
  // Derived from the path text alone.
  EXPECT_EQ(a.preview.file_name, "gr.asc");
  // Off by 0.0000005, inside the tolerance of 0.000001; the next value is off by 0.001 and falls
  // outside.
  EXPECT_TRUE(is_ascii_null_value(-999.2500005));
  EXPECT_FALSE(is_ascii_null_value(-999.251));
  EXPECT_FALSE(is_ascii_null_value(std::nan("")));
}

TEST(AsciiTable, Failures) {
  // Comments and blank lines cannot serve as a header, so this table counts as empty.
  EXPECT_EQ(error_text([] { parse("# only\n\n// comments\n"); }), "Parse error: ASCII table is empty");
  // The header width is checked before any row, so the valid number below it makes no difference.
  EXPECT_EQ(error_text([] { parse("DEPTH\n1\n"); }),
            "Parse error: ASCII table header must contain at least depth and one value column");
  EXPECT_EQ(error_text([] { parse("DEPTH GR\n"); }), "Parse error: ASCII table did not contain any numeric data rows");
  // A table whose rows are all skipped fails just like one with no rows; the error replaces the
  // skipped-rows warning.
  EXPECT_EQ(error_text([] { parse("DEPTH GR\n1 x\n"); }),
            "Parse error: ASCII table did not contain any numeric data rows");
}

TEST(AsciiTable, ImportRequestAndDepthNames) {
  auto a = parse("DEPTH GR RHOB\n1 2 3\n");
  auto request = ascii_log_import_request(a.preview);
  // Must stop the test on failure, since the lines below dereference the request.
  ASSERT_TRUE(request);
  EXPECT_EQ(request->source_path, "/f/gr.asc");
  EXPECT_EQ(request->depth_column, "DEPTH");
  EXPECT_EQ(request->null_value, -999.25);
  ASSERT_EQ(request->value_columns.size(), 2u);
  EXPECT_EQ(request->value_columns[1], (WellFolderAsciiLogCurveMapping{"RHOB", "RHOB", std::nullopt}));
  // A column holding nothing but nulls is no value column, which leaves nothing to import.
  EXPECT_FALSE(ascii_log_import_request(parse("MD GR\n1 -999\n").preview));

  // Case, underscores, hyphens and a trailing blank make no difference to the match.
  for (const char* name : {"Depth", "dept", "md", "Measured_Depth", "measured-depth", "DEPTH "})
    EXPECT_TRUE(is_depth_like_ascii_column(name)) << name;
  // A bracketed unit is not stripped, so DEPTH(M) remains an ordinary value column.
  for (const char* name : {"TVD", "DEPTH(M)", "MDX", "TIME"}) EXPECT_FALSE(is_depth_like_ascii_column(name)) << name;
  // The escape is an em space; a run mixing it with ordinary blanks is one separator.
  EXPECT_EQ(split_ascii_fields("  a\tb \u2003 c  "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(split_ascii_fields(" \t ").empty());
}

}  // namespace ascii_logs_test
}  // namespace
}  // namespace quarvel_project::project_well_import
