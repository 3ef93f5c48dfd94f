#include "quarvel_platform/text/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::text {

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
  DecimalDigits digits;
  if (!scan_decimal(rest, digits)) return std::nullopt;
  if (auto exact = exact_decimal<T>(digits.mantissa, digits.significant, digits.power, negative)) return exact;
  // The slow path, correctly rounded from the text.
  T value = 0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec == std::errc::result_out_of_range || ptr != rest.data() + rest.size()) {
    // std::from_chars reports overflow and underflow alike and leaves the
    // value alone; strtod/strtof give infinity or the rounded tiny value.
    // The grammar is already checked, so the C locale's point is the only one
    // that occurs.
    std::string copy(rest);
    if constexpr (std::is_same_v<T, double>) value = std::strtod(copy.c_str(), nullptr);
    else value = std::strtof(copy.c_str(), nullptr);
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
