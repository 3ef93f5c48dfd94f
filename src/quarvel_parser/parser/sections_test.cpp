/*
 * Checks how LAS text is cut into sections and how header lines turn into mnemonic, unit, value
 * and description. Small tables fix the expected results of the single functions, while the larger
 * tests run two routes over the same input and demand the same answer: the linear scan against its
 * regex, and deferred data capture against line-by-line capture. Captures hold views into the
 * input string, so each test keeps its text alive and unchanged while it reads them. Issues are
 * gathered in a vector the caller passes in, whereas failures arrive as LasError.
 */
#include "quarvel_parser/parser/sections.hpp"

#include <random>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_parser/parser/data.hpp"

using namespace quarvel_parser::parser;
using quarvel_core::LasError;

// Case and blanks around the letter do not matter: "  ~w  " is still Well. A "Log_" name maps to
// the plain kinds, so "~Log_Data" is Data, while "~Core_Data" and "~Drilling_Definition" become
// Las3Group. A header that fits nothing, such as "~Tops", yields Unknown and is not an error.
TEST(ClassifySection, HeaderKinds) {
  struct Case {
    std::string header;
    SectionKind kind;
  } cases[] = {
      {"~Version Information", SectionKind::Version},
      {"~ WELL INFORMATION", SectionKind::Well},
      {"~Curve", SectionKind::Curve},
      {"~Params", SectionKind::Parameter},
      {"~Other", SectionKind::Other},
      {"~ASCII Log Data", SectionKind::Data},
      {"~A", SectionKind::Data},
      {"~Tops", SectionKind::Unknown},
      {"~Log_Definition", SectionKind::Curve},
      {"~Log_Parameter", SectionKind::Parameter},
      {"~Log_Data", SectionKind::Data},
      {"~Core_Data", SectionKind::Las3Group},
      {"~Drilling_Definition", SectionKind::Las3Group},
      {"  ~w  ", SectionKind::Well},
      // The letter after the tilde decides before any word in the header.
      {"~Other information about the well", SectionKind::Other},
      {"~Parameters of the curve set", SectionKind::Parameter},
      {"~Curve information (well logs)", SectionKind::Curve},
      {"~ Other", SectionKind::Other},
      {"~ Parameter", SectionKind::Parameter},
      {"~ curve info", SectionKind::Curve},
      {"~ Version", SectionKind::Version},
      {"~Xyz", SectionKind::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_section(c.header), c.kind) << c.header;
}

TEST(CaptureSections, BodiesLineNumbersAndStrayContent) {
  std::vector<IngestIssue> issues;
  std::string text = "# made by hand\n\n~V\n VERS. 2.0 :\n\n~Tops\nA 100\n  ~A\n1 2\n";
  auto caps = capture_sections(text, issues);
  ASSERT_EQ(caps.size(), 3u);
  EXPECT_EQ(caps[0].line_number, 3u);
  ASSERT_EQ(caps[0].body.size(), 2u);
  EXPECT_EQ(caps[0].body[0].number, 4u);
  EXPECT_EQ(caps[0].body[0].text, " VERS. 2.0 :");
  EXPECT_EQ(caps[0].body[1].text, "");
  EXPECT_EQ(caps[2].header_line, "  ~A");
  EXPECT_EQ(caps[2].kind, SectionKind::Data);
  // join_body puts a newline between lines, not after each one. The single "\n" here separates the
  // VERS line from the empty line that follows it.
  EXPECT_EQ(join_body(caps[0]), " VERS. 2.0 :\n");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].code, "CONTENT_OUTSIDE_SECTION");
  EXPECT_EQ(issues[0].message, "ignoring content before first LAS section");
  EXPECT_EQ(issues[0].line, 1u);
  EXPECT_EQ(issues[0].severity, quarvel_core::asset::IssueSeverity::Warning);
}

// The last input does contain "~V", but "#" is its first non-blank character, so it opens no
// section. Empty text throws just as text without headers does.
TEST(CaptureSections, NoSectionFails) {
  for (std::string text : {"", "\n\n", "VERS. 2.0\n", " # ~V\n"}) {
    std::vector<IngestIssue> issues;
    try {
      capture_sections(text, issues);
      ADD_FAILURE() << text;
    } catch (const LasError& e) {
      EXPECT_EQ(e.display(), "Parse error: no LAS sections were found in the input");
    }
  }
}

// Blanks and repeated tildes go from the front and blanks from the end. A bare "~" leaves an empty
// key, so callers must be ready for one.
TEST(ExtraSectionKey, StripsTildesAndBlanks) {
  EXPECT_EQ(extra_section_key("  ~~ Tops  "), "Tops");
  EXPECT_EQ(extra_section_key("~Tops"), "Tops");
  EXPECT_EQ(extra_section_key("~"), "");
}

// The section name changes the result: "A.B..M 5" splits at the double dot under "Curves"
// (mnemonic "A.B.", unit "M") but at the first dot under "Well" (mnemonic "A", unit "B..M"). Where
// a line has several colons, the last one starts the description, which keeps "12:30" and
// "ACME:OIL" whole.
TEST(HeaderLine, Forms) {
  struct Case {
    std::string line, section;
    ParsedHeaderLine out;
  } cases[] = {
      {"STRT.M 1670.0000 : START DEPTH", "Well", {"STRT", "M", "1670.0000", "START DEPTH"}},
      {"TIME.HH:MM 12:30 : LOG TIME", "Well", {"TIME", "HH:MM", "12:30", "LOG TIME"}},
      {"NULL. -999.25 :", "Well", {"NULL", "", "-999.25", ""}},
      {"WELL Company: ACME", "Well", {"WELL Company", "", "ACME", ""}},
      {"UWI. 0012345 : UNIQUE WELL ID", "Well", {"UWI", "", "0012345", "UNIQUE WELL ID"}},
      {"DEPT .[M] : DEPTH", "Curves", {"DEPT", "M", "", "DEPTH"}},
      {"DEPT. [M] : DEPTH", "Curves", {"DEPT", "", "[M]", "DEPTH"}},
      {"DEPT.M. 100", "Well", {"DEPT", "M", "100", ""}},
      {"CALI ..1IN : CALIPER", "Well", {"CALI", ".1IN", "", "CALIPER"}},
      {"CALI ..1IN : CALIPER", "Curves", {"CALI", ".1IN", "", "CALIPER"}},
      {"DEPT  .. 100", "Curves", {"DEPT", ".", "100", ""}},
      {"DEPT  .. 100", "Well", {"DEPT", "", "100", ""}},
      {"A.B..M 5", "Curves", {"A.B.", "M", "5", ""}},
      {"A.B..M 5", "Well", {"A", "B..M", "5", ""}},
      {"BS .1000 LBF 12 : LOAD", "Parameter", {"BS", "1000 LBF", "12", "LOAD"}},
      {"GR  .GAPI   07 310 01 00  :  2  GAMMA RAY", "Curves", {"GR", "GAPI", "07 310 01 00", "2  GAMMA RAY"}},
      {"RHOB.(G/C3) : DENSITY", "Curves", {"RHOB", "G/C3", "", "DENSITY"}},
      {"DEPT.[ : x", "Curves", {"DEPT", "[", "", "x"}},
      {"COMP.  ACME:OIL : COMPANY", "Well", {"COMP", "", "ACME:OIL", "COMPANY"}},
      {"X.a:b:c", "Well", {"X", "a:b", "", "c"}},
      {"GR GAMMA RAY", "Curves", {"GR", "", "GAMMA RAY", ""}},
      {"GR", "Curves", {"GR", "", "", ""}},
      {"DATE.  2019-03-21 :", "Well", {"DATE", "", "2019-03-21", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_header_line(c.line, c.section), c.out) << c.line << " in " << c.section;
  // A line of blanks and tabs counts as empty, so a caller has to skip blank lines before parsing
  // them as headers.
  try {
    parse_header_line("  \t ", "Well");
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Parse error: empty header line");
  }
}

// Text is kept wherever a number would lose something: "007" keeps its zeros, and UWI "100" stays
// text because of its mnemonic although X "-12" becomes a number. Exponents, "NaN" and grouped
// digits such as "1,500.0" also stay text. A blank value gives a default LasValue, not an empty
// string.
TEST(HeaderValue, Typing) {
  struct Case {
    std::string mnemonic, value;
    LasValue out;
  } cases[] = {
      {"STRT", "1670.0000", 1670.0},
      {"NULL", "-999.25", -999.25},
      {"VERS", "2.0", 2.0},
      {"SRVC", "0", LasValue("0")},
      {"UWI", "0012345", LasValue("0012345")},
      {" api ", "42-123", LasValue("42-123")},
      {"UWI", "100", LasValue("100")},
      {"TIME", "12:30", LasValue("12:30")},
      {"X", "1.5E3", LasValue("1.5E3")},
      {"X", "NaN", LasValue("NaN")},
      {"X", "0.5", 0.5},
      {"X", "007", LasValue("007")},
      {"X", "   ", LasValue()},
      {"X", "1,500.0", LasValue("1,500.0")},
      {"X", "-12", -12.0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_header_value(c.mnemonic, c.value), c.out) << c.mnemonic << "=" << c.value;
}

// The swap needs a version of 1.2 and the Well section, whatever the section's case; with no
// version known nothing swaps. STRT and NULL are exempt, and the mnemonic is compared without
// regard to case or outer blanks.
TEST(HeaderValue, WellFieldsSwapInLas12Only) {
  EXPECT_TRUE(should_swap_well_fields(1.2, "Well", "WELL"));
  EXPECT_TRUE(should_swap_well_fields(1.2, "well", "COMP"));
  EXPECT_FALSE(should_swap_well_fields(1.2, "Well", " strt "));
  EXPECT_FALSE(should_swap_well_fields(1.2, "Well", "NULL"));
  EXPECT_FALSE(should_swap_well_fields(2.0, "Well", "WELL"));
  EXPECT_FALSE(should_swap_well_fields(std::nullopt, "Well", "WELL"));
  EXPECT_FALSE(should_swap_well_fields(1.2, "Parameter", "WELL"));
}

TEST(HeaderSection, ItemsCaseRuleAndSwap) {
  std::vector<IngestIssue> issues;
  std::string text = "~W\n# comment\n WELL. WELL: ANY ET AL 12-34\n STRT.M 1670 : START\n comp. COMPANY: ACME\n";
  auto caps = capture_sections(text, issues);
  ReadOptions o;
  o.mnemonic_case = MnemonicCase::Upper;
  auto s = parse_header_section(caps[0], "Well", 1.2, o, issues);
  ASSERT_EQ(s.len(), 3u);
  EXPECT_EQ(s.items[0].mnemonic, "WELL");
  EXPECT_EQ(s.items[0].value, LasValue("ANY ET AL 12-34"));
  EXPECT_EQ(s.items[0].description, "WELL");
  EXPECT_EQ(s.items[0].line_number, 3u);
  EXPECT_EQ(s.items[0].raw_line, " WELL. WELL: ANY ET AL 12-34");
  EXPECT_EQ(s.items[1].value, LasValue(1670.0));
  EXPECT_EQ(s.items[1].description, "START");
  // The case rule reaches original_mnemonic too: "comp" in the text is stored as "COMP".
  EXPECT_EQ(s.items[2].original_mnemonic, "COMP");
  EXPECT_EQ(s.items[2].value, LasValue("ACME"));
  EXPECT_EQ(s.mnemonic_case, MnemonicCase::Upper);
  // Parsing leaves the capture as it was, so the same one can be read again as version 2.0, where
  // value and description keep the order of the line.
  auto v2 = parse_header_section(caps[0], "Well", 2.0, ReadOptions{}, issues);
  EXPECT_EQ(v2.items[0].value, LasValue("WELL"));
  EXPECT_EQ(v2.items[0].description, "ANY ET AL 12-34");
  EXPECT_TRUE(issues.empty());
}

// The scan for the spaced double-point unit form gives what the pattern
// gives, on ASCII and Unicode blanks alike.
TEST(HeaderLine, DoubleDotScanAgreesWithThePattern) {
  // The regex serves as the reference here, so a change to the scan or to the pattern constant
  // must be matched in the other.
  Regex re = Regex::compile(kCurveDoubleDotSpacedPattern);
  // Entries are whole characters, so random joins remain valid UTF-8. U+180E and U+200B look like
  // blanks but lack the Unicode White_Space property, which catches a scan that takes in too much.
  const std::vector<std::string> alphabet = {
      "a", " ", ".", "\t", "M", "1", "\xC2\xA0", "\xC2\x85", "\xE2\x80\x83", ":", "\xE1\xA0\x8E", "\xE2\x80\x8B"};
  // The fixed seed gives the same strings on every run, so a failure can be repeated.
  std::mt19937 rng(77);
  for (int round = 0; round < 30000; ++round) {
    std::string s;
    std::size_t len = 1 + rng() % 14;
    for (std::size_t i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
    auto g = re.captures(s);
    auto m = match_curve_double_dot_spaced(s);
    ASSERT_EQ(g.has_value(), m.has_value()) << "'" << s << "'";
    if (!m) continue;
    // A group that took no part becomes an empty string, since the scan's result has no way to
    // tell a missing value from an empty one.
    auto group = [&](std::size_t k) { return k < g->size() && (*g)[k] ? std::string(*(*g)[k]) : std::string(); };
    EXPECT_EQ(std::string(m->name), group(1)) << s;
    EXPECT_EQ(std::string(m->unit), group(2)) << s;
    EXPECT_EQ(std::string(m->value), group(3)) << s;
  }
  // A long blank run not followed by points stays linear and finds the
  // later match.
  std::string longline = "A" + std::string(200000, ' ') + "B .." + "M 5";
  auto m = match_curve_double_dot_spaced(longline);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->unit, "M");
  EXPECT_EQ(m->value, "5");
  // The blanks inside the name survive: only the run directly before ".." separates the mnemonic
  // from the unit.
  EXPECT_EQ(parse_header_line(longline, "Curves").mnemonic, "A" + std::string(200000, ' ') + "B");
}

// A deferred data body of many megabytes, searched and counted in pieces,
// ends where the line-by-line capture ends it: at the first line whose
// first non-blank character is "~", however the pieces fall.
TEST(CaptureSections, LongDataBodyEndsWhereTheLinesSayInEveryPiece) {
  // The row is 26 bytes long and holds neither tab nor comma; the offsets and the "SPACE" result
  // below depend on both facts.
  const std::string row = "1000.5 2.25 -999.25 3 ~ 4\n";  // a "~" inside a line opens nothing
  std::string body;
  while (body.size() < (std::size_t{21} << 20)) body += row;
  const std::string head = "~V\n VERS. 2.0 :\n~A\n";
  // The later section's line of blanks reaches across the end of a 4 MiB
  // piece (counted from the body's start) to its "~"; or lies inside a
  // piece; or there is none; or it follows the body.
  const std::size_t piece = std::size_t{4} << 20;
  // The header has five blanks before its "~". Starting at piece - 2 they straddle the boundary,
  // and starting at 2 * piece - 5 they end on it, so "~" is the first byte of the next piece. Zero
  // stands for no inserted section.
  for (std::size_t blank_start : {std::size_t{0}, piece - 2, 2 * piece - 5, 3 * piece + 7, body.size()}) {
    std::string text = head + body;
    if (blank_start > 0) {
      // Cut the body at a line start some way before, then pad with a blank
      // line so the section line starts exactly at `blank_start`.
      std::size_t cut = blank_start < body.size() ? blank_start - 40 : body.size();
      while (cut < body.size() && body[cut - 1] != '\n') ++cut;
      // The cut moves forward at most 25 bytes from 40 before `blank_start`, so at least 15 remain
      // and this unsigned subtraction cannot wrap.
      std::string pad = blank_start < body.size() ? std::string(blank_start - cut - 1, ' ') + "\n" : "";
      text = head + body.substr(0, cut) + pad + "   \t ~Other\nfree text\n" + body.substr(cut);
      ASSERT_EQ(text.substr(head.size() + cut + pad.size(), 6), "   \t ~");
    }
    const std::size_t at = blank_start;
    // Reference: the capture of the same text line by line.
    std::vector<IngestIssue> issues, reference_issues;
    // Both captures view the same `text`, which is what makes the pointer comparisons below
    // meaningful.
    auto deferred = capture_sections(text, issues, true);
    auto lines = capture_sections(text, reference_issues, false);
    ASSERT_EQ(deferred.size(), lines.size()) << at;
    const auto& d = deferred[1];
    const auto& l = lines[1];
    ASSERT_TRUE(d.body_deferred);
    EXPECT_EQ(d.body_line_count, l.body.size()) << at;
    // With no lines the field is compared with itself, because front() on an empty vector is
    // undefined.
    EXPECT_EQ(d.body_first_line, l.body.empty() ? d.body_first_line : l.body.front().number);
    if (!l.body.empty()) {
      EXPECT_EQ(d.body_text.data(), l.body.front().text.data());
      // The span must stop where the last line's text stops, so the newline before the next header
      // is not part of it.
      EXPECT_EQ(d.body_text.data() + d.body_text.size(), l.body.back().text.data() + l.body.back().text.size()) << at;
    }
    // Later line numbers depend on the newlines counted inside the deferred body, so a miscount in
    // one piece shows up here.
    for (std::size_t s = 2; s < lines.size(); ++s) {
      EXPECT_EQ(deferred[s].header_line, lines[s].header_line);
      EXPECT_EQ(deferred[s].line_number, lines[s].line_number) << at;
    }
    // The tab before "~Other" belongs to that header line and must not make the data body look
    // tab-delimited.
    EXPECT_EQ(infer_capture_delimiter(d), infer_delimiter(l.body)) << at;
  }
  // A long body's delimiter, whichever piece holds the first tab or comma.
  for (std::size_t where : {std::size_t{10}, piece + 3, 3 * piece + 1, body.size() - 2}) {
    for (char mark : {'\t', ','}) {
      std::string marked = body;
      marked[where] = mark;
      std::string text = head + marked;
      std::vector<IngestIssue> issues;
      auto deferred = capture_sections(text, issues, true);
      auto lines = capture_sections(text, issues, false);
      EXPECT_EQ(infer_capture_delimiter(deferred[1]), infer_delimiter(lines[1].body)) << where;
      EXPECT_EQ(infer_capture_delimiter(deferred[1]), mark == ',' ? "COMMA" : "TAB");
      if (mark == '\t') {
        // One row length away is the same column of a neighbouring line. Offset 10 has no row
        // before it, so the comma goes after the tab there and before it elsewhere; the tab must
        // win in both orders.
        marked[where > 26 ? where - 26 : where + 26] = ',';  // a comma in another line too
        // Reassigning `text` ends the use of `deferred` and `lines`, whose views pointed into the
        // earlier contents.
        text = head + marked;
        EXPECT_EQ(infer_capture_delimiter(capture_sections(text, issues, true)[1]), "TAB");
      }
    }
  }
  std::vector<IngestIssue> issues;
  std::string text = head + body;
  EXPECT_EQ(infer_capture_delimiter(capture_sections(text, issues, true)[1]), "SPACE");
}

// The delimiter of a deferred body is the one its lines give, wherever a
// tab or a comma lies: in the body, after a "~" that opens no section, in
// the blanks before the next section's "~", or nowhere.
TEST(CaptureSections, DeferredBodyDelimiterAsItsLinesGiveIt) {
  // Three sections come before or at the data here, so its index is 2, not 1 as in the test above.
  const std::string head = "~V\n VERS. 2.0 :\n~C\n A. :\n B. :\n~A\n";
  // In the "~Other" row the data body is just "1 2"; the tab and comma after it lie outside. The
  // last three bodies have no final newline, so the span runs to the end of the text.
  const std::vector<std::string> bodies = {
      "1 2\n3 4\n",
      "1\t2\n3 4\n",
      "1 2\n3,4\n",
      "1 2 ~x\t9\n3 4\n",
      "1 2 ~x,9\n3 4\n",
      "1 2\n \t~Other\nfree, text\twith both\n",
      "1 2\n3 4 ~ends here\t",
      "1 2\n3 4 ~ends, here",
      "1 2\n3 4\t",
  };
  for (const std::string& body : bodies) {
    const std::string text = head + body;
    std::vector<IngestIssue> issues;
    const auto deferred = capture_sections(text, issues, true);
    const auto lines = capture_sections(text, issues, false);
    // Without this check a capture that fell back to separate lines could pass without testing the
    // deferred route.
    ASSERT_TRUE(deferred[2].body_deferred) << body;
    EXPECT_EQ(infer_capture_delimiter(deferred[2]), infer_delimiter(lines[2].body)) << body;
  }
}
