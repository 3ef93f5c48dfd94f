/*
 * Pins the behaviour of the read options from their JSON form down to their effect on single
 * tokens and lines. The null rule tests resolve a policy and run one token through the result, so
 * both stages are covered together. The substitution tests first fix small examples by hand, then
 * use random lines to compare the fast scanners with the regex engine, which serves as the
 * reference. Dtype resolution is checked for each form of the spec.
 */
#include "quarvel_parser/parser/options.hpp"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_parser/parser/substitute.hpp"

namespace json = quarvel_platform::json;
using namespace quarvel_parser::parser;
using quarvel_core::LasError;

namespace {

// "NaN" for a NaN number, "T:{text}" for a text, "E" for Empty, "-" for no rule.
std::string outcome(const std::optional<LasValue>& v) {
  // "-" means that no rule matched, which differs from a rule that matched and gave a value. The
  // table of policies expects neither "E" nor "N:", so either one in a failure message points to
  // an unexpected kind of value.
  if (!v) return "-";
  if (v->is_nan()) return "NaN";
  if (v->is_text()) return "T:" + *v->as_text();
  if (v->is_empty()) return "E";
  return "N:" + v->display_string();
}

// Resolves the policy anew for each token, so a case depends only on its own row.
std::string null_outcome(const NullPolicy& policy, std::optional<double> header_null, std::string_view token) {
  return outcome(apply_null_rules(token, resolve_null_rules(policy, header_null)));
}

}  // namespace

TEST(ReadOptions, DefaultsAndTheirJson) {
  // The full text is compared, so a changed default, field name or field order fails here. Unset
  // optionals must appear as null, not be left out.
  EXPECT_EQ(json::to_pretty(ReadOptions{}), "{\n"
                                            "  \"ignore_header_errors\": false,\n"
                                            "  \"mnemonic_case\": \"Preserve\",\n"
                                            "  \"null_policy\": \"Strict\",\n"
                                            "  \"read_policy\": \"Default\",\n"
                                            "  \"index_unit\": null,\n"
                                            "  \"encoding\": null,\n"
                                            "  \"autodetect_encoding\": true,\n"
                                            "  \"dtypes\": \"Auto\"\n"
                                            "}");
}

TEST(ReadOptions, TaggedFormsOfTheRuleSets) {
  ReadOptions o;
  // The alternatives are distinct types, so a plain -999.0 selects the numeric rule. Unit rules
  // are written as bare strings, and those with data as one-key objects.
  o.null_policy = std::vector<NullRule>{NullRuleHeaderNull{}, -999.0, NullRuleRegexReplace{"^-$", "MISSING"},
                                        NullRuleNumbersOnly{}};
  o.read_policy = std::vector<ReadSubstitution>{{"a", "b"}};
  o.dtypes = std::vector<DType>{DType::Text, DType::Integer};
  std::string text = json::to_compact(o);
  EXPECT_NE(
      text.find(
          R"("null_policy":{"Custom":["HeaderNull",{"Numeric":-999.0},{"RegexReplace":{"pattern":"^-$","replacement":"MISSING"}},"NumbersOnly"]})"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("read_policy":{"Custom":[["a","b"]]})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("dtypes":{"PerColumn":["Text","Integer"]})"), std::string::npos) << text;
  // GR is given first but DEPT is expected first, because std::map iterates in key order.
  o.dtypes = std::map<std::string, DType>{{"GR", DType::Float}, {"DEPT", DType::Auto}};
  EXPECT_NE(json::to_compact(o).find(R"("dtypes":{"PerMnemonic":{"DEPT":"Auto","GR":"Float"}})"), std::string::npos);
  EXPECT_EQ(json::to_compact(NullPolicy{NullPolicyAggressive{}}), R"("Aggressive")");
}

TEST(MnemonicCaseRule, OnlyAsciiLettersChange) {
  // The accented letter takes more than one byte in UTF-8 and must pass through unchanged in both
  // directions.
  EXPECT_EQ(apply_mnemonic_case("Gr_é1", MnemonicCase::Upper), "GR_é1");
  EXPECT_EQ(apply_mnemonic_case("Gr_É1", MnemonicCase::Lower), "gr_É1");
  EXPECT_EQ(apply_mnemonic_case("Gr", MnemonicCase::Preserve), "Gr");
}

TEST(NullRules, Policies) {
  // Numeric nulls compare by value, so "-999.2500" equals -999.25 and 1e-13 counts as a header
  // null of 0, being within the 1e-12 tolerance. "-0." stays because the negative zero pattern
  // needs a zero after the point. "1.5E3" falls only under All, where the letter E makes it
  // non-numeric. A regex that matches part of a token replaces the whole token, as "axb" shows,
  // and a replacement of "nan" yields a NaN number instead of text.
  struct Case {
    NullPolicy policy;
    std::optional<double> header_null;
    std::string token;
    std::string result;
  } cases[] = {
      {NullPolicyStrict{}, std::nullopt, "-999.25", "-"},
      {NullPolicyStrict{}, -999.25, "-999.25", "NaN"},
      {NullPolicyStrict{}, -999.25, "-999.2500", "NaN"},
      {NullPolicyStrict{}, -999.25, "-999.2", "-"},
      {NullPolicyNone{}, -999.25, "-999.25", "-"},
      {NullPolicyCommon{}, std::nullopt, "null", "NaN"},
      {NullPolicyCommon{}, std::nullopt, "(NULL)", "NaN"},
      {NullPolicyCommon{}, std::nullopt, "na", "NaN"},
      {NullPolicyCommon{}, std::nullopt, "1.#INF", "NaN"},
      {NullPolicyCommon{}, std::nullopt, "-1.#IND00", "NaN"},
      {NullPolicyCommon{}, std::nullopt, "1.#IO", "NaN"},
      {NullPolicyCommon{}, std::nullopt, "9999.25", "NaN"},
      {NullPolicyCommon{}, std::nullopt, "-999.0", "-"},
      {NullPolicyCommon{}, std::nullopt, "nan", "-"},
      {NullPolicyAggressive{}, std::nullopt, "-999", "NaN"},
      {NullPolicyAggressive{}, std::nullopt, "32767", "NaN"},
      {NullPolicyAggressive{}, std::nullopt, "-0.000", "NaN"},
      {NullPolicyAggressive{}, std::nullopt, "-0.", "-"},
      {NullPolicyAggressive{}, std::nullopt, "1.5E3", "-"},
      {NullPolicyAll{}, std::nullopt, "1.5E3", "NaN"},
      {NullPolicyAll{}, std::nullopt, "12.5", "-"},
      {NullPolicyAll{}, std::nullopt, "+1 -2", "-"},
      {NullPolicyAll{}, std::nullopt, "\xC2\xB5", "NaN"},
      {std::vector<NullRule>{NullRuleRegexReplace{"^-$", "MISSING"}}, std::nullopt, "-", "T:MISSING"},
      {std::vector<NullRule>{NullRuleRegexReplace{"^-$", "nan"}}, std::nullopt, "-", "NaN"},
      {std::vector<NullRule>{NullRuleRegexReplace{"x", "gone"}}, std::nullopt, "axb", "T:gone"},
      {std::vector<NullRule>{NullRuleHeaderNull{}}, std::nullopt, "-999.25", "-"},
      {std::vector<NullRule>{NullRuleHeaderNull{}}, 0.0, "0.0000000000001", "NaN"},
      {std::vector<NullRule>{-1.0, NullRuleRegexReplace{"1", "one"}}, std::nullopt, "-1", "NaN"},
      {std::vector<NullRule>{NullRuleRegexReplace{"1", "one"}, -1.0}, std::nullopt, "-1", "T:one"},
  };
  // The policy is printed as JSON on failure because the same token appears under several
  // policies.
  for (const auto& c : cases)
    EXPECT_EQ(null_outcome(c.policy, c.header_null, c.token), c.result)
        << c.token << " under " << json::to_compact(c.policy);
}

TEST(NullRules, RuleListsInOrder) {
  EXPECT_TRUE(resolve_null_rules(NullPolicyStrict{}, std::nullopt).empty());
  // Four sentinels and one pattern make 5; a header null makes 6. Aggressive adds six sentinels
  // and one pattern, giving 13.
  EXPECT_EQ(resolve_null_rules(NullPolicyCommon{}, std::nullopt).size(), 5u);
  EXPECT_EQ(resolve_null_rules(NullPolicyCommon{}, -999.25).size(), 6u);
  EXPECT_EQ(resolve_null_rules(NullPolicyAggressive{}, -999.25).size(), 13u);
  // Twelve aggressive rules without a header null, plus NumbersOnly at the end, where it sees only
  // tokens that no earlier rule took.
  auto all = resolve_null_rules(NullPolicyAll{}, std::nullopt);
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all.back().kind, ResolvedNullRule::Kind::NumbersOnly);
}

TEST(NullRules, BadCustomPatternFails) {
  try {
    // An unclosed group cannot compile, so the error must come from resolving the policy, with no
    // token involved.
    resolve_null_rules(std::vector<NullRule>{NullRuleRegexReplace{"(", "x"}}, std::nullopt);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), quarvel_core::LasErrorKind::Parse);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the engine's own wording open.
    EXPECT_EQ(e.message().rfind("invalid null regex: ", 0), 0u) << e.message();
  }
  try {
    compile_read_substitutions(std::vector<ReadSubstitution>{{"[a", "x"}});
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.message().rfind("invalid read regex: ", 0), 0u) << e.message();
  }
}

TEST(Substitutions, DefaultPolicy) {
  auto subs = compile_read_substitutions(ReadPolicyDefault{});
  // Matches do not overlap: in "1,2,3" the first match uses up the 2, so the second comma has no
  // digit left before it and stays. "1-2-3" behaves the same way. "1.2.3.4.5" splits into "1.2.3"
  // and ".4.5", each replaced by its own pair of NaNs. In "--1.2.3" the pattern takes at most one
  // minus, so the other remains.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"12,5", "12.5"},
      {"1.5-2.5", "1.5 -2.5"},
      {"1.2.3", " NaN NaN "},
      {"NaN-5", " NaN NaN "},
      {"1,2,3", "1.2,3"},
      {"1-2-3", "1 -2-3"},
      {"100 -999.25 3", "100 -999.25 3"},
      {"1.2.3.4.5", " NaN NaN  NaN NaN "},
      {"--1.2.3", "- NaN NaN "},
      {"a..b", "a NaN NaN b"},
      {"NaN.", "NaN."},
      {"\xD9\xA1,\xD9\xA2", "\xD9\xA1.\xD9\xA2"},  // Arabic-Indic digits are digits too
  };
  for (const auto& c : cases) EXPECT_EQ(apply_substitutions(c.in, subs), c.out) << c.in;
  // With no substitutions the line must come back as it was, even where the default policy would
  // change it.
  EXPECT_EQ(apply_substitutions("1,2", compile_read_substitutions(ReadPolicyNone{})), "1,2");
}

TEST(Substitutions, CustomPatternsWithGroupReferences) {
  // "x*" also matches the empty string, so "abc" gets a dash at each of its four positions. A lone
  // "$" is literal text, and a group that took no part in the match, like $2 when "a" matched,
  // expands to nothing.
  struct Case {
    std::string pattern, replacement, in, out;
  } cases[] = {
      {"(?P<a>\\d+)x", "<$a>", "12x3x", "<12><3>"},
      {"(\\d)(\\d)", "$2$1", "1234", "2143"},
      {"(\\d)", "$1a", "1", ""},  // "$1a" names the group "1a", which does not exist
      {"b", "$", "abc", "a$c"},
      {"x*", "-", "abc", "-a-b-c-"},
      {"(?i)nan", "0", "NaN nan", "0 0"},
      {"\\s+", " ", "a \t b", "a b"},
      {"(a)|(b)", "[$2]", "ab", "[][b]"},
  };
  for (const auto& c : cases) {
    auto subs = compile_read_substitutions(std::vector<ReadSubstitution>{{c.pattern, c.replacement}});
    EXPECT_EQ(apply_substitutions(c.in, subs), c.out) << c.pattern << " on " << c.in;
  }
}

// The hand-written scanners must agree with the engine on every ASCII line.
TEST(Substitutions, ScannersAgreeWithTheEngine) {
  auto subs = compile_read_substitutions(ReadPolicyDefault{});
  ASSERT_EQ(subs.size(), 3u);
  // Rich in digits and the characters of the three patterns, so short random lines hit them often.
  const std::string alphabet = "0123456789.,- NaN\taE+";
  // The fixed seed, with plain modulo in place of a library distribution, gives the same lines on
  // every platform, so a failure can be repeated.
  std::mt19937 rng(12345);
  std::string out;
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    std::size_t len = rng() % 24;
    for (std::size_t i = 0; i < len; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
    for (int k = 0; k < 3; ++k) {
      std::string engine = subs[k].regex->replace_all(s, subs[k].replacement);
      // Each scanner is tested alone on the raw line, and k must follow the order of the default
      // substitutions.
      bool changed = k == 0   ? scan_decimal_comma(s, out)
                     : k == 1 ? scan_run_on_minus(s, out)
                              : scan_double_point(s, out);
      // A scanner that returns false reports an unchanged line, so s is compared and not out,
      // which is reused across rounds.
      EXPECT_EQ(changed ? out : s, engine) << "substitution " << k << " on '" << s << "'";
    }
  }
}

// The whole default chain, with its shortcut for untouched lines, gives what
// the three patterns give one after the other.
TEST(Substitutions, DefaultChainAgreesWithTheEngine) {
  auto subs = compile_read_substitutions(ReadPolicyDefault{});
  // Dropping the first entry checks that the chain follows the list it is given and does not
  // assume all three defaults are present.
  std::vector<CompiledSubstitution> without_comma(subs.begin() + 1, subs.end());
  const std::string alphabet = "0123456789.,- NaN\tx";
  std::mt19937 rng(4242);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    std::size_t len = rng() % 30;
    for (std::size_t i = 0; i < len; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
    for (const auto* list : {&subs, &without_comma}) {
      std::string engine = s;
      // Feeds each result into the next pattern, unlike the test above, so interactions between
      // the substitutions are covered too.
      for (const auto& sub : *list) engine = sub.regex->replace_all(engine, sub.replacement);
      EXPECT_EQ(apply_substitutions(s, *list), engine) << "'" << s << "'";
    }
  }
}

TEST(DTypes, Resolution) {
  ReadOptions o;
  EXPECT_EQ(resolve_dtype(o, 0, "GR"), DType::Auto);
  o.dtypes = DTypeSpecAllText{};
  EXPECT_EQ(resolve_dtype(o, 5, "GR"), DType::Text);
  o.dtypes = std::vector<DType>{DType::Text};
  EXPECT_EQ(resolve_dtype(o, 0, "DEPT"), DType::Text);
  // The list has one entry, so column 1 is past its end and falls back to Auto.
  EXPECT_EQ(resolve_dtype(o, 1, "GR"), DType::Auto);
  o.dtypes = std::map<std::string, DType>{{"GR:2", DType::Integer}};
  EXPECT_EQ(resolve_dtype(o, 2, "GR:2"), DType::Integer);
  // The column number plays no part here; the lower-case mnemonic misses the key "GR:2" and gets
  // Auto.
  EXPECT_EQ(resolve_dtype(o, 2, "gr:2"), DType::Auto);
}
