/*
 * Checks how data rows of a log file become typed columns, from delimiter inference and token
 * splitting through null rules, row widths and wrapped rows to deferred section bodies. Most
 * section tests go through run, which turns plain strings into numbered lines, prepares the
 * substitutions and null rules and calls parse_data_section; fails does the same but returns the
 * error text. Two randomized tests compare a fast path with a slower reference, and outcome_of
 * turns a whole parse into one string for that purpose. The switch for the plain number path is
 * shared between tests, so a test that changes it has to put it back.
 */
#include "quarvel_parser/parser/data.hpp"

#include <atomic>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"

using namespace quarvel_parser::parser;
using quarvel_core::LasError;
using quarvel_core::asset::IssueSeverity;

namespace {

std::vector<BodyLine> lines_of(const std::vector<std::string>& texts) {
  std::vector<BodyLine> out;
  std::uint64_t n = 10;
  for (const auto& t : texts) out.push_back({n++, t});
  return out;
}

// Columns come first by curve and then by row: columns[2][0] is the third curve's value in the
// first row.
struct DataRun {
  std::vector<std::vector<LasValue>> columns;
  std::vector<IngestIssue> issues;
};

// The curves are named C0, C1 and so on, which is what a dtype map in the options has to use as
// its keys. The header null reaches the parser only through the resolved rules, so leaving it out
// means the file declares no null value.
DataRun run(const std::vector<std::string>& texts, std::size_t ncurves, std::string_view delimiter = "SPACE",
            bool wrapped = false, const ReadOptions& options = ReadOptions{},
            std::optional<double> header_null = std::nullopt) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < ncurves; ++i) keys.push_back("C" + std::to_string(i));
  auto subs = compile_read_substitutions(options.read_policy);
  auto rules = resolve_null_rules(options.null_policy, header_null);
  auto lines = lines_of(texts);
  DataRun r;
  r.columns = parse_data_section(lines, keys, delimiter, wrapped, subs, rules, options, r.issues);
  return r;
}

// Only a LasError is turned into text; another exception escapes and fails the test by itself. A
// parse that succeeds gives "no failure", which matches none of the expected messages.
std::string fails(const std::vector<std::string>& texts, std::size_t ncurves, bool wrapped = false) {
  try {
    run(texts, ncurves, "SPACE", wrapped);
  } catch (const LasError& e) {
    return e.display();
  }
  return "no failure";
}

}  // namespace

// One line is enough to decide: a tab anywhere beats a comma, and a comma beats blanks. In the
// first case the only tab stands in a line starting with "#", and it still counts.
TEST(Delimiter, Inference) {
  EXPECT_EQ(infer_delimiter(lines_of({"1 2", "3,4", "# a\tb"})), "TAB");
  EXPECT_EQ(infer_delimiter(lines_of({"1 2", "3,4"})), "COMMA");
  EXPECT_EQ(infer_delimiter(lines_of({"1 2"})), "SPACE");
  EXPECT_EQ(infer_delimiter({}), "SPACE");
}

// Unquoted empty fields vanish, so "1,,3" gives two tokens and the 3 moves one place left, while a
// quoted empty string between blanks stays as a token. Delimiter names are matched without regard
// to case or outer blanks, and an empty or unknown name splits on white space.
TEST(Splitting, Delimiters) {
  struct Case {
    std::string line, delimiter;
    std::vector<std::string> tokens;
  } cases[] = {
      {"1,,3", "COMMA", {"1", "3"}},
      {" 1 , 2 ,3 ", " comma ", {"1", "2", "3"}},
      {"10\t\"a b\"\t3", "TAB", {"10", "a b", "3"}},
      {"10\t\t3", "TAB", {"10", "3"}},
      {"'x\"y'\t\"it's\"", "TAB", {"x\"y", "it's"}},
      {"a\"b\tc\"d", "TAB", {"ab\tcd"}},
      {"1 \"\" 3", "SPACE", {"1", "", "3"}},
      {"1 \"a  b\" 'c d' 4", "SPACE", {"1", "a  b", "c d", "4"}},
      {"1\t2  3", "", {"1", "2", "3"}},
      {"1 2", "PIPE", {"1", "2"}},
      {"ab\"cd", "SPACE", {"ab", "cd"}},
      {"1,2 3", "SPACE", {"1,2", "3"}},
      {"\"'q'\"", "SPACE", {"q"}},
      {"1\xC2\xA0"
       "2",
       "SPACE",
       {"1", "2"}},  // a no-break space is white space
      {"1\xE2\x80\x8B"
       "2",
       "SPACE",
       {"1\xE2\x80\x8B"
        "2"}},  // a zero-width space is not
      {"1\xE2\x80\x83"
       "2",
       "SPACE",
       {"1", "2"}},  // em space is
  };
  for (const auto& c : cases) EXPECT_EQ(split_data_line(c.line, c.delimiter), c.tokens) << c.line;
}

// One compiled pattern serves the chunks of a data section read side by
// side: matches from several threads at once must each see their own.
TEST(Splitting, OnePatternMatchesFromManyThreadsAtOnce) {
  // The two alternatives leave different groups unset: digits fill groups 1 and 2, a run of x
  // fills only group 3. A match mixed up between threads therefore shows in which groups are set
  // as well as in their text.
  const Regex re = Regex::compile("(\\d+)-(\\d+)|(x+)");
  std::vector<std::string> inputs, expected_replaced;
  std::vector<std::vector<std::optional<std::string>>> expected_groups;
  for (int i = 0; i < 64; ++i) {
    // For i = 1 the text is "37-1 tail 1"; for i = 3 it is four x characters. Varying lengths and
    // shapes make neighbouring inputs give different results.
    const std::string text = i % 3 == 0
                                 ? std::string(static_cast<std::size_t>(1 + i % 7), 'x')
                                 : std::to_string(i * 37) + "-" + std::to_string(i) + " tail " + std::to_string(i);
    inputs.push_back(text);
    // The expected results come from the same pattern while only one thread runs, so the test
    // measures agreement under concurrency and not whether the replacement itself is right.
    expected_replaced.push_back(re.replace_all(text, "[$2/$1/$3]"));
    std::vector<std::optional<std::string>> groups;
    const auto found = re.captures(text);
    for (const auto& g : *found) groups.push_back(g ? std::optional<std::string>(*g) : std::nullopt);
    expected_groups.push_back(groups);
  }
  // The workers only count mismatches, and the count is atomic because eight threads raise it. The
  // expectation is checked once, on the main thread.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4000; ++round) {
        // Since 7 shares no factor with 64, each thread visits all 64 inputs every 64 rounds. The
        // offsets t * 13 start the eight threads at 0, 13, 26, 39, 52, 1, 14 and 27, so in the
        // same round they work on different inputs.
        const std::size_t i = static_cast<std::size_t>((round * 7 + t * 13) % 64);
        if (re.replace_all(inputs[i], "[$2/$1/$3]") != expected_replaced[i]) ++wrong;
        const auto g = re.captures(inputs[i]);
        // The sizes must agree before the groups are compared, because the loop below indexes the
        // expected groups by the size of the found ones.
        if (!g || g->size() != expected_groups[i].size()) {
          ++wrong;
          continue;
        }
        for (std::size_t k = 0; k < g->size(); ++k)
          if (((*g)[k] ? std::optional<std::string>(*(*g)[k]) : std::nullopt) != expected_groups[i][k]) ++wrong;
      }
    });
  // The threads hold references to locals of this test, so they have to end before those go away
  // and before the count is read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(expected_groups[1].size(), 4u);  // the whole match and three groups, as the pattern has
}

// The whitespace tokenizer's fast path agrees with the engine's pattern.
TEST(Splitting, WhitespaceTokensAgreeWithThePattern) {
  Regex re = Regex::compile(kWhitespaceTokenPattern);
  const std::string alphabet = "ab1 .\t\"'\v\x1c";
  std::mt19937 rng(7);
  // The fixed seed makes a failure repeatable. Strings of 0 to 15 characters from a small alphabet
  // rich in quotes and blanks often hit unclosed, nested and adjacent quotes.
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    std::size_t len = rng() % 16;
    for (std::size_t i = 0; i < len; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
    std::vector<std::string> expected;
    std::size_t pos = 0;
    while (pos < s.size()) {
      // Matching restarts on the rest of the string, which is sound because the pattern has no
      // anchor and looks at nothing before its match. No match means only blanks or stray quotes
      // remain.
      auto g = re.captures(std::string_view(s).substr(pos));
      if (!g) break;
      std::string_view m = *(*g)[0];
      // The token is the whole match with its quotes stripped, not a capture group. Double quotes
      // go first: "'q'" inside double quotes ends as q, but a double-quoted word inside single
      // quotes keeps its double quotes.
      std::string_view t = m;
      while (!t.empty() && t.front() == '"') t.remove_prefix(1);
      while (!t.empty() && t.back() == '"') t.remove_suffix(1);
      while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
      while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
      expected.emplace_back(t);
      // The match is a view into s, so the pointer difference gives its place in the full string
      // even though the search began at pos. Each alternative takes at least one character, so the
      // loop moves forward.
      pos = static_cast<std::size_t>(m.data() - s.data()) + m.size();
    }
    EXPECT_EQ(split_whitespace_tokens(s), expected) << "'" << s << "'";
  }
}

// An Integer cell is kept as text in normalized form, so "007" becomes the text 7, and a token
// that is no integer, such as "3.5", keeps its spelling. Quotes and outer blanks are removed
// before typing, which makes a quoted empty token an empty value.
TEST(TokenTyping, ByDTypeAndNullRules) {
  auto strict = resolve_null_rules(NullPolicyStrict{}, -999.25);
  struct Case {
    std::string token;
    DType dtype;
    LasValue out;
  } cases[] = {
      {"1.5", DType::Auto, 1.5},
      {" \"2.5\" ", DType::Float, 2.5},
      {"''", DType::Auto, LasValue()},
      {"abc", DType::Auto, LasValue("abc")},
      {"007", DType::Integer, LasValue("7")},
      {"+5", DType::Integer, LasValue("5")},
      {"3.5", DType::Integer, LasValue("3.5")},
      {"12", DType::Text, LasValue("12")},
      {"1e3", DType::Auto, 1000.0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_token_to_value(c.token, c.dtype, strict), c.out) << c.token;
  // A null rule applies even to a Text cell. Without rules, the word NaN becomes a number only
  // under Auto and stays a text under Text.
  EXPECT_TRUE(parse_token_to_value("-999.25", DType::Text, strict).is_nan());
  EXPECT_TRUE(parse_token_to_value("NaN", DType::Auto, {}).is_nan());
  EXPECT_EQ(parse_token_to_value("NaN", DType::Text, {}), LasValue("NaN"));
}

// Blank and comment lines give no row. A row wider than the curve list is reported as such even
// when the widths also differ, as with 5 values and then 1; the message about inconsistent counts
// is left for rows that all fit.
TEST(DataSection, RowsAndWidths) {
  auto r = run({"100 1 2", "  # comment", "", "101 1 2"}, 3);
  ASSERT_EQ(r.columns.size(), 3u);
  EXPECT_EQ(r.columns[0], (std::vector<LasValue>{100.0, 101.0}));
  EXPECT_EQ(fails({"100 1 2", "101 1 2", "102 1"}, 3), "Parse error: data rows have inconsistent column counts");
  EXPECT_EQ(fails({"100 1 2", "103 1 2 3"}, 3),
            "Parse error: data rows contain more values (4) than defined curves (3)");
  EXPECT_EQ(fails({"1 2 3 4 5", "1"}, 3), "Parse error: data rows contain more values (5) than defined curves (3)");
  EXPECT_EQ(fails({"100 1 2", "101 * 2"}, 3), "Parse error: line 11 contains non-numeric placeholder data");
  // The placeholder check runs on every line before the width checks.
  EXPECT_EQ(fails({"1 2 3 4", "101 ***"}, 3), "Parse error: line 11 contains non-numeric placeholder data");
  // With no rows there is still one column per curve, so indexing the third is valid and finds it
  // empty.
  EXPECT_TRUE(run({}, 3).columns[2].empty());
}

// Both rows have two values for three curves, so they agree with each other and the third column
// is filled. The filler follows the curve's type: a NaN number by default, the text NaN when all
// curves are text.
TEST(DataSection, NarrowRowsArePaddedWithNaN) {
  auto r = run({"1 2", "3 4"}, 3);
  ASSERT_EQ(r.columns[2].size(), 2u);
  EXPECT_TRUE(r.columns[2][0].is_nan());
  ReadOptions text;
  text.dtypes = DTypeSpecAllText{};
  auto t = run({"1 2", "3 4"}, 3, "SPACE", false, text);
  EXPECT_EQ(t.columns[2], (std::vector<LasValue>{LasValue("NaN"), LasValue("NaN")}));
}

TEST(DataSection, WrappedRows) {
  // Line breaks carry no meaning here: the eight tokens are cut into threes as 100 1 2 and 3 101
  // 4. The remaining 5 6 cannot fill a row and is dropped with one warning that names no line.
  auto r = run({"100", "1 2", "3 101 4", "5 6"}, 3, "SPACE", true);
  EXPECT_EQ(r.columns[0], (std::vector<LasValue>{100.0, 3.0}));
  EXPECT_EQ(r.columns[1], (std::vector<LasValue>{1.0, 101.0}));
  EXPECT_EQ(r.columns[2], (std::vector<LasValue>{2.0, 4.0}));
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].code, "TRAILING_WRAPPED_VALUES");
  EXPECT_EQ(r.issues[0].message, "discarded trailing wrapped values that did not form a full row");
  EXPECT_EQ(r.issues[0].line, std::nullopt);
  EXPECT_EQ(r.issues[0].severity, IssueSeverity::Warning);
  // Wrapped data may carry "*" tokens; they read as texts.
  auto star = run({"1 ***", "2 3"}, 2, "SPACE", true);
  EXPECT_EQ(star.columns[1], (std::vector<LasValue>{LasValue("***"), 3.0}));
  EXPECT_TRUE(star.issues.empty());
}

TEST(DataSection, CommaAndTabDelimiters) {
  // The empty field is dropped and not read as a missing value, so 3 lands in the second column
  // and the third is padded with NaN.
  auto c = run({"1,,3", "4,,6"}, 3, "COMMA");
  EXPECT_EQ(c.columns[0], (std::vector<LasValue>{1.0, 4.0}));
  EXPECT_EQ(c.columns[1], (std::vector<LasValue>{3.0, 6.0}));
  EXPECT_TRUE(c.columns[2][0].is_nan());
  auto t = run({"10\t\"a b\"\t3"}, 3, "TAB");
  EXPECT_EQ(t.columns[1], (std::vector<LasValue>{LasValue("a b")}));
}

TEST(DataSection, NullSentinelsAndDTypes) {
  ReadOptions o;
  o.dtypes = std::map<std::string, DType>{{"C1", DType::Integer}};
  // The null value is compared as a number, so "-999.2500" matches -999.25 despite its extra
  // zeros. C0 and C2 are absent from the dtype map and are read as Auto.
  auto r = run({"1 007 -999.25", "2 +5 -999.2500"}, 3, "SPACE", false, o, -999.25);
  EXPECT_EQ(r.columns[1], (std::vector<LasValue>{LasValue("7"), LasValue("5")}));
  EXPECT_TRUE(r.columns[2][0].is_nan());
  EXPECT_TRUE(r.columns[2][1].is_nan());
  // Without a header null the default policy has nothing to match, and -999.25 stays an ordinary
  // number.
  auto none = run({"1 -999.25"}, 2);
  EXPECT_EQ(none.columns[1], (std::vector<LasValue>{-999.25}));
}

TEST(DataSection, SubstitutionsRunBeforeSplitting) {
  // The line has two tokens as written but fills three columns: "1.2.3" is replaced by two NaN
  // values before the split, which leaves 5 for the third. Splitting first would give a row of
  // two.
  auto r = run({"1.2.3 5"}, 3);
  EXPECT_TRUE(r.columns[0][0].is_nan());
  EXPECT_TRUE(r.columns[1][0].is_nan());
  EXPECT_EQ(r.columns[2][0], LasValue(5.0));
  // The same order separates numbers run together at a minus sign: "1.5-2.5 3" reads as 1.5, -2.5
  // and 3.
  auto minus = run({"1.5-2.5 3"}, 3);
  EXPECT_EQ(minus.columns[1][0], LasValue(-2.5));
}

TEST(IndexUnit, Detection) {
  // The value 1.0 is only a filler; the cases differ in mnemonics and units alone.
  auto well_with = [](std::vector<std::pair<std::string, std::string>> units) {
    std::vector<HeaderItem> items;
    for (auto& [m, u] : units) items.emplace_back(m, u, LasValue(1.0), "");
    return SectionItems<HeaderItem>::from_items(items, MnemonicCase::Preserve);
  };
  CurveItem m("DEPT", "M", LasValue(), "", {});
  // Spellings of one unit agree, so M, m and METRES all support M. A header in feet contradicts
  // the curve and gives no answer, while a unit of S leaves the curve's own unit standing.
  EXPECT_EQ(detect_index_unit(m, well_with({{"STRT", "M"}, {"STOP", "m"}, {"STEP", "METRES"}})), "M");
  EXPECT_EQ(detect_index_unit(m, well_with({{"STRT", "FT"}})), std::nullopt);
  EXPECT_EQ(detect_index_unit(m, well_with({{"STRT", "S"}})), "M");
  CurveItem none("DEPT", "", LasValue(), "", {});
  // A curve without a unit takes it from the well section, in normalized form: F comes back as FT.
  EXPECT_EQ(detect_index_unit(none, well_with({{"STOP", "F"}})), "FT");
  EXPECT_EQ(detect_index_unit(none, well_with({})), std::nullopt);
}

// Case folding comes before duplicate detection, so "gr" and "GR" collide under Upper and become
// GR:1 and GR:2. The value "07 310" keeps its leading zero and inner blank because it stays text,
// and the unit begins after the first dot, so "..1IN" gives ".1IN".
TEST(CurveSection, DefinitionsKeepTheirValueAsText) {
  std::vector<IngestIssue> issues;
  std::string text = "~C\n DEPT.M : DEPTH\n GR .GAPI 07 310 : GAMMA\n gr .GAPI : GAMMA 2\n\n# x\n CALI ..1IN : CAL\n";
  auto caps = capture_sections(text, issues);
  ReadOptions o;
  o.mnemonic_case = MnemonicCase::Upper;
  auto s = parse_curve_section(caps[0], o, issues);
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"DEPT", "GR:1", "GR:2", "CALI"}));
  EXPECT_EQ(s.items[1].value, LasValue("07 310"));
  EXPECT_EQ(s.items[2].original_mnemonic, "GR");
  EXPECT_EQ(s.items[3].unit, ".1IN");
  EXPECT_TRUE(s.items[0].value.is_empty());
}

namespace {

// The prefixes keep the text "1" apart from the number 1, and writing NaN as a word lets two
// results be compared as strings, where NaN as a number would not equal itself.
std::string cell_text(const LasValue& v) {
  if (v.is_nan()) return "NaN";
  if (v.is_text()) return "T:" + *v.as_text();
  if (v.is_empty()) return "E";
  return "N:" + v.display_string();
}

// Failures are results too: the error message takes the place of the cells, so both paths must
// fail alike. The number of issues is added in either case, which also catches a warning that only
// one path gives.
std::string outcome_of(const std::vector<BodyLine>& lines, std::size_t n, const std::vector<ResolvedNullRule>& rules,
                       bool wrapped) {
  std::vector<std::string> keys(n, "C");
  for (std::size_t i = 0; i < n; ++i) keys[i] += std::to_string(i);
  auto subs = compile_read_substitutions(ReadPolicyDefault{});
  std::vector<IngestIssue> issues;
  std::string out;
  try {
    auto cols = parse_data_section(lines, keys, "SPACE", wrapped, subs, rules, ReadOptions{}, issues);
    for (const auto& col : cols) {
      for (const auto& v : col) out += cell_text(v) + " ";
      out += "|";
    }
  } catch (const LasError& e) {
    out = e.display();
  }
  return out + std::to_string(issues.size());
}

}  // namespace

// Lines of plain numbers take a shortcut; a null rule the shortcut does not
// handle (a pattern that never matches) forces the general path, and both
// must read every line alike.
TEST(DataSection, PlainNumberShortcutAgreesWithTheGeneralPath) {
  auto strict = resolve_null_rules(NullPolicyStrict{}, -999.25);
  auto general = strict;
  auto never = resolve_null_rules(std::vector<NullRule>{NullRuleRegexReplace{"(?!)", "x"}}, std::nullopt);
  general.push_back(never[0]);
  // Order matters: the draw below takes three in four cells from the first nine entries, which are
  // plain numbers. The rest are near misses and extremes, such as 9007199254740993, which is 2^53
  // + 1 and has no exact double.
  const char* samples[] = {"1",
                           "-2.5",
                           "+3.",
                           ".5",
                           "-999.25",
                           "-999.2500",
                           "1e3",
                           "1.5E-2",
                           "0.000000000000001",
                           "1234567890123456",
                           "12.34.56",
                           "1-2",
                           "1,5",
                           "NaN",
                           "abc",
                           "\"q\"",
                           "*",
                           "-",
                           ".",
                           "1e",
                           "007",
                           "-0",
                           "9007199254740993",
                           "\t",
                           "  "};
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> texts;
    std::size_t nlines = 1 + rng() % 4;
    std::size_t width = 1 + rng() % 3;
    for (std::size_t l = 0; l < nlines; ++l) {
      std::string line;
      // About half the lines take the round's common width and the others a random one from 1 to
      // 4, so the rounds cover consistent rows as well as width errors.
      std::size_t cells = rng() % 2 ? width : 1 + rng() % 4;
      for (std::size_t c = 0; c < cells; ++c) {
        if (c) line += rng() % 3 ? " " : "\t";
        line += samples[rng() % (rng() % 4 ? 9 : std::size(samples))];
      }
      texts.push_back(line);
    }
    auto lines = lines_of(texts);
    for (bool wrapped : {false, true}) {
      std::size_t n = 1 + rng() % 4;
      EXPECT_EQ(outcome_of(lines, n, strict, wrapped), outcome_of(lines, n, general, wrapped))
          << texts[0] << " / " << texts.size() << " lines, " << n << " curves";
    }
  }
}

// A number equal to a null value stays that number in the index (the first
// curve) and becomes NaN in every other curve, whatever road the line takes:
// plain numbers, the general rules, tabs, wrapped rows.
TEST(DataSection, TheIndexKeepsNumbersEqualToANullValue) {
  // The three sets hold the same nine values, so one expected string serves every case. The
  // wrapped set puts index values inside lines: the 1 that opens its second line closes the first
  // row, and the 5 after it starts the second.
  const std::vector<std::string> blanks = {"-999.25 -999.25 1", "5 2 -999.2500", "-999.2500 3 4"};
  const std::vector<std::string> tabs = {"-999.25\t-999.25\t1", "5\t2\t-999.2500", "-999.2500\t3\t4"};
  const std::vector<std::string> wrapped = {"-999.25 -999.25", "1 5 2", "-999.2500 -999.2500 3 4"};
  ReadOptions strict, common, custom;
  // The common and custom policies bring the sentinel in their own rules, so their cases pass no
  // header null.
  common.null_policy = NullPolicyCommon{};
  custom.null_policy = std::vector<NullRule>{NullRuleRegexReplace{"(?!)", "x"}, -999.25};
  struct Case {
    std::string what;
    const std::vector<std::string>& lines;
    std::string_view delimiter;
    bool wrapped;
    const ReadOptions& options;
    std::optional<double> header_null;
  } cases[] = {
      {"header null, blanks", blanks, "SPACE", false, strict, -999.25},
      {"header null, tabs", tabs, "TAB", false, strict, -999.25},
      {"header null, wrapped", wrapped, "SPACE", true, strict, -999.25},
      {"common sentinel", blanks, "SPACE", false, common, std::nullopt},
      {"custom sentinel beside a pattern", blanks, "SPACE", false, custom, std::nullopt},
      {"custom sentinel beside a pattern, wrapped", wrapped, "SPACE", true, custom, std::nullopt},
  };
  // The setting outlives this test, so it is saved here and restored after the loop. The loop uses
  // EXPECT_EQ because an ASSERT_EQ would return early and leave the setting changed for later
  // tests.
  const bool saved = plain_number_path();
  for (const auto& c : cases)
    for (bool plain : {true, false}) {
      set_plain_number_path(plain);
      auto r = run(c.lines, 3, c.delimiter, c.wrapped, c.options, c.header_null);
      std::string got;
      for (const auto& col : r.columns) {
        for (const auto& v : col) got += cell_text(v) + " ";
        got += "|";
      }
      EXPECT_EQ(got, "N:-999.25 N:5 N:-999.25 |NaN N:2 N:3 |N:1 NaN N:4 |") << c.what << (plain ? "" : ", general rules");
    }
  set_plain_number_path(saved);
  // Rules for texts still apply to the index.
  EXPECT_TRUE(run({"NA 1"}, 2, "SPACE", false, common).columns[0][0].is_nan());
}

// A deferred data body reads exactly as its lines would.
TEST(DataSection, DeferredBodyMatchesItsLines) {
  std::string text =
      "~V\n VERS. 2.0 :\n~C\n A.M :\n B. :\n~A first\n1 2\n\n# c ~ inside\n3 ~4\n  \t~Other text\nfree\n~A\n5 6\n7 8";
  std::vector<IngestIssue> i1, i2;
  auto plain = capture_sections(text, i1);
  auto deferred = capture_sections(text, i2, true);
  // The loops below index both lists with one counter, so the test stops here if the counts
  // differ.
  ASSERT_EQ(plain.size(), deferred.size());
  for (std::size_t k = 0; k < plain.size(); ++k) {
    EXPECT_EQ(plain[k].kind, deferred[k].kind);
    EXPECT_EQ(plain[k].line_number, deferred[k].line_number);
    EXPECT_EQ(plain[k].header_line, deferred[k].header_line);
  }
  EXPECT_EQ(deferred[3].line_number, 11u);  // "  \t~Other text" ends the first data body
  EXPECT_EQ(deferred[4].line_number, 13u);
  ASSERT_TRUE(deferred[2].body_deferred);
  EXPECT_EQ(deferred[2].body_line_count, 4u);
  EXPECT_EQ(deferred[4].body_line_count, 2u);
  auto subs = compile_read_substitutions(ReadPolicyDefault{});
  std::vector<std::string> keys{"A", "B"};
  // Captures 2 and 4 are the two data sections. Their rows have two values for two keys, so no NaN
  // padding gets in the way of comparing the columns directly.
  for (std::size_t k : {2u, 4u}) {
    std::vector<IngestIssue> a, b;
    try {
      auto x = parse_data_section(plain[k].body, keys, "SPACE", false, subs, {}, ReadOptions{}, a);
      auto y = parse_data_capture(deferred[k], keys, "SPACE", false, subs, {}, ReadOptions{}, b);
      EXPECT_EQ(x, y);
    } catch (const LasError& e) {
      ADD_FAILURE() << e.display();
    }
    EXPECT_EQ(infer_delimiter(plain[k].body), infer_capture_delimiter(deferred[k]));
  }
  // Line numbers in data errors come from the deferred body as well.
  std::string bad = "~C\n A. :\n B. :\n~A\n1 2\n\n3 *\n";
  std::vector<IngestIssue> i3;
  auto caps = capture_sections(bad, i3, true);
  std::vector<IngestIssue> i4;
  try {
    parse_data_capture(caps[1], keys, "SPACE", false, subs, {}, ReadOptions{}, i4);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Parse error: line 7 contains non-numeric placeholder data");
  }
  // An empty body, a body of one blank line, and a text ending in the header.
  for (std::string t : {"~C\n A. :\n~A", "~C\n A. :\n~A\n", "~C\n A. :\n~A\n\n~O\nx"}) {
    std::vector<IngestIssue> i5;
    auto c = capture_sections(t, i5, true);
    std::vector<IngestIssue> i6;
    // Capture 1 is the data section in each of the three texts. Its single curve still gets a
    // column, and neither a missing body nor a blank line adds a row to it.
    auto cols = parse_data_capture(c[1], {"A"}, "SPACE", false, subs, {}, ReadOptions{}, i6);
    EXPECT_TRUE(cols[0].empty()) << t;
  }
}

// Padding is bounded by the size of the data text: a small file declaring
// very many curves cannot demand billions of cells.
TEST(DataSection, PaddingIsBoundedByTheText) {
  std::string text = "~C\n";
  for (int i = 0; i < 3000; ++i) text += " C" + std::to_string(i) + ". :\n";
  text += "~A\n";
  // The data text is only 6,000 bytes, but filling its 3,000 rows out to 3,000 curves would need
  // 9,000,000 cells. The parse has to fail instead of building them.
  for (int i = 0; i < 3000; ++i) text += "1\n";
  std::vector<IngestIssue> issues;
  auto caps = capture_sections(text, issues, true);
  ReadOptions o;
  auto curves = parse_curve_section(caps[0], o, issues);
  try {
    parse_data_capture(caps[1], curves.keys(), "SPACE", false, {}, {}, o, issues);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(
        e.display(),
        "Parse error: data rows hold 1 values for 3000 curves; padding 3000 rows would exceed the reader's limit");
  }
  // Ordinary narrow rows still pad.
  auto r = run({"1 2", "3 4"}, 40);
  // Forty curves and two rows make just 80 cells, 76 of them padding, so the last column gets its
  // value for each row.
  EXPECT_EQ(r.columns[39].size(), 2u);
}
