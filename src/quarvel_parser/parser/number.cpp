#include "quarvel_parser/parser/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_parser::parser {

namespace {
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<double> read_f64(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  std::string_view rest = s.substr(i);
  if (rest.empty()) return std::nullopt;
  if (!is_digit(rest[0]) && rest[0] != '.') {
    using quarvel_platform::text::eq_ignore_ascii_case;
    double special;
    if (eq_ignore_ascii_case(rest, "inf") || eq_ignore_ascii_case(rest, "infinity"))
      special = std::numeric_limits<double>::infinity();
    else if (eq_ignore_ascii_case(rest, "nan"))
      special = std::numeric_limits<double>::quiet_NaN();
    else
      return std::nullopt;
    return negative ? -special : special;
  }
  // Digits [. digits] [e [sign] digits], with at least one mantissa digit.
  std::size_t j = 0, mantissa = 0, fraction = 0;
  std::uint64_t m = 0;
  while (j < rest.size() && is_digit(rest[j])) {
    m = m * 10 + static_cast<unsigned>(rest[j] - '0');
    ++j, ++mantissa;
  }
  if (j < rest.size() && rest[j] == '.') {
    ++j;
    while (j < rest.size() && is_digit(rest[j])) {
      m = m * 10 + static_cast<unsigned>(rest[j] - '0');
      ++j, ++mantissa, ++fraction;
    }
  }
  if (mantissa == 0) return std::nullopt;
  long exponent = 0;
  if (j < rest.size() && (rest[j] == 'e' || rest[j] == 'E')) {
    ++j;
    bool negative_exponent = false;
    if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) negative_exponent = rest[j++] == '-';
    std::size_t exp_digits = 0;
    while (j < rest.size() && is_digit(rest[j])) {
      if (exponent < 100000) exponent = exponent * 10 + (rest[j] - '0');
      ++j, ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
    if (negative_exponent) exponent = -exponent;
  }
  if (j != rest.size()) return std::nullopt;
  // Exact fast path: a mantissa below 2^53 and a power of ten that is itself
  // exact give a correctly rounded result in one operation.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  long e10 = exponent - static_cast<long>(fraction);
  if (mantissa <= 15 && e10 >= -22 && e10 <= 22) {
    double value = static_cast<double>(m);
    value = e10 >= 0 ? value * kPow10[e10] : value / kPow10[-e10];
    return negative ? -value : value;
  }
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec == std::errc::result_out_of_range || ptr != rest.data() + rest.size()) {
    // Overflow reads as infinity and underflow as zero (or the nearest
    // subnormal); strtod rounds those cases correctly.
    std::string copy(rest);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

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
