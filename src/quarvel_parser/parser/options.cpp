/*
 * Turns the null, read and dtype choices of ReadOptions into forms the reader can apply. Each
 * policy variant is resolved once into an ordered list, with its regexes compiled, and the list is
 * then run on tokens or lines. Order carries meaning in both lists: the first null rule that
 * matches decides, and each substitution works on the output of the one before. Bad custom
 * patterns surface as LasError while the list is built, before any data is touched.
 */
#include "quarvel_parser/parser/options.hpp"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_parser/parser/number.hpp"
#include "quarvel_parser/parser/substitute.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_parser::parser {

using quarvel_core::LasError;
namespace text = quarvel_platform::text;

void json_write(quarvel_platform::json::Writer& w, const ReadSubstitution& s) {
  w.begin_array();
  w.string(s.pattern);
  w.string(s.replacement);
  w.end_array();
}

// The unnamed pointer only selects this overload by type and is never read.
ReadSubstitution json_read(const quarvel_platform::json::Value& v, ReadSubstitution*) {
  namespace json = quarvel_platform::json;
  auto pair = json::read<std::array<std::string, 2>>(v);
  return {std::move(pair[0]), std::move(pair[1])};
}

std::string apply_mnemonic_case(std::string_view s, MnemonicCase rule) {
  switch (rule) {
    case MnemonicCase::Upper: return text::ascii_upper(s);
    case MnemonicCase::Lower: return text::ascii_lower(s);
    default: return std::string(s);
  }
}

namespace {

// Has no catch, unlike compile_or: the pattern texts are constants of the header, not user input.
std::shared_ptr<Regex> compile_fixed(std::string_view pattern) {
  return std::make_shared<Regex>(Regex::compile(pattern));
}

// Turns a RegexError into a parse error, with `what` as the prefix that tells a null pattern from
// a read pattern.
std::shared_ptr<Regex> compile_or(std::string_view pattern, const char* what) {
  try {
    return std::make_shared<Regex>(Regex::compile(pattern));
  } catch (const RegexError& e) {
    throw LasError::parse(fmt::format("{}: {}", what, e.what()));
  }
}

ResolvedNullRule numeric(double v, ResolvedNullRule::Kind kind = ResolvedNullRule::Kind::Numeric) {
  ResolvedNullRule r;
  r.kind = kind;
  r.value = v;
  return r;
}

ResolvedNullRule pattern(std::shared_ptr<Regex> re, std::string replacement) {
  ResolvedNullRule r;
  r.kind = ResolvedNullRule::Kind::Pattern;
  r.regex = std::move(re);
  r.replacement = std::move(replacement);
  return r;
}

// The kind alone defines this rule; value, regex and replacement keep their defaults.
ResolvedNullRule numbers_only() {
  ResolvedNullRule r;
  r.kind = ResolvedNullRule::Kind::NumbersOnly;
  return r;
}

// Without a header null nothing is added, so the strict policy then resolves to an empty list.
void add_header_null(std::vector<ResolvedNullRule>& rules, std::optional<double> header_null) {
  if (header_null) rules.push_back(numeric(*header_null, ResolvedNullRule::Kind::HeaderNull));
}

void add_common(std::vector<ResolvedNullRule>& rules, std::optional<double> header_null) {
  add_header_null(rules, header_null);
  for (double v : {999.25, -999.25, 9999.25, -9999.25}) rules.push_back(numeric(v));
  rules.push_back(pattern(compile_fixed(kCommonNullPattern), "NaN"));
}

// Extends the common list instead of replacing it, so the header null still comes first.
void add_aggressive(std::vector<ResolvedNullRule>& rules, std::optional<double> header_null) {
  add_common(rules, header_null);
  for (double v : {999.0, -999.0, 9999.0, -9999.0, 32767.0, -32767.0}) rules.push_back(numeric(v));
  rules.push_back(pattern(compile_fixed(kNegativeZeroPattern), "NaN"));
}

}  // namespace

std::vector<ResolvedNullRule> resolve_null_rules(const NullPolicy& policy, std::optional<double> header_null) {
  std::vector<ResolvedNullRule> rules;
  // The case numbers are the positions of the alternatives in NullPolicy, so reordering that
  // variant means renumbering here.
  switch (policy.index()) {
    case 0:  // None
      break;
    case 1:  // Strict
      add_header_null(rules, header_null);
      break;
    case 2:  // Common
      add_common(rules, header_null);
      break;
    case 3:  // Aggressive
      add_aggressive(rules, header_null);
      break;
    case 4:  // All
      add_aggressive(rules, header_null);
      rules.push_back(numbers_only());
      break;
    case 5:  // Custom
      // Custom rules keep their given order, which decides overlaps: for the token "-1", the
      // sentinel -1 ahead of a regex "1" gives NaN, while the reverse order gives the regex's
      // replacement.
      for (const NullRule& rule : std::get<5>(policy)) {
        switch (rule.index()) {
          case 0: add_header_null(rules, header_null); break;
          case 1: rules.push_back(numeric(std::get<1>(rule))); break;
          case 2: {
            const auto& rr = std::get<2>(rule);
            rules.push_back(pattern(compile_or(rr.pattern, "invalid null regex"), rr.replacement));
            break;
          }
          case 3: rules.push_back(numbers_only()); break;
        }
      }
      break;
  }
  return rules;
}

// Order is kept, and the copies share their compiled Regex. From the 13 aggressive rules with a
// header null, only the two patterns remain.
std::vector<ResolvedNullRule> index_null_rules(const std::vector<ResolvedNullRule>& rules) {
  std::vector<ResolvedNullRule> kept;
  for (const auto& rule : rules)
    if (rule.kind != ResolvedNullRule::Kind::HeaderNull && rule.kind != ResolvedNullRule::Kind::Numeric)
      kept.push_back(rule);
  return kept;
}

std::optional<LasValue> apply_null_rules(std::string_view token, const std::vector<ResolvedNullRule>& rules) {
  NumberCache number;
  return apply_null_rules_parsed(token, rules, number);
}

std::vector<CompiledSubstitution> compile_read_substitutions(const ReadPolicy& policy) {
  std::vector<CompiledSubstitution> out;
  switch (policy.index()) {
    case 0: break;
    case 1:
      // The comma must be repaired first: "1,2.3" becomes "1.2.3", which the double-point pattern
      // then turns into " NaN NaN ". In the reverse order the malformed number would survive.
      out.push_back({compile_fixed(kDecimalCommaPattern), "$1.$2", 0});
      out.push_back({compile_fixed(kRunOnMinusPattern), "$1 -$2", 1});
      out.push_back({compile_fixed(kDoublePointPattern), " NaN NaN ", 2});
      break;
    case 2:
      // The -1 marks a pattern that has no built-in scanner.
      for (const auto& s : std::get<2>(policy))
        out.push_back({compile_or(s.pattern, "invalid read regex"), s.replacement, -1});
      break;
  }
  return out;
}

std::string apply_substitutions(std::string_view line, const std::vector<CompiledSubstitution>& subs) {
  SubstitutionBuffers buffers;
  // The view may point into the local buffers, so the result is copied into an owning string
  // before they go away.
  return std::string(apply_substitutions_view(line, subs, buffers));
}

DType resolve_dtype(const ReadOptions& options, std::size_t column, std::string_view mnemonic) {
  const DTypeSpec& chosen = options.dtypes;
  switch (chosen.index()) {
    case 1: return DType::Text;
    case 2: {
      const auto& per = std::get<2>(chosen);
      // A list shorter than the column count is allowed: with one entry, column 1 falls back to
      // Auto.
      return column < per.size() ? per[column] : DType::Auto;
    }
    case 3: {
      const auto& per = std::get<3>(chosen);
      // The lookup is exact, including letter case and any suffix such as ":2".
      auto it = per.find(std::string(mnemonic));
      return it == per.end() ? DType::Auto : it->second;
    }
    default: return DType::Auto;
  }
}

}  // namespace quarvel_parser::parser
