#include "quarvel_parser/parser/substitute.hpp"

#include <limits>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_parser::parser {

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_digits(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

// Whether "\.\d*\." or "NaN" occurs: without either the double-point
// substitution cannot match, and most data lines have neither.
bool may_have_double_point(std::string_view s) {
  if (s.find("NaN") != std::string_view::npos) return true;
  std::size_t i = s.find('.');
  while (i != std::string_view::npos) {
    std::size_t k = skip_digits(s, i + 1);
    if (k < s.size() && s[k] == '.') return true;
    i = s.find('.', k);
  }
  return false;
}

// "(\d){sep}(\d)" replaced by "$1{with}$2", non-overlapping, left to right.
bool scan_digit_sep_digit(std::string_view s, char sep, std::string_view with, std::string& out) {
  std::size_t i = s.find(sep);
  // The first possible match starts one before a separator.
  bool changed = false;
  std::size_t copied = 0;
  while (i != std::string_view::npos) {
    if (i >= 1 && i + 1 < s.size() && is_digit(s[i - 1]) && is_digit(s[i + 1]) && i - 1 >= copied) {
      if (!changed) {
        out.clear();
        changed = true;
      }
      out.append(s.substr(copied, i - copied));
      out.append(with);
      out.push_back(s[i + 1]);
      copied = i + 2;
      i = s.find(sep, i + 2);
    } else {
      i = s.find(sep, i + 1);
    }
  }
  if (changed) out.append(s.substr(copied));
  return changed;
}

// Next match of "-?\d*\.\d*\.\d*|NaN[\.-]\d+" at or after `from`.
bool next_double_point(std::string_view s, std::size_t from, std::size_t& start, std::size_t& end) {
  std::size_t n = s.size(), i = from;
  while (i < n) {
    char c = s[i];
    if (c == 'N') {
      if (i + 4 < n && s.compare(i, 3, "NaN") == 0 && (s[i + 3] == '.' || s[i + 3] == '-') && is_digit(s[i + 4])) {
        start = i;
        end = skip_digits(s, i + 4);
        return true;
      }
      ++i;
      continue;
    }
    if (c == '-' || c == '.' || is_digit(c)) {
      std::size_t j = c == '-' ? i + 1 : i;
      std::size_t k = skip_digits(s, j);
      if (k < n && s[k] == '.') {
        std::size_t k2 = skip_digits(s, k + 1);
        if (k2 < n && s[k2] == '.') {
          start = i;
          end = skip_digits(s, k2 + 1);
          return true;
        }
      }
      // A failed start inside a run of digits fails the same way at every
      // later digit of the run.
      i = is_digit(c) ? k : i + 1;
      continue;
    }
    ++i;
  }
  return false;
}

}  // namespace

bool scan_decimal_comma(std::string_view s, std::string& out) { return scan_digit_sep_digit(s, ',', ".", out); }
bool scan_run_on_minus(std::string_view s, std::string& out) { return scan_digit_sep_digit(s, '-', " -", out); }

bool scan_double_point(std::string_view s, std::string& out) {
  if (!may_have_double_point(s)) return false;
  std::size_t start, end, copied = 0;
  bool changed = false;
  std::size_t pos = 0;
  while (next_double_point(s, pos, start, end)) {
    if (!changed) {
      out.clear();
      changed = true;
    }
    out.append(s.substr(copied, start - copied));
    out.append(" NaN NaN ");
    copied = pos = end;
  }
  if (changed) out.append(s.substr(copied));
  return changed;
}

namespace {

// One pass over a line: whether it is ASCII and whether any of the default
// substitutions in `wanted` (bit k for substitution k) could match it.
// Most data lines are plain numbers and blanks, and need neither scanner
// nor copy.
bool ascii_and_untouched(std::string_view s, unsigned wanted) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return false;
    if (c == ',' || c == '-') {
      unsigned bit = c == ',' ? 1u : 2u;
      if ((wanted & bit) && i > 0 && i + 1 < n && is_digit(s[i - 1]) && is_digit(s[i + 1])) return false;
    } else if (c == '.') {
      if (wanted & 4u) {
        std::size_t k = skip_digits(s, i + 1);
        if (k < n && s[k] == '.') return false;
        i = k - 1;
      }
    } else if (c == 'N') {
      if ((wanted & 4u) && s.compare(i, 3, "NaN") == 0) return false;
    }
  }
  return true;
}

}  // namespace

std::string_view apply_substitutions_view(std::string_view line, const std::vector<CompiledSubstitution>& subs,
                                          SubstitutionBuffers& buffers) {
  if (subs.empty()) return line;
  unsigned wanted = 0;
  bool all_builtin = true;
  for (const auto& sub : subs) {
    if (sub.builtin < 0) all_builtin = false;
    else wanted |= 1u << sub.builtin;
  }
  if (all_builtin && ascii_and_untouched(line, wanted)) return line;
  std::string_view cur = line;
  // Alternate between the two buffers so the input of a step is never the
  // buffer it writes into.
  std::string* next = &buffers.a;
  std::string* other = &buffers.b;
  bool ascii = quarvel_platform::text::is_ascii(line);
  for (const auto& sub : subs) {
    bool changed;
    if (ascii && sub.builtin >= 0) {
      switch (sub.builtin) {
        case 0: changed = scan_decimal_comma(cur, *next); break;
        case 1: changed = scan_run_on_minus(cur, *next); break;
        default: changed = scan_double_point(cur, *next); break;
      }
    } else {
      *next = sub.regex->replace_all(cur, sub.replacement);
      changed = true;
      if (!quarvel_platform::text::is_ascii(*next)) ascii = false;
    }
    if (changed) {
      cur = *next;
      std::swap(next, other);
    }
  }
  return cur;
}

namespace {

// Any character other than a blank, a digit, ".", "-" or "+"; every byte of
// a multi-byte character is outside that set, as the character is.
bool has_non_number_char(std::string_view token) {
  for (char c : token)
    if (!(c == ' ' || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return true;
  return false;
}

}  // namespace

std::optional<LasValue> apply_null_rules_parsed(std::string_view token, const std::vector<ResolvedNullRule>& rules,
                                                NumberCache& number) {
  for (const auto& rule : rules) {
    switch (rule.kind) {
      case ResolvedNullRule::Kind::HeaderNull:
      case ResolvedNullRule::Kind::Numeric: {
        if (is_numeric_null(rule.value, number.get(token)))
          return LasValue(std::numeric_limits<double>::quiet_NaN());
        break;
      }
      case ResolvedNullRule::Kind::Pattern:
        if (rule.regex->is_match(token)) {
          if (quarvel_platform::text::eq_ignore_ascii_case(rule.replacement, "NaN"))
            return LasValue(std::numeric_limits<double>::quiet_NaN());
          return LasValue(rule.replacement);
        }
        break;
      case ResolvedNullRule::Kind::NumbersOnly:
        if (has_non_number_char(token)) return LasValue(std::numeric_limits<double>::quiet_NaN());
        break;
    }
  }
  return std::nullopt;
}

}  // namespace quarvel_parser::parser
