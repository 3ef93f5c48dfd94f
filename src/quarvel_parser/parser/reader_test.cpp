/*
 * Exercises the reader from input to finished document and compares values, issue lists and error
 * texts with what is expected. Small cases take one of two routes: fixture files go through
 * import_las_file, and inline texts go through parse_text, which decodes and parses in memory.
 * Most error cases compare the displayed text of a LasError, so rewording a message breaks them.
 * The last two tests write files above 4 MiB to a temporary folder, because only from that size on
 * does the reader map the file and hash on a second thread. The truncation test also sets the
 * global after_mapping hook, and clears it once its read is done.
 */
#include "quarvel_parser/parser/reader.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/metadata/canonical.hpp"

using namespace quarvel_parser::parser;
using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
using quarvel_core::asset::IndexKind;
using quarvel_core::asset::LasValue;

namespace {

std::string fixture(const std::string& name) { return std::string(QUARVEL_TEST_FIXTURES) + "/las/" + name; }

// Takes the same two steps as a file read, decoding and then parsing. The fingerprint is taken
// from the raw bytes, before decoding, and the time is a fixed 0 so that the document does not
// depend on the clock.
LasFile parse_text(const std::string& text, const ReadOptions& options = ReadOptions{}) {
  DecodedText decoded = decode_bytes(text, options);
  return parse_las_text(decoded, Provenance::from_path("mem.las", fingerprint_bytes(text), 0), options);
}

// Turns an expected exception into a string, so a table of cases can compare messages. A parse
// that succeeds gives "no failure", which then shows up in the mismatch; an exception of another
// type passes through and fails the test.
std::string failure(const std::string& text, const ReadOptions& options = ReadOptions{}) {
  try {
    parse_text(text, options);
  } catch (const LasError& e) {
    return e.display();
  }
  return "no failure";
}

// A folder of this process's own for large files, and the head of such a
// file: a depth index and the curve lines given.
std::filesystem::path large_file_dir(const std::string& name) {
  // The process id keeps test runs going on at the same time out of each other's files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("quarvel-read-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// Ends with the data section's header line, so rows can be appended directly. Each row needs one
// value for DEPT and one for each line in `curve_lines`, and a cell of -999.25 outside the index
// reads as missing.
std::string large_file_head(const std::string& curve_lines) {
  return "~VERSION INFORMATION\n VERS. 2.0 : V\n WRAP. NO : W\n~WELL INFORMATION\n NULL. -999.25 : N\n"
         "~CURVE INFORMATION\n DEPT.M : D\n" +
         curve_lines + "~A\n";
}

std::vector<double> numbers(const std::vector<LasValue>& values) {
  std::vector<double> out;
  // A cell that holds no number becomes -12345, a value in none of the expected lists, so a text
  // cell fails the comparison instead of being skipped and shifting the rest. Missing cells are
  // tested with is_nan, since NaN does not equal itself.
  for (const auto& v : values) out.push_back(v.as_f64().value_or(-12345.0));
  return out;
}

}  // namespace

TEST(ReadPath, FixtureSummaries) {
  struct Case {
    std::string file;
    std::string version, wrap, delimiter;
    // `rows` is also the expected cell count of each curve, so padded and wrapped files must fill
    // all their columns to the same length.
    std::uint64_t rows, curves, issues;
    std::string encoding;
    std::vector<std::string> keys;
  } cases[] = {
      {"basic_v20.las", "2", "NO", "SPACE", 3, 3, 0, "utf-8", {"DEPT", "GR", "RHOB"}},
      {"wrapped.las", "2", "YES", "SPACE", 2, 4, 1, "utf-8", {"DEPT", "GR", "DT", "ILD"}},
      {"tab_delimited.las", "2", "NO", "TAB", 3, 3, 0, "utf-8", {"DEPT", "LITH", "GR"}},
      {"comma_delimited.las", "2", "NO", "COMMA", 3, 3, 0, "utf-8", {"DEPT", "GR", "CALI"}},
      {"missing_ascii.las", "2", "NO", "SPACE", 0, 2, 0, "utf-8", {"DEPT", "GR"}},
      {"null_sentinels.las", "2", "NO", "SPACE", 3, 3, 0, "utf-8", {"DEPT", "GR", "NPHI"}},
      {"duplicate_mnemonics.las", "2", "NO", "SPACE", 2, 4, 0, "utf-8", {"DEPT", "GR:1", "GR:2", "DT"}},
      {"header_no_colon.las", "2", "NO", "SPACE", 1, 2, 0, "utf-8", {"DEPT", "GR"}},
      {"short_rows_padded.las", "2", "NO", "SPACE", 2, 3, 0, "utf-8", {"DEPT", "GR", "RHOB"}},
      {"las12_swapped.las", "1.2", "NO", "SPACE", 3, 2, 0, "utf-8", {"DEPT", "DT"}},
      {"unknown_sections.las", "2", "NO", "SPACE", 2, 1, 2, "utf-8", {"DEPT"}},
      {"utf16le_bom.las", "2", "NO", "SPACE", 2, 2, 0, "utf-16le", {"DEPT", "GR"}},
      {"utf16be_bom.las", "2", "NO", "SPACE", 2, 2, 0, "utf-16be", {"DEPT", "GR"}},
      {"utf16le_nobom_ascii.las", "2", "NO", "SPACE", 2, 2, 0, "utf-16le", {"DEPT", "GR"}},
      {"utf16be_nobom_ascii.las", "2", "NO", "SPACE", 2, 2, 0, "utf-16be", {"DEPT", "GR"}},
      {"windows1252.las", "2", "NO", "SPACE", 1, 2, 0, "windows-1252", {"DEPT", "TEMP"}},
      {"utf8_bom.las", "2", "NO", "SPACE", 1, 2, 0, "utf-8-sig", {"DEPT", "TEMP"}},
      {"index_equals_null.las", "2", "NO", "SPACE", 3, 2, 0, "utf-8", {"DEPT", "GR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    LasFile f = import_las_file(fixture(c.file));
    EXPECT_EQ(f.summary.las_version, c.version);
    EXPECT_EQ(f.summary.wrap_mode, c.wrap);
    EXPECT_EQ(f.summary.delimiter, c.delimiter);
    EXPECT_EQ(f.summary.row_count, c.rows);
    EXPECT_EQ(f.summary.curve_count, c.curves);
    EXPECT_EQ(f.summary.issue_count, c.issues);
    // The summary's count is taken just before the issue list moves into the document; an issue
    // added after that point would make the two differ.
    EXPECT_EQ(f.issues.size(), c.issues);
    EXPECT_EQ(f.encoding, c.encoding);
    EXPECT_EQ(f.keys(), c.keys);
    EXPECT_EQ(f.summary.original_filename, c.file);
    EXPECT_EQ(f.summary.source_path, fixture(c.file));
    // When the text needs no decoding, the fingerprint is filled in after the parse, in two
    // places. This catches one of them being left empty.
    EXPECT_EQ(f.summary.source_fingerprint, f.provenance.source_fingerprint);
    EXPECT_EQ(f.summary.source_fingerprint.size(), 16u);
    // FNV-1a of the raw bytes, whether taken before decoding or beside the parse.
    std::ifstream in(fixture(c.file), std::ios::binary);
    EXPECT_EQ(f.summary.source_fingerprint, fingerprint_bytes(std::string((std::istreambuf_iterator<char>(in)), {})));
    for (const auto& curve : f.curves) EXPECT_EQ(curve.data.size(), c.rows) << curve.mnemonic;
    // The index is the first curve in file order, under its final mnemonic.
    EXPECT_EQ(f.index.curve_id, c.keys.front());
  }
}

TEST(ReadPath, BasicDocument) {
  LasFile f = import_las_file(fixture("basic_v20.las"));
  EXPECT_EQ(f.index.kind, IndexKind::Depth);
  EXPECT_EQ(f.index.unit, "M");
  EXPECT_EQ(f.index_unit, "M");
  EXPECT_EQ(numbers(f.curve("DEPT").data), (std::vector<double>{910.0, 910.25, 910.5}));
  EXPECT_TRUE(f.curve("GR").data[2].is_nan());
  // The identifier stays text: as a number it would lose its leading zeros.
  EXPECT_EQ(f.well.get("UWI")->value, LasValue("0031220045000"));
  EXPECT_EQ(f.well.get("NULL")->value, LasValue(-999.25));
  EXPECT_EQ(f.params.get("BHT")->value, LasValue(65.5));
  // The leading blank belongs to the section's body, which is kept as written and not trimmed.
  EXPECT_EQ(f.other, " Repeat section omitted.");
  // Line numbers count from 1 over the whole file, not within the section.
  EXPECT_EQ(f.well.get("COMP")->line_number, 9u);
  auto w = f.well_info();
  EXPECT_EQ(w.company, "CEDAR FLATS RESOURCES");
  EXPECT_EQ(w.start, 910.0);
  EXPECT_EQ(w.null_value, -999.25);
  // The fingerprint is FNV-1a of the raw bytes.
  std::ifstream in(fixture("basic_v20.las"), std::ios::binary);
  // The empty braces make a default iterator, which marks the end of the stream; the file is open
  // in binary so that its line ends reach the hash unchanged.
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(f.provenance.source_fingerprint, fingerprint_bytes(bytes));
}

// Wrapped values are dealt out by count, four to a row here, whatever the line breaks. Values left
// over at the end that do not fill a row are dropped with an issue, and the read still succeeds.
TEST(ReadPath, WrappedRowsDropTrailingValues) {
  LasFile f = import_las_file(fixture("wrapped.las"));
  EXPECT_EQ(numbers(f.curve("DEPT").data), (std::vector<double>{1000.0, 1000.5}));
  EXPECT_EQ(numbers(f.curve("ILD").data), (std::vector<double>{10.5, 11.2}));
  ASSERT_EQ(f.issues.size(), 1u);
  EXPECT_EQ(f.issues[0].code, "TRAILING_WRAPPED_VALUES");
  EXPECT_EQ(f.index_unit, "FT");
}

TEST(ReadPath, TabDelimitedQuotedTexts) {
  LasFile f = import_las_file(fixture("tab_delimited.las"));
  // The blanks inside the quoted texts do not split them, so each stays one cell and GR keeps its
  // column.
  EXPECT_EQ(f.curve("LITH").data,
            (std::vector<LasValue>{LasValue("fine sand"), LasValue("coarse sand"), LasValue("shale")}));
  EXPECT_TRUE(f.curve("GR").data[1].is_nan());
}

// With comma-delimited data the decimal-comma substitution must not glue
// fields together.
TEST(ReadPath, CommaDelimitedFieldsStaySeparate) {
  LasFile f = import_las_file(fixture("comma_delimited.las"));
  EXPECT_EQ(numbers(f.curve("DEPT").data), (std::vector<double>{100.0, 100.5, 101.0}));
  EXPECT_EQ(numbers(f.curve("GR").data), (std::vector<double>{20.0, 21.25, 22.0}));
  EXPECT_EQ(numbers(f.curve("CALI").data), (std::vector<double>{30.0, 8.0, 8.5}));
  // Inferred from the data as well as declared by DLM.
  LasFile inferred = parse_text("~V\n VERS. 2.0 :\n~C\n A.M :\n B. :\n C. :\n~A\n1,2,3\n");
  EXPECT_EQ(inferred.summary.delimiter, "COMMA");
  // C is the curve to look at: glued to "1.2,3", the row would have only two fields and the 3
  // would land in B.
  EXPECT_EQ(numbers(inferred.curve("C").data), (std::vector<double>{3.0}));
  // Under a space delimiter a decimal comma still becomes a point.
  LasFile space = parse_text("~V\n DLM. SPACE :\n~C\n A.M :\n B. :\n~A\n1 2,5\n");
  EXPECT_EQ(numbers(space.curve("B").data), (std::vector<double>{2.5}));
}

// Without a data section the parser works on an empty capture, so the curves exist with no cells
// and the delimiter inferred from nothing is SPACE.
TEST(ReadPath, MissingAsciiSection) {
  LasFile f = import_las_file(fixture("missing_ascii.las"));
  EXPECT_EQ(f.row_count(), 0u);
  EXPECT_TRUE(f.curve("GR").data.empty());
  EXPECT_EQ(f.summary.delimiter, "SPACE");
}

TEST(ReadPath, NullSentinels) {
  LasFile f = import_las_file(fixture("null_sentinels.las"));
  EXPECT_TRUE(f.curve("GR").data[0].is_nan());
  EXPECT_TRUE(f.curve("GR").data[1].is_nan());
  EXPECT_EQ(f.curve("GR").data[2], LasValue(55.0));
  // The default rules blank particular values, not everything near -999: this cell stays a number
  // while the next one in the same curve is missing.
  EXPECT_EQ(f.curve("NPHI").data[1], LasValue(-999.2));
  EXPECT_TRUE(f.curve("NPHI").data[2].is_nan());
  auto m = f.metadata();
  EXPECT_TRUE(m.curves[1].nullable);
}

// A depth equal to the NULL value is a depth: the index keeps it, while the
// other curves read the value as missing. Also with the data in tabs, in
// commas and wrapped.
TEST(ReadPath, TheIndexKeepsADepthEqualToTheNullValue) {
  LasFile f = import_las_file(fixture("index_equals_null.las"));
  EXPECT_EQ(f.curve("DEPT").data, (std::vector<LasValue>{999.0, 999.25, 999.5}));
  EXPECT_EQ(f.curve("GR").data[0], LasValue(45.0));
  EXPECT_TRUE(f.curve("GR").data[1].is_nan());
  EXPECT_TRUE(f.curve("GR").data[2].is_nan());
  auto m = f.metadata();
  EXPECT_FALSE(m.curves[0].nullable);
  EXPECT_TRUE(m.curves[1].nullable);

  const std::string head = "~V\n VERS. 2.0 :\n WRAP. {} :\n~W\n NULL. 999.25 :\n~C\n DEPT.M :\n GR.GAPI :\n~A\n";
  // No DLM is given, so the delimiter of each body is inferred. The wrapped body breaks its lines
  // in the middle of rows: 999.25, 999.25, 999.5, 1 regroup by twos into (999.25, 999.25) and
  // (999.5, 1), the same two rows as in the other bodies.
  for (const auto& [wrap, body] : std::vector<std::pair<std::string, std::string>>{
           {"NO", "999.25\t999.25\n999.5\t1\n"},
           {"NO", "999.25,999.25\n999.5,1\n"},
           {"YES", "999.25\n999.25 999.5\n1\n"},
       }) {
    SCOPED_TRACE(body);
    // fmt checks a format string at compile time unless it is wrapped in runtime(); `head` is an
    // ordinary string, and its one pair of braces takes the WRAP value.
    LasFile t = parse_text(fmt::format(fmt::runtime(head), wrap) + body);
    EXPECT_EQ(t.curve("DEPT").data, (std::vector<LasValue>{999.25, 999.5}));
    EXPECT_TRUE(t.curve("GR").data[0].is_nan());
    EXPECT_EQ(t.curve("GR").data[1], LasValue(1.0));
  }
}

TEST(ReadPath, DuplicateMnemonicsGetSuffixes) {
  LasFile f = import_las_file(fixture("duplicate_mnemonics.las"));
  EXPECT_EQ(f.curve("GR:1").description, "GAMMA RAY RUN 1");
  // Columns are matched to curves by position, so the two GR curves get separate data even though
  // the file gives them the same name.
  EXPECT_EQ(numbers(f.curve("GR:1").data), (std::vector<double>{1.0, 4.0}));
  EXPECT_EQ(numbers(f.curve("GR:2").data), (std::vector<double>{2.0, 5.0}));
  EXPECT_EQ(numbers(f.curve("DT").data), (std::vector<double>{3.0, 6.0}));
  EXPECT_EQ(f.curve("GR:2").original_mnemonic, "GR");
  EXPECT_EQ(f.well.keys(), (std::vector<std::string>{"COMP:1", "COMP:2"}));
  // Both COMP items carry a suffix, so the plain name finds neither, and the company is left unset
  // rather than taken from one of them.
  EXPECT_EQ(f.well_info().company, std::nullopt);
}

TEST(ReadPath, HeaderLinesWithoutColon) {
  LasFile f = import_las_file(fixture("header_no_colon.las"));
  EXPECT_EQ(f.version.get("VERS")->value, LasValue(2.0));
  EXPECT_EQ(f.well.get("WELL")->value, LasValue("SPRUCE HILL 1"));
  EXPECT_EQ(f.well.get("FLD")->value, LasValue("WEST POOL"));
  EXPECT_EQ(f.well.get("SRVC")->value, LasValue("LOGGERS INC"));
  EXPECT_EQ(f.curve("GR").unit, "GAPI");
}

// Rows that all stop short are padded with missing values at the end. Rows whose counts differ
// from one another are refused, because it is then unclear which column a value belongs to.
TEST(ReadPath, ShortRows) {
  LasFile f = import_las_file(fixture("short_rows_padded.las"));
  EXPECT_TRUE(f.curve("RHOB").data[0].is_nan());
  EXPECT_TRUE(f.curve("RHOB").data[1].is_nan());
  try {
    import_las_file(fixture("short_row_inconsistent.las"));
    // Reached only when the import returns normally; without it, a missing exception would pass
    // unnoticed.
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Parse error: data rows have inconsistent column counts");
  }
}

// LAS 1.2 puts the description of a text well item before the colon and the value after it. The
// parser therefore reads the version section first, wherever it stands, and hands its number to
// the well section.
TEST(ReadPath, Las12WellFieldsAreExchanged) {
  LasFile f = import_las_file(fixture("las12_swapped.las"));
  EXPECT_EQ(f.well.get("WELL")->value, LasValue("ANY ET AL 12-34-12-34"));
  EXPECT_EQ(f.well.get("WELL")->description, "WELL");
  // STRT keeps its number as the value: the exchange does not touch the numeric range items.
  EXPECT_EQ(f.well.get("STRT")->value, LasValue(1670.0));
  auto w = f.well_info();
  EXPECT_EQ(w.company, "ANY OIL COMPANY INC.");
  EXPECT_EQ(w.uwi, "100123401234W500");
  EXPECT_EQ(w.step, -0.125);
  // Curve lines are parsed without regard to the version, so nothing is exchanged here; the blanks
  // between the code groups keep the value a text.
  EXPECT_EQ(f.curve("DT").value, LasValue("60 520 32 00"));
}

TEST(ReadPath, UnknownSectionsAndStrayContent) {
  LasFile f = import_las_file(fixture("unknown_sections.las"));
  ASSERT_EQ(f.issues.size(), 2u);
  // Stray content is reported while the text is cut into sections, before any section is parsed,
  // so it comes ahead of the unknown section's issue.
  EXPECT_EQ(f.issues[0].code, "CONTENT_OUTSIDE_SECTION");
  EXPECT_EQ(f.issues[0].line, 1u);
  EXPECT_EQ(f.issues[1].code, "UNKNOWN_SECTION");
  EXPECT_EQ(f.issues[1].message, "preserving unknown section '~Tops'");
  EXPECT_EQ(f.issues[1].line, 10u);
  // The key drops the tilde that the message keeps. Body lines are joined by line feeds with their
  // own blanks intact, and no line feed follows the last.
  EXPECT_EQ(f.extra_sections.at("Tops"), " BASAL QUARTZ   1502.5\n MISSISSIPPIAN  1540.0");
  // "~Other information about the well" is the other section, not a second
  // well section.
  EXPECT_EQ(f.other, " Logged after reaming.");
  EXPECT_TRUE(f.well.is_empty());
}

TEST(ReadPath, Encodings) {
  LasFile le = import_las_file(fixture("utf16le_bom.las"));
  // Decoded text is UTF-8 whatever the file's encoding. The literal is split before the 5 because
  // a hex escape takes in all the hex digits that follow: "\xAC5" would be one escape, too large
  // for a char. The same holds for the splits before A, D and C below.
  EXPECT_EQ(le.well.get("WELL")->value, LasValue("NORTH RIDGE \xC3\xA9\xE2\x82\xAC"
                                                 "5"));
  LasFile nobom = import_las_file(fixture("utf16le_nobom_ascii.las"));
  EXPECT_EQ(nobom.well.get("WELL")->value, LasValue("NORTH RIDGE 5"));
  EXPECT_EQ(numbers(nobom.curve("GR").data)[0], 55.5);
  LasFile w = import_las_file(fixture("windows1252.las"));
  EXPECT_EQ(w.well.get("WELL")->value, LasValue("MONTR\xC3\x89"
                                                "AL 2"));
  EXPECT_EQ(w.well.get("LOC")->value, LasValue("45\xC2\xB0N 73\xC2\xB0W"));
  EXPECT_EQ(w.well.get("COMP")->value, LasValue("\xE2\x82\xACURO \xE2\x80\x9C"
                                                "DRILL\xE2\x80\x9D"));
  EXPECT_EQ(w.curve("TEMP").unit, "\xC2\xB0"
                                  "C");
  LasFile bom = import_las_file(fixture("utf8_bom.las"));
  // Two encodings of one company name must decode to the same text.
  EXPECT_EQ(bom.well.get("COMP")->value, w.well.get("COMP")->value);
}

TEST(ReadPath, Las3IsRefused) {
  try {
    import_las_file(fixture("las3_refused.las"));
    FAIL();
  } catch (const LasError& e) {
    // The kind sets a file that the reader declines apart from one that is malformed or cannot be
    // read.
    EXPECT_EQ(e.kind(), LasErrorKind::Unsupported);
    EXPECT_EQ(e.display(),
              "Unsupported LAS input: LAS 3 section groups are present. This implementation handles non-v3 LAS only.");
  }
}

TEST(ReadPath, UnreadableFile) {
  try {
    import_las_file(fixture("does_not_exist.las"));
    FAIL();
  } catch (const LasError& e) {
    // Mapping gives up quietly when the file cannot be opened; the buffered read that follows
    // opens it again and reports the system's error number.
    EXPECT_EQ(e.display(), "I/O error: No such file or directory (os error 2)");
  }
  try {
    // A directory can be opened for reading, so the failure comes from the check of the file type
    // after the open.
    import_las_file(QUARVEL_TEST_FIXTURES);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), LasErrorKind::Io);
  }
}

TEST(ParseText, Failures) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "Parse error: no LAS sections were found in the input"},
      {"VERS. 2.0\n", "Parse error: no LAS sections were found in the input"},
      {"~V\n VERS. 2.0 :\n~W\n STRT.M 1 :\n", "Parse error: no curve section could be parsed from the LAS file"},
      {"~V\n~C\n# only a comment\n\n~A\n1\n", "Parse error: no curve section could be parsed from the LAS file"},
      {"~C\n A. :\n~A\n1\n2 3\n", "Parse error: data rows contain more values (2) than defined curves (1)"},
      {"~C\n A. :\n B. :\n~A\n1 2\n1 *\n", "Parse error: line 6 contains non-numeric placeholder data"},
      {"~C\n A. :\n~Drilling_Definition\n",
       "Unsupported LAS input: LAS 3 section groups are present. This implementation handles non-v3 LAS only."},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
  ReadOptions bad;
  bad.encoding = "ebcdic";
  // The encoding name is refused while decoding, before any section is looked at.
  EXPECT_EQ(failure("~C\n A. :\n", bad), "Parse error: unknown encoding 'ebcdic'");
  ReadOptions bad_null;
  bad_null.null_policy = std::vector<NullRule>{NullRuleRegexReplace{"(", "x"}};
  // Only the start is compared, since the rest of the message describes the regex error itself.
  // The text needs a curve, because a missing curve section is refused before the null rules are
  // resolved.
  EXPECT_EQ(failure("~C\n A. :\n", bad_null).rfind("Parse error: invalid null regex: ", 0), 0u);
}

// Repeated sections follow two rules: the first version section counts, while for the well and
// data sections the last one replaces those before it. So VERS is 2.0 and not 1.2, and the row 1
// is gone.
TEST(ParseText, SectionOrderAndRepeats) {
  LasFile f = parse_text("~V\n VERS. 2.0 :\n WRAP. :\n~V\n VERS. 1.2 :\n~W\n WELL. FIRST :\n~W\n WELL. SECOND :\n"
                         "~C\n A.M :\n~A\n1\n~A\n2\n3\n");
  EXPECT_EQ(f.summary.las_version, "2");
  // An empty WRAP value counts as not given.
  EXPECT_EQ(f.summary.wrap_mode, "NO");
  EXPECT_EQ(f.well.get("WELL")->value, LasValue("SECOND"));
  EXPECT_EQ(numbers(f.curve("A").data), (std::vector<double>{2.0, 3.0}));
  LasFile no_vers = parse_text("~C\n A.M :\n");
  EXPECT_EQ(no_vers.summary.las_version, "unknown");
  LasFile text_vers = parse_text("~V\n VERS. two :\n~C\n A. :\n");
  EXPECT_EQ(text_vers.summary.las_version, "unknown");
  LasFile empty_dlm = parse_text("~V\n DLM. :\n~C\n A. :\n B. :\n~A\n1\t2\n");
  // A DLM item that is present but empty is taken as it stands, with no inference from the data;
  // the row is still split at its tab.
  EXPECT_EQ(empty_dlm.summary.delimiter, "");
  EXPECT_EQ(numbers(empty_dlm.curve("B").data), (std::vector<double>{2.0}));
}

// A unit given in the options wins. Otherwise the well section and the index curve must agree: M
// with M gives M, while FT against M gives no unit rather than a guess.
TEST(ParseText, IndexUnitAndKind) {
  ReadOptions o;
  o.index_unit = "feet";
  EXPECT_EQ(parse_text("~C\n DEPT.M :\n", o).index_unit, "feet");
  EXPECT_EQ(parse_text("~W\n STRT.M 1 :\n STOP.M 2 :\n STEP.M 1 :\n~C\n DEPT.M :\n").index_unit, "M");
  EXPECT_EQ(parse_text("~W\n STRT.FT 1 :\n~C\n DEPT.M :\n").index_unit, std::nullopt);
  LasFile t = parse_text("~C\n ETIM.S :\n");
  EXPECT_EQ(t.index.kind, IndexKind::Time);
  EXPECT_EQ(t.index_unit, std::nullopt);
}

TEST(ParseText, CaseRuleAppliesToEveryMnemonic) {
  ReadOptions o;
  o.mnemonic_case = MnemonicCase::Lower;
  LasFile f = parse_text("~V\n VERS. 2.0 :\n~W\n Comp. ACME :\n~C\n DEPT.M :\n Gr.GAPI :\n~A\n1 2\n", o);
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"dept", "gr"}));
  EXPECT_EQ(f.index.curve_id, "dept");
  EXPECT_EQ(f.index.kind, IndexKind::Depth);
  // The parser asks for VERS in capitals although the items are stored in lower case, so lookups
  // must follow the same case rule as storage.
  EXPECT_EQ(f.summary.las_version, "2");
  EXPECT_EQ(f.well_info().company, "ACME");
  EXPECT_EQ(f.curves.mnemonic_case, MnemonicCase::Lower);
}

TEST(ParseText, DTypesAndPolicies) {
  ReadOptions o;
  o.null_policy = NullPolicyCommon{};
  // Types go by curve position: A is detected, B is kept as text, and C lies beyond the end of the
  // list. There is no NULL item either, so C's two missing cells come from the null policy alone.
  o.dtypes = std::vector<DType>{DType::Auto, DType::Text};
  LasFile f = parse_text("~C\n A. :\n B. :\n C. :\n~A\n1 2 null\n2 3 9999.25\n", o);
  EXPECT_EQ(f.curve("B").data, (std::vector<LasValue>{LasValue("2"), LasValue("3")}));
  EXPECT_TRUE(f.curve("C").data[0].is_nan());
  EXPECT_TRUE(f.curve("C").data[1].is_nan());
  ReadOptions none;
  none.read_policy = ReadPolicyNone{};
  LasFile raw = parse_text("~C\n A. :\n~A\n1.2.3\n", none);
  // With no substitutions run, a cell with two points is not a number and stays one text.
  EXPECT_EQ(raw.curve("A").data, (std::vector<LasValue>{LasValue("1.2.3")}));
}

// A file large enough for the hash to run on its own thread beside the
// reads and the parse: the fingerprint is still FNV-1a of the raw bytes, and
// the cells are those of the text read in memory. The same with a CR in the
// data (the bytes are then decoded, the hash finished first) and with a
// parse that fails.
TEST(ReadPath, LargeFileFingerprintBesideTheParse) {
  const auto dir = large_file_dir("large");
  std::string text = large_file_head(" A.U : A\n B.U : B\n");
  for (int r = 0; r < 200000; ++r) text += std::to_string(1000 + r) + ".125 " + std::to_string(r % 977) + ".5 -999.25\n";
  // The rows come to about 4.9 million bytes against a limit of 4,194,304. Below the limit the
  // test would still pass, but without touching the mapping or the hashing thread.
  ASSERT_GT(text.size(), std::size_t{4} << 20);
  std::string with_cr = text;
  // The search starts 30 bytes before the end and goes backwards. The last rows are 25 bytes long,
  // so it lands on the line end of the third row from last; a scan for CR that stopped early would
  // miss it.
  with_cr.insert(with_cr.rfind('\n', with_cr.size() - 30), "\r");  // a CR LF line end
  // The bad row comes last, so the parse fails only after going through the whole text, with the
  // hashing thread already started on the same bytes.
  std::string failing = text + "1 2 **\n";
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"plain", text}, {"cr", with_cr}, {"failing", failing}}) {
    const auto path = dir / (name + ".las");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // file is read.
    std::ofstream(path, std::ios::binary) << bytes;
    if (name == "failing") {
      EXPECT_THROW(import_las_file(path), LasError);
      // Counting rows still checks their cells, so it must fail on the same input.
      EXPECT_THROW(read_path(path, ReadOptions{}, DataKept::RowCount), LasError);
      continue;
    }
    LasFile f = import_las_file(path);
    // Rows counted only: the same summary (fingerprint and row count among
    // it) and issues, and no cell.
    const LasFile counted = read_path(path, ReadOptions{}, DataKept::RowCount);
    EXPECT_EQ(counted.summary, f.summary) << name;
    EXPECT_EQ(counted.issues, f.issues) << name;
    EXPECT_EQ(counted.keys(), f.keys()) << name;
    for (const auto& curve : counted.curves) EXPECT_TRUE(curve.data.empty()) << name;
    // The hash covers the CR too: it belongs to the bytes of the file, not to the decoded text.
    EXPECT_EQ(f.summary.source_fingerprint, fingerprint_bytes(bytes)) << name;
    EXPECT_EQ(f.provenance.source_fingerprint, fingerprint_bytes(bytes)) << name;
    DecodedText decoded = decode_bytes(bytes, ReadOptions{});
    LasFile g = parse_las_text(decoded, Provenance::from_path(path, fingerprint_bytes(bytes), 0), ReadOptions{});
    // Fatal on a mismatch, because the loops below index both documents with the same row numbers.
    ASSERT_EQ(f.row_count(), g.row_count()) << name;
    EXPECT_EQ(f.encoding, g.encoding) << name;
    for (std::size_t c = 0; c < f.curves.items.size(); ++c)
      for (std::size_t r = 0; r < f.row_count(); r += 997)
        EXPECT_EQ(f.curves.items[c].data[r].display_string(), g.curves.items[c].data[r].display_string());
  }
  std::filesystem::remove_all(dir);
}

// A large file cut short while it is read is read as it is after the cut,
// never the death of the process.
TEST(ReadPath, LargeFileTruncatedWhileRead) {
  const auto dir = large_file_dir("cut");
  std::string text = large_file_head(" A.U : A\n");
  std::size_t cut = 0;
  for (int r = 0; r < 300000; ++r) {
    text += std::to_string(1000 + r) + ".125 " + std::to_string(r % 977) + ".5\n";
    // Taken after row 999 is appended, so the cut falls on a line end and leaves exactly 1000
    // whole rows.
    if (r == 999) cut = text.size();
  }
  ASSERT_GT(text.size(), std::size_t{4} << 20);
  const auto path = dir / "cut.las";
  std::ofstream(path, std::ios::binary) << text;
  int calls = 0;
  test_hooks::after_mapping = [&](const std::filesystem::path& p) {
    // Cuts the file between mapping and reading. Touching the lost pages marks the mapping as
    // truncated, its result is dropped, and read_path starts again with a buffered read of the
    // short file.
    if (calls++ == 0) std::filesystem::resize_file(p, cut);
  };
  LasFile f = import_las_file(path);
  // The hook refers to local variables of this test, so it must not outlive them.
  test_hooks::after_mapping = nullptr;
  // One call shows that the file was really mapped, and that the second read did not map it again.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(f.row_count(), 1000u);
  EXPECT_EQ(f.summary.source_fingerprint, fingerprint_bytes(std::string_view(text).substr(0, cut)));
  // Item 0 is DEPT, so item 1 is A; its last row has 999 % 977 = 22, written as 22.5.
  EXPECT_EQ(f.curves.items[1].data[999].display_string(), "22.5");
  std::filesystem::remove_all(dir);
}
