#pragma once
// Read options of the LAS reader and the rule sets they drive: which data
// tokens are missing values, which text substitutions run on each data line
// before it is split, and the data type of each column.

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_parser/parser/number.hpp"
#include "quarvel_parser/parser/regex.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_parser::parser {

using quarvel_core::asset::LasValue;
using quarvel_core::asset::MnemonicCase;

enum class DType { Auto, Float, Integer, Text };

constexpr auto json_enum(DType*) {
  return quarvel_platform::json::enum_names<DType>("DType", {"Auto", "Float", "Integer", "Text"});
}

#define QUARVEL_UNIT_TAG(Name)                                  \
  struct Name {                                                 \
    static constexpr bool json_unit = true;                     \
    friend bool operator==(const Name&, const Name&) = default; \
  }

QUARVEL_UNIT_TAG(DTypeSpecAuto);
QUARVEL_UNIT_TAG(DTypeSpecAllText);
// Auto | AllText | PerColumn (by column position) | PerMnemonic (by session mnemonic).
using DTypeSpec = std::variant<DTypeSpecAuto, DTypeSpecAllText, std::vector<DType>, std::map<std::string, DType>>;

constexpr auto json_variant(DTypeSpec*) {
  using namespace quarvel_platform::json;
  return variant_names<DTypeSpec>("DTypeSpec", Tagging::External, {"Auto", "AllText", "PerColumn", "PerMnemonic"});
}

QUARVEL_UNIT_TAG(NullRuleHeaderNull);
QUARVEL_UNIT_TAG(NullRuleNumbersOnly);
struct NullRuleRegexReplace {
  std::string pattern;
  std::string replacement;
  friend bool operator==(const NullRuleRegexReplace&, const NullRuleRegexReplace&) = default;
};

constexpr auto json_record(NullRuleRegexReplace*) {
  using namespace quarvel_platform::json;
  return record<NullRuleRegexReplace>("RegexReplace", field("pattern", &NullRuleRegexReplace::pattern),
                                      field("replacement", &NullRuleRegexReplace::replacement));
}

// HeaderNull | Numeric(sentinel) | RegexReplace | NumbersOnly.
using NullRule = std::variant<NullRuleHeaderNull, double, NullRuleRegexReplace, NullRuleNumbersOnly>;

constexpr auto json_variant(NullRule*) {
  using namespace quarvel_platform::json;
  return variant_names<NullRule>("NullRule", Tagging::External,
                                 {"HeaderNull", "Numeric", "RegexReplace", "NumbersOnly"});
}

QUARVEL_UNIT_TAG(NullPolicyNone);
QUARVEL_UNIT_TAG(NullPolicyStrict);
QUARVEL_UNIT_TAG(NullPolicyCommon);
QUARVEL_UNIT_TAG(NullPolicyAggressive);
QUARVEL_UNIT_TAG(NullPolicyAll);
using NullPolicy = std::variant<NullPolicyNone, NullPolicyStrict, NullPolicyCommon, NullPolicyAggressive, NullPolicyAll,
                                std::vector<NullRule>>;

constexpr auto json_variant(NullPolicy*) {
  using namespace quarvel_platform::json;
  return variant_names<NullPolicy>("NullPolicy", Tagging::External,
                                   {"None", "Strict", "Common", "Aggressive", "All", "Custom"});
}

// One (pattern, replacement) pair; JSON form [pattern, replacement].
struct ReadSubstitution {
  std::string pattern;
  std::string replacement;
  friend bool operator==(const ReadSubstitution&, const ReadSubstitution&) = default;
};

void json_write(quarvel_platform::json::Writer& w, const ReadSubstitution& s);
ReadSubstitution json_read(const quarvel_platform::json::Value& v, ReadSubstitution*);
inline std::string json_expected(ReadSubstitution*) { return "a pair of strings"; }

QUARVEL_UNIT_TAG(ReadPolicyNone);
QUARVEL_UNIT_TAG(ReadPolicyDefault);
using ReadPolicy = std::variant<ReadPolicyNone, ReadPolicyDefault, std::vector<ReadSubstitution>>;

constexpr auto json_variant(ReadPolicy*) {
  using namespace quarvel_platform::json;
  return variant_names<ReadPolicy>("ReadPolicy", Tagging::External, {"None", "Default", "Custom"});
}

#undef QUARVEL_UNIT_TAG

struct ReadOptions {
  bool ignore_header_errors = false;
  MnemonicCase mnemonic_case = MnemonicCase::Preserve;
  NullPolicy null_policy = NullPolicyStrict{};
  ReadPolicy read_policy = ReadPolicyDefault{};
  std::optional<std::string> index_unit;
  std::optional<std::string> encoding;
  bool autodetect_encoding = true;
  DTypeSpec dtypes = DTypeSpecAuto{};
};

constexpr auto json_record(ReadOptions*) {
  using namespace quarvel_platform::json;
  return record<ReadOptions>(
      "ReadOptions", field("ignore_header_errors", &ReadOptions::ignore_header_errors),
      field("mnemonic_case", &ReadOptions::mnemonic_case), field("null_policy", &ReadOptions::null_policy),
      field("read_policy", &ReadOptions::read_policy), optional("index_unit", &ReadOptions::index_unit),
      optional("encoding", &ReadOptions::encoding), field("autodetect_encoding", &ReadOptions::autodetect_encoding),
      field("dtypes", &ReadOptions::dtypes));
}

// The prepared form of one null rule.
struct ResolvedNullRule {
  enum class Kind { HeaderNull, Numeric, Pattern, NumbersOnly };
  Kind kind = Kind::Numeric;
  double value = 0.0;            // HeaderNull, Numeric
  std::shared_ptr<Regex> regex;  // Pattern
  std::string replacement;       // Pattern
};

struct CompiledSubstitution {
  std::shared_ptr<Regex> regex;
  std::string replacement;
  // Which of the default substitutions this is (0, 1, 2), or -1: the default
  // ones run through fast scanners on ASCII lines.
  int builtin = -1;
};

// Preserve: unchanged; Upper/Lower: ASCII letters only.
std::string apply_mnemonic_case(std::string_view text, MnemonicCase rule);
// Throws LasError (parse) "invalid null regex: {}".
std::vector<ResolvedNullRule> resolve_null_rules(const NullPolicy& policy, std::optional<double> header_null);
// The rules of the index curve: all but the numeric ones (the header null
// and the sentinels), so that a depth equal to a null value stays a depth.
std::vector<ResolvedNullRule> index_null_rules(const std::vector<ResolvedNullRule>& rules);
// Whether a token read as `x` is the numeric null value `value`: the match
// of the header null rule and of the sentinels. Inline, for callers outside
// the reader.
inline bool is_numeric_null(double value, const std::optional<double>& x) {
  return x && std::fabs(value - *x) < 1e-12;
}
inline bool matches_numeric_null(std::string_view token, double value) {
  return is_numeric_null(value, read_f64(token));
}
// The first matching rule's value (NaN or a replacement text); none when no
// rule matches. `token` is trimmed and not empty.
std::optional<LasValue> apply_null_rules(std::string_view token, const std::vector<ResolvedNullRule>& rules);
// Throws LasError (parse) "invalid read regex: {}".
std::vector<CompiledSubstitution> compile_read_substitutions(const ReadPolicy& policy);
std::string apply_substitutions(std::string_view line, const std::vector<CompiledSubstitution>& subs);
DType resolve_dtype(const ReadOptions& options, std::size_t column, std::string_view mnemonic);

// The fixed pattern texts.
inline constexpr std::string_view kCommonNullPattern =
    "(?i)^\\(null\\)$|^NULL$|^NA$|^-?1\\.#INF[0-9]*$|^-?1\\.#IO$|^-?1\\.#IND[0-9]*$";
inline constexpr std::string_view kNegativeZeroPattern = "^-0\\.0+$";
inline constexpr std::string_view kNumbersOnlyPattern = "[^ 0-9.\\-+]";
inline constexpr std::string_view kDecimalCommaPattern = "(\\d),(\\d)";
inline constexpr std::string_view kRunOnMinusPattern = "(\\d)-(\\d)";
inline constexpr std::string_view kDoublePointPattern = "-?\\d*\\.\\d*\\.\\d*|NaN[\\.-]\\d+";

}  // namespace quarvel_parser::parser
