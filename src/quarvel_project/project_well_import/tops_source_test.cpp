/*
 * Checks the tops parser on text in memory and the import against a real project in a scratch
 * directory. The parser tests compare rows and issue codes. The import tests write a tops file
 * beside the project, import it and read the stored rows back, so that both the returned result
 * and the stored data are covered. The refusal test compares the project's tables and files before
 * and after the failed calls.
 */
#include "quarvel_project/project_well_import/tops_source.hpp"

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/wells/asset_rows.hpp"
#include "quarvel_project/project_well_import/tops_import.hpp"

namespace quarvel_project::project_well_import {
namespace {
namespace tops_source_test {

using project::QuarvelProject;
using project::testing::count_rows;
using project::testing::error_text;
using project::testing::list_files;
using project::testing::scratch_dir;
using project::testing::TempDir;
using project::testing::write_text;

// The path need not exist, since only the text is parsed; it comes back in the issues.
ParsedTopsSource parse(const std::string& text) { return parse_tops_text("/f/lithostratigrafie.txt", text); }

// Keeps order and duplicates, so a comparison also fixes the sequence in which issues are raised.
std::vector<std::string> codes(const std::vector<WellFolderImportIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.code);
  return out;
}

TEST(TopsParse, HeaderLinesAndRows) {
  // The text mixes the special cases: a row with a seventh field, a row with only five, header
  // lines after the table and a label written twice on one line.
  auto t =
      parse("Well Name:\tB-1\nDepth Ref Point: KB \nSource: NLOG\n\nTop(m)\tBase(m)\tUnit\tAnomaly\tQuality\tNote\n"
            "1200\t\tChalk\t\t\t\n"
            "1000\t1100\tNorth Sea\tx\tgood\tnote\textra\n"
            "5\tfields\tonly\there\tno\n"
            "\n"
            "Source: n/a\n"
            "Well Name:Well Name: B-2\n");
  // The later well name line replaces "B-1", and both copies of its label are stripped.
  EXPECT_EQ(t.reported_well_name, "B-2");
  EXPECT_EQ(t.reported_depth_reference, "KB");
  // The closing "Source: n/a" clears the "NLOG" read earlier.
  EXPECT_EQ(t.source_name, std::nullopt);
  // Three lines follow the column header as data, but the one with five fields is dropped.
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0], (ParsedTopRow{1200.0, std::nullopt, "Chalk", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_TRUE(t.rows[0].complete());
  EXPECT_EQ(t.rows[1], (ParsedTopRow{1000.0, 1100.0, "North Sea", "x", "good", "note"}));
  // The dropped short line leaves no issue, and neither does the missing base depth of "Chalk".
  EXPECT_TRUE(t.issues.empty());
}

// Each case gives a text, the number of rows kept and the issue codes in order. A row with an
// issue still counts: "12,5" with a blank name is one row with two issues.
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
    // Every issue has to carry the slice name and the path handed to the parser.
    for (const auto& i : t.issues) {
      EXPECT_EQ(i.slice, "tops_markers");
      EXPECT_EQ(i.source_path, "/f/lithostratigrafie.txt");
    }
  }
  // Labels are matched with their exact case, so this line sets no source name.
  EXPECT_EQ(parse("source: x\n").source_name, std::nullopt);
}

// A fresh project for the imports; the tops file is written next to it.
class TopsImport : public ::testing::Test {
 protected:
  // The project goes into a subdirectory, which keeps the tops file out of the listing of project
  // files.
  void SetUp() override { project_.emplace(QuarvelProject::create(dir_ / "p")); }
  QuarvelProject& project() { return *project_; }
  // Each call writes to the same path, so a later call replaces the text that an earlier returned
  // path refers to.
  fs::path tops(const std::string& text) {
    write_text(dir_ / "lithostratigrafie.txt", text);
    return dir_ / "lithostratigrafie.txt";
  }
  project_contracts::AssetBindingInput binding{"B-1", "B-1", std::nullopt, std::nullopt, {}};
  // Declared before project_ because members are destroyed in reverse order: the project goes
  // first and its directory after it.
  TempDir dir_ = scratch_dir();
  // Optional because the project is only created in SetUp.
  std::optional<QuarvelProject> project_;
};

// Four rows, two of them complete: A has everything, B lacks the top depth, C lacks only the base
// depth and still counts as complete, and the last has no name.
const std::string kTops = "Depth Ref Point: Kelly Bushing\nSource: NLOG\nTop(m)\n"
                          "100\t200\tA\t\t\t\n\t300\tB\t\t\t\n300\t\tC\tan\tq\tn\n400\t500\t\t\t\t\n";

// The caller's reference wins unless it is blank or absent, in which case the file's "Kelly
// Bushing" is used. The source reference keeps the wording given, apart from outer spaces, while
// domain and datum are codes: " GL " is stored as "GL" with the datum "gl".
TEST_F(TopsImport, DepthReferenceResolution) {
  struct Case {
    std::optional<std::string> operand;
    std::optional<std::string> reference, domain, datum;
  } cases[] = {
      {"kb", "kb", "md", "kb"},   {"  ", "Kelly Bushing", "md", "kb"}, {std::nullopt, "Kelly Bushing", "md", "kb"},
      {" GL ", "GL", "md", "gl"}, {"msl", "msl", "md", "msl"},         {"tvdss", "tvdss", "tvdss", std::nullopt},
  };
  // One file serves all cases, so the same tops are imported into the same project six times and
  // each import is read back through its own asset id.
  const fs::path path = tops(kTops);
  for (const auto& c : cases) {
    auto r = import_tops_source(project(), path, binding, std::nullopt, c.operand);
    EXPECT_EQ(r.resolved_source_depth_reference, c.reference) << c.operand.value_or("<none>");
    EXPECT_EQ(r.resolved_depth_domain, c.domain) << c.operand.value_or("<none>");
    EXPECT_EQ(r.resolved_depth_datum, c.datum) << c.operand.value_or("<none>");
    // The caller's choice must not change what the file is reported to say.
    EXPECT_EQ(r.reported_depth_reference, "Kelly Bushing");
    auto rows = read_tops(project(), r.import_result.asset.id);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
      // The stored rows must agree with the result, not just the returned summary.
      EXPECT_EQ(row.source_depth_reference, c.reference);
      EXPECT_EQ(row.depth_domain, c.domain);
      EXPECT_EQ(row.depth_datum, c.datum);
    }
  }
}

TEST_F(TopsImport, CompleteRowsCountsAndOmission) {
  auto r = import_tops_source(project(), tops(kTops), binding, std::string("Tops run"), std::string("kb"));
  EXPECT_EQ(r.schema_version, 1u);
  EXPECT_EQ(r.source_name, "NLOG");
  EXPECT_EQ(r.source_row_count, 4u);
  EXPECT_EQ(r.imported_row_count, 2u);
  EXPECT_EQ(r.omitted_row_count, 2u);
  // Issues follow the order of the rows: B without a top depth comes before the nameless last row.
  EXPECT_EQ(codes(r.issues), (std::vector<std::string>{"tops.top_depth_missing", "tops.name_missing"}));
  // Two omitted rows make one omission with a count of 2.
  ASSERT_EQ(r.omissions.size(), 1u);
  EXPECT_EQ(r.omissions[0],
            omission(WellFolderImportOmissionKind::TopsRows, "tops_markers",
                     WellFolderImportOmissionReasonCode::TopsRowsIncomplete,
                     "Some tops rows were omitted because they did not include both a stratigraphic name and a top "
                     "depth.",
                     path_string(dir_ / "lithostratigrafie.txt"), 2));
  EXPECT_EQ(r.import_result.collection.name, "Tops run");
  auto rows = read_tops(project(), r.import_result.asset.id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "A");
  EXPECT_EQ(rows[0].top_depth, 100.0);
  EXPECT_EQ(rows[0].base_depth, 200.0);
  EXPECT_EQ(rows[0].source, "NLOG");
  EXPECT_EQ(rows[1].name, "C");
  // C is stored without a base depth rather than with zero or a value taken from a neighbouring
  // row.
  EXPECT_EQ(rows[1].base_depth, std::nullopt);

  // Every row complete: no omission.
  auto all = import_tops_source(project(), tops("Top(m)\n1\t2\tA\t\t\t\n"), binding, std::nullopt, std::nullopt);
  EXPECT_EQ(all.omitted_row_count, 0u);
  EXPECT_TRUE(all.omissions.empty());
  // Neither the file nor the caller names a reference here, so nothing is resolved and no default
  // is filled in.
  EXPECT_EQ(all.resolved_source_depth_reference, std::nullopt);
  EXPECT_EQ(all.resolved_depth_domain, std::nullopt);
  EXPECT_EQ(all.resolved_depth_datum, std::nullopt);
}

// Covers three ways to fail: rows that are all incomplete, a file whose data stands before any
// column header, and a file that does not exist. The first two give the same message.
TEST_F(TopsImport, RefusalsWriteNothing) {
  // Both the table count and the file list are taken beforehand, because a failed import could
  // leave traces in either.
  const auto assets_before = count_rows(project(), "SELECT COUNT(*) FROM assets");
  const auto files_before = list_files(dir_ / "p");
  // The first row lacks a top depth, and "null" in the second is read as no name, so neither row
  // is complete.
  const fs::path none = tops("Top(m)\n\t1\tA\t\t\t\n2\t3\tnull\t\t\t\n");
  EXPECT_EQ(error_text([&] { import_tops_source(project(), none, binding, std::nullopt, std::nullopt); }),
            "Validation error: tops source '" + path_string(none) + "' did not contain any committable rows");
  // The helper rewrites the same file, so none still names the path expected in the message.
  EXPECT_EQ(error_text([&] { import_tops_source(project(), tops("1\t2\tA\t\t\t\n"), binding, {}, {}); }),
            "Validation error: tops source '" + path_string(none) + "' did not contain any committable rows");
  EXPECT_EQ(error_text([&] { import_tops_source(project(), dir_ / "missing.txt", binding, {}, {}); }),
            "I/O error: No such file or directory (os error 2)");
  EXPECT_EQ(count_rows(project(), "SELECT COUNT(*) FROM assets"), assets_before);
  // The binding names a well, yet a refused import must not create it.
  EXPECT_EQ(count_rows(project(), "SELECT COUNT(*) FROM wells"), 0);
  EXPECT_EQ(list_files(dir_ / "p"), files_before);
}

}  // namespace tops_source_test
}  // namespace
}  // namespace quarvel_project::project_well_import
