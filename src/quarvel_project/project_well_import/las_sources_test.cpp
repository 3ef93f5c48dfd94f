/*
 * Checks the name tokens, the duplicate signature, the selection hints and the preview of a parsed
 * file. Token results are compared with those of a Python script run as a child process, plus a
 * few fixed answers. The duplicate tests work on hand-built previews and need no files, while the
 * last test writes small LAS texts to a scratch directory and sends them through the real reader.
 */
#include "quarvel_project/project_well_import/las_sources.hpp"

#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/project_test_support.hpp"

namespace quarvel_project::project_well_import {
namespace {

using project::testing::scratch_dir;
using project::testing::write_text;

// Names whose upper-casing differs between simple and full case mapping, or
// that carry marks, spaces, underscores and hyphens.
const std::vector<std::string> kNames = {
    "Depth_1",
    "depth-1",
    "DEPTH 1",
    "stra\u00dfe",
    "\ufb01ltered",
    "\u03c3\u03bf\u03c6\u03af\u03b1 \u03c2",
    "\u0390",
    "e\u0301clat",
    "\u0149",
    "\u01f0",
    "\u0587",
    "\u1e96x",
    "\ufb03_\ufb06",
    "\u0131i",
    "\u00b5\u00df",
    "gr\u00a0api",
    "tab\tsep\u3000wide",
    "\U00010428\U0001044f",
    "\u1f80\u1fb3",
    "caf\u00e9-\u00e0-la-carte",
    "ÅNGSTRÖM",
    "  _-  ",
    "",
};

// Python's str.upper() applies the full case mapping; white space, "_" and
// "-" are removed first, as the comparison form does.
std::vector<std::string> python_tokens(const std::vector<std::string>& names) {
  auto dir = scratch_dir();
  std::string input;
  // U+001F ends every name instead of standing between names, so the empty name at the end of the
  // list still gets its own piece.
  for (const auto& n : names) input += n + '\x1f';
  write_text(dir / "names.txt", input);
  // The script drops the piece after the last separator with [:-1] and ends its own output the
  // same way. Its white space is spelled out as code points because Python's own isspace also
  // accepts U+001C to U+001F.
  const std::string script =
      "import sys\n"
      "names = open(sys.argv[1], encoding='utf-8').read().split('\\x1f')[:-1]\n"
      "ws = [chr(c) for c in list(range(9, 14)) + [0x20, 0x85, 0xa0, 0x1680] + list(range(0x2000, 0x200b)) +"
      " [0x2028, 0x2029, 0x202f, 0x205f, 0x3000]]\n"
      "out = []\n"
      "for n in names:\n"
      "    kept = ''.join(c for c in n if c not in ws and c not in '_-')\n"
      "    out.append(kept.upper())\n"
      "sys.stdout.write('\\x1f'.join(out) + '\\x1f')\n";
  write_text(dir / "upper.py", script);
  const std::string command = "/usr/bin/python3 " + (dir / "upper.py").string() + " " + (dir / "names.txt").string();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned, so the
  // read loop and the close test the pipe again.
  EXPECT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  std::size_t n;
  while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  if (pipe) {
    // pclose waits for the child and returns its exit status, so a script that fails is reported
    // here and not just as missing tokens.
    EXPECT_EQ(::pclose(pipe), 0);
  }
  std::vector<std::string> tokens;
  std::size_t start = 0;
  // Two separators in a row give an empty token, which is the right answer for "" and for "  _-
  // ", where every character is removed.
  for (std::size_t end; (end = output.find('\x1f', start)) != std::string::npos; start = end + 1)
    tokens.push_back(output.substr(start, end - start));
  return tokens;
}

TEST(LogTokens, AgreeWithPythonsFullCaseMapping) {
  const auto want = python_tokens(kNames);
  // The loop below indexes both lists, so a short reply from the script has to end the test here.
  ASSERT_EQ(want.size(), kNames.size());
  for (std::size_t i = 0; i < kNames.size(); ++i) EXPECT_EQ(normalize_log_token(kNames[i]), want[i]) << kNames[i];
  // These fixed answers hold the result independently of the Python run; ß becoming SS shows that
  // the mapping may lengthen a name.
  EXPECT_EQ(normalize_log_token("stra\u00dfe"), "STRASSE");
  EXPECT_EQ(normalize_log_token("Depth_1"), "DEPTH1");
  EXPECT_EQ(normalize_log_token("DEPTH 1"), "DEPTH1");
}

// Builds a preview with just the fields the signature reads, plus a path to tell the files apart;
// the rest keep their defaults.
WellFolderLogFilePreview preview(std::string path, std::optional<std::string> well, std::uint64_t rows,
                                 std::vector<std::string> curves) {
  WellFolderLogFilePreview p;
  p.source_path = std::move(path);
  p.detected_well_name = std::move(well);
  p.row_count = rows;
  // The count has to be taken before the next line moves the vector away.
  p.curve_count = curves.size();
  p.curve_names = std::move(curves);
  return p;
}

TEST(LogDuplicates, Signature) {
  EXPECT_EQ(log_duplicate_signature(preview("a", "A-01", 1200, {"DEPT", "GR", "RHOB"})), "A01|1200|3|DEPT|GR|RHOB");
  // A missing well name leaves the part before the first bar empty.
  EXPECT_EQ(log_duplicate_signature(preview("a", std::nullopt, 5, {"DEPT"})), "|5|1|DEPT");
  // With no curves the text ends at the bar after the curve count.
  EXPECT_EQ(log_duplicate_signature(preview("a", std::nullopt, 5, {})), "|5|0|");
}

// The expected hints of one file; group and reason are both absent for a file that has no
// duplicate.
struct Expect {
  bool selected;
  std::optional<std::string> group;
  std::optional<std::string> reason;
};

const std::string kFirst = "Selected by default from a duplicate LAS family.";
const std::string kOther = "Looks duplicate with another LAS file in this folder.";

TEST(LogDuplicates, GroupsAndDefaultSelection) {
  // Each case pairs expect with files by position, so the two lists must have the same length.
  struct Case {
    std::string name;
    std::vector<WellFolderLogFilePreview> files;
    std::vector<Expect> expect;
  } cases[] = {
      {"two identical",
       {preview("a.las", "W", 10, {"DEPT", "GR"}), preview("b.las", "W", 10, {"DEPT", "GR"})},
       {{true, "las-duplicate-group-1", kFirst}, {false, "las-duplicate-group-1", kOther}}},
      {"three in one group",
       {preview("a", "W", 10, {"D"}), preview("b", "W", 10, {"D"}), preview("c", "W", 10, {"D"})},
       {{true, "las-duplicate-group-1", kFirst},
        {false, "las-duplicate-group-1", kOther},
        {false, "las-duplicate-group-1", kOther}}},
      {"names differ only in separators and case",
       {preview("a", "W", 10, {"DEPT", "GR_1"}), preview("b", "w", 10, {"dept", "gr-1"})},
       {{true, "las-duplicate-group-1", kFirst}, {false, "las-duplicate-group-1", kOther}}},
      {"row counts differ",
       {preview("a", "W", 10, {"D"}), preview("b", "W", 11, {"D"})},
       {{true, std::nullopt, std::nullopt}, {true, std::nullopt, std::nullopt}}},
      // Groups are numbered by signature ("B|..." sorts after "A|..."), not by file order.
      {"two groups",
       {preview("1", "B", 1, {"D"}), preview("2", "A", 1, {"D"}), preview("3", "B", 1, {"D"}),
        preview("4", "A", 1, {"D"}), preview("5", "C", 1, {"D"})},
       {{true, "las-duplicate-group-2", kFirst},
        {true, "las-duplicate-group-1", kFirst},
        {false, "las-duplicate-group-2", kOther},
        {false, "las-duplicate-group-1", kOther},
        {true, std::nullopt, std::nullopt}}},
  };
  for (auto& c : cases) {
    std::vector<ParsedLogSource> sources;
    for (auto& f : c.files) sources.push_back({f.source_path, f});
    // Works in place and keeps the order of sources, which lets the checks below use the same
    // index for both. In the case with five files, "C|1|1|D" occurs once and so stays selected
    // without a group.
    apply_log_default_selection_hints(sources);
    for (std::size_t i = 0; i < sources.size(); ++i) {
      EXPECT_EQ(sources[i].preview.default_selected, c.expect[i].selected) << c.name << " " << i;
      EXPECT_EQ(sources[i].preview.duplicate_group_id, c.expect[i].group) << c.name << " " << i;
      EXPECT_EQ(sources[i].preview.selection_reason, c.expect[i].reason) << c.name << " " << i;
    }
  }
}

// Writes a minimal unwrapped LAS 2.0 text with two data rows. The curve total includes DEPT, so it
// should be at least 1.
std::string las_text(const std::string& well, std::size_t curves) {
  std::ostringstream s;
  s << "~Version\n VERS. 2.0 :\n WRAP. NO :\n~Well\n WELL. " << well << " : WELL\n~Curve\n DEPT.M : DEPTH\n";
  // Starts at 1 because DEPT already is the first curve; 40 curves end at C39.
  for (std::size_t i = 1; i < curves; ++i) s << " C" << i << ".V : CURVE\n";
  s << "~A\n";
  for (int row = 0; row < 2; ++row) {
    // Each value is row plus column, so DEPT reads 0 and then 1, a rising index.
    for (std::size_t i = 0; i < curves; ++i) s << " " << row + i;
    s << "\n";
  }
  return s.str();
}

TEST(LogSource, PreviewOfOneFile) {
  auto dir = scratch_dir();
  write_text(dir / "wide.las", las_text("A-01", 40));
  auto p = parse_log_source(dir / "wide.las").preview;
  EXPECT_EQ(p.curve_count, 40u);
  EXPECT_EQ(p.curve_names.size(), 16u);
  // The 16 names kept are DEPT and C1 to C15, so the last position holds C15.
  EXPECT_EQ(p.curve_names[15], "C15");
  EXPECT_EQ(p.row_count, 2u);
  EXPECT_EQ(p.index_curve_name, "DEPT");
  EXPECT_EQ(p.detected_well_name, "A-01");
  EXPECT_EQ(p.file_name, "wide.las");
  EXPECT_EQ(p.status, WellFolderImportStatus::ReadyForCommit);
  EXPECT_TRUE(p.default_selected);
  // Placeholder spellings and blanks in the WELL line count as no name at all, so they would not
  // enter a signature as if they were a well.
  for (const char* well : {"n/a", "NULL", "   "}) {
    write_text(dir / "w.las", las_text(well, 2));
    EXPECT_EQ(parse_log_source(dir / "w.las").preview.detected_well_name, std::nullopt) << well;
  }
}

}  // namespace
}  // namespace quarvel_project::project_well_import
