#include "quarvel_parser/parser/data.hpp"

#include <cmath>
#include <random>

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

struct DataRun {
  std::vector<std::vector<LasValue>> columns;
  std::vector<IngestIssue> issues;
};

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

std::string fails(const std::vector<std::string>& texts, std::size_t ncurves, bool wrapped = false) {
  try {
    run(texts, ncurves, "SPACE", wrapped);
  } catch (const LasError& e) {
    return e.display();
  }
  return "no failure";
}

}  // namespace

TEST(Delimiter, Inference) {
  EXPECT_EQ(infer_delimiter(lines_of({"1 2", "3,4", "# a\tb"})), "TAB");
  EXPECT_EQ(infer_delimiter(lines_of({"1 2", "3,4"})), "COMMA");
  EXPECT_EQ(infer_delimiter(lines_of({"1 2"})), "SPACE");
  EXPECT_EQ(infer_delimiter({}), "SPACE");
}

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
      {"1\xC2\xA0" "2", "SPACE", {"1", "2"}},          // a no-break space is white space
      {"1\xE2\x80\x8B" "2", "SPACE", {"1\xE2\x80\x8B" "2"}},  // a zero-width space is not
      {"1\xE2\x80\x83" "2", "SPACE", {"1", "2"}},     // em space is
  };
  for (const auto& c : cases) EXPECT_EQ(split_data_line(c.line, c.delimiter), c.tokens) << c.line;
}

// The whitespace tokenizer's fast path agrees with the engine's pattern.
TEST(Splitting, WhitespaceTokensAgreeWithThePattern) {
  Regex re = Regex::compile(kWhitespaceTokenPattern);
  const std::string alphabet = "ab1 .\t\"'\v\x1c";
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    std::size_t len = rng() % 16;
    for (std::size_t i = 0; i < len; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
    std::vector<std::string> expected;
    std::size_t pos = 0;
    while (pos < s.size()) {
      auto g = re.captures(std::string_view(s).substr(pos));
      if (!g) break;
      std::string_view m = *(*g)[0];
      std::string_view t = m;
      while (!t.empty() && t.front() == '"') t.remove_prefix(1);
      while (!t.empty() && t.back() == '"') t.remove_suffix(1);
      while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
      while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
      expected.emplace_back(t);
      pos = static_cast<std::size_t>(m.data() - s.data()) + m.size();
    }
    EXPECT_EQ(split_whitespace_tokens(s), expected) << "'" << s << "'";
  }
}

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
  EXPECT_TRUE(parse_token_to_value("-999.25", DType::Text, strict).is_nan());
  EXPECT_TRUE(parse_token_to_value("NaN", DType::Auto, {}).is_nan());
  EXPECT_EQ(parse_token_to_value("NaN", DType::Text, {}), LasValue("NaN"));
}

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
  EXPECT_TRUE(run({}, 3).columns[2].empty());
}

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
  auto r = run({"1 007 -999.25", "2 +5 -999.2500"}, 3, "SPACE", false, o, -999.25);
  EXPECT_EQ(r.columns[1], (std::vector<LasValue>{LasValue("7"), LasValue("5")}));
  EXPECT_TRUE(r.columns[2][0].is_nan());
  EXPECT_TRUE(r.columns[2][1].is_nan());
  auto none = run({"1 -999.25"}, 2);
  EXPECT_EQ(none.columns[1], (std::vector<LasValue>{-999.25}));
}

TEST(DataSection, SubstitutionsRunBeforeSplitting) {
  auto r = run({"1.2.3 5"}, 3);
  EXPECT_TRUE(r.columns[0][0].is_nan());
  EXPECT_TRUE(r.columns[1][0].is_nan());
  EXPECT_EQ(r.columns[2][0], LasValue(5.0));
  auto minus = run({"1.5-2.5 3"}, 3);
  EXPECT_EQ(minus.columns[1][0], LasValue(-2.5));
}

TEST(IndexUnit, Detection) {
  auto well_with = [](std::vector<std::pair<std::string, std::string>> units) {
    std::vector<HeaderItem> items;
    for (auto& [m, u] : units) items.emplace_back(m, u, LasValue(1.0), "");
    return SectionItems<HeaderItem>::from_items(items, MnemonicCase::Preserve);
  };
  CurveItem m("DEPT", "M", LasValue(), "", {});
  EXPECT_EQ(detect_index_unit(m, well_with({{"STRT", "M"}, {"STOP", "m"}, {"STEP", "METRES"}})), "M");
  EXPECT_EQ(detect_index_unit(m, well_with({{"STRT", "FT"}})), std::nullopt);
  EXPECT_EQ(detect_index_unit(m, well_with({{"STRT", "S"}})), "M");
  CurveItem none("DEPT", "", LasValue(), "", {});
  EXPECT_EQ(detect_index_unit(none, well_with({{"STOP", "F"}})), "FT");
  EXPECT_EQ(detect_index_unit(none, well_with({})), std::nullopt);
}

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
