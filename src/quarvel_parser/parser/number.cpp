/*
 * Reads a signed decimal integer digit by digit, refusing the text as soon as a further digit
 * would overflow.
 */
#include "quarvel_parser/parser/number.hpp"

#include <limits>

namespace quarvel_parser::parser {

namespace {
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<std::int64_t> read_i64(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return std::nullopt;
  // Accumulate as a negative number so the minimum fits.
  std::int64_t acc = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    int d = s[i] - '0';
    // Checked before multiplying: with acc at -922337203685477580, digit 8 lands on the minimum
    // and 9 is refused, as the bound becomes -922337203685477579.
    if (acc < (kMin + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
  }
  if (!negative) {
    if (acc == kMin) return std::nullopt;
    return -acc;
  }
  return acc;
}

}  // namespace quarvel_parser::parser
