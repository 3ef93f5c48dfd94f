#include "quarvel_platform/text/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::text {

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits of the mantissa read while checking the grammar, for the exact
// fast path.
struct Scan {
  std::uint64_t mantissa = 0;
  std::size_t mantissa_digits = 0;
  std::size_t fraction_digits = 0;
  long exponent = 0;
};

// True when `rest` (the text after the sign) is digits [. digits] [exponent]
// with at least one mantissa digit and nothing after it.
bool scan_decimal(std::string_view rest, Scan& scan) {
  std::size_t j = 0;
  while (j < rest.size() && is_digit(rest[j])) {
    scan.mantissa = scan.mantissa * 10 + static_cast<unsigned>(rest[j] - '0');
    ++j, ++scan.mantissa_digits;
  }
  if (j < rest.size() && rest[j] == '.') {
    ++j;
    while (j < rest.size() && is_digit(rest[j])) {
      scan.mantissa = scan.mantissa * 10 + static_cast<unsigned>(rest[j] - '0');
      ++j, ++scan.mantissa_digits, ++scan.fraction_digits;
    }
  }
  if (scan.mantissa_digits == 0) return false;
  if (j < rest.size() && (rest[j] == 'e' || rest[j] == 'E')) {
    ++j;
    bool negative_exponent = false;
    if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) negative_exponent = rest[j++] == '-';
    std::size_t exponent_digits = 0;
    while (j < rest.size() && is_digit(rest[j])) {
      if (scan.exponent < 100000) scan.exponent = scan.exponent * 10 + (rest[j] - '0');
      ++j, ++exponent_digits;
    }
    if (exponent_digits == 0) return false;
    if (negative_exponent) scan.exponent = -scan.exponent;
  }
  return j == rest.size();
}

template <typename T>
struct Exact;
// A mantissa of at most 15 (double) or 7 (float) digits and a power of ten
// that is itself exact give the correctly rounded result in one operation.
template <>
struct Exact<double> {
  static constexpr std::size_t kDigits = 15;
  static constexpr long kMaxPower = 22;
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  static double slow(const char* text) { return std::strtod(text, nullptr); }
};
template <>
struct Exact<float> {
  static constexpr std::size_t kDigits = 7;
  static constexpr long kMaxPower = 10;
  static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  static float slow(const char* text) { return std::strtof(text, nullptr); }
};

template <typename T>
std::optional<T> read_float(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  std::string_view rest = s.substr(i);
  if (rest.empty()) return std::nullopt;
  if (!is_digit(rest[0]) && rest[0] != '.') {
    T special;
    if (eq_ignore_ascii_case(rest, "inf") || eq_ignore_ascii_case(rest, "infinity"))
      special = std::numeric_limits<T>::infinity();
    else if (eq_ignore_ascii_case(rest, "nan")) special = std::numeric_limits<T>::quiet_NaN();
    else return std::nullopt;
    return negative ? -special : special;
  }
  Scan scan;
  if (!scan_decimal(rest, scan)) return std::nullopt;
  long e10 = scan.exponent - static_cast<long>(scan.fraction_digits);
  if (scan.mantissa_digits <= Exact<T>::kDigits && e10 >= -Exact<T>::kMaxPower && e10 <= Exact<T>::kMaxPower) {
    T value = static_cast<T>(scan.mantissa);
    value = e10 >= 0 ? value * Exact<T>::kPow10[e10] : value / Exact<T>::kPow10[-e10];
    return negative ? -value : value;
  }
  T value = 0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec == std::errc::result_out_of_range || ptr != rest.data() + rest.size()) {
    // std::from_chars reports overflow and underflow alike and leaves the
    // value alone; strtod/strtof give infinity or the rounded tiny value.
    // The grammar is already checked, so the C locale's point is the only one
    // that occurs.
    std::string copy(rest);
    value = Exact<T>::slow(copy.c_str());
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<double> read_f64(std::string_view text) { return read_float<double>(text); }
std::optional<float> read_f32(std::string_view text) { return read_float<float>(text); }

std::string_view float_error_message(std::string_view refused) {
  return refused.empty() ? "cannot parse float from empty string" : "invalid float literal";
}

}  // namespace quarvel_platform::text
