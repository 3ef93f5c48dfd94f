#include "quarvel_platform/json/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quarvel_platform::json {

namespace {

struct Digits {
  bool negative = false;
  std::string digits;  // significant digits, no leading/trailing zeros beyond one "0"
  int exp10 = 0;       // power of ten of the first digit
};

template <typename F>
Digits shortest(F v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  Digits d;
  std::size_t i = 0;
  if (s[i] == '-') {
    d.negative = true;
    ++i;
  }
  std::size_t e = s.find('e');
  for (std::size_t k = i; k < e; ++k)
    if (s[k] != '.') d.digits.push_back(s[k]);
  d.exp10 = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Positional layout of digits with the first digit at power exp10.
std::string positional(const Digits& d, bool keep_point_zero) {
  std::string out;
  if (d.negative) out.push_back('-');
  int n = static_cast<int>(d.digits.size());
  int point = d.exp10 + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (point >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    if (keep_point_zero) out += ".0";
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += d.digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string exponent_form(const Digits& d, FloatStyle style) {
  std::string out;
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out += d.digits.substr(1);
  }
  out.push_back('e');
  if (d.exp10 < 0)
    out.push_back('-');
  else if (style == FloatStyle::SignedExponent)
    out.push_back('+');
  out += std::to_string(std::abs(d.exp10));
  return out;
}

template <typename F>
std::string json_float(F v, FloatStyle style, int lo, int hi) {
  if (!std::isfinite(v)) return "null";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  Digits d = shortest(v);
  if (d.exp10 >= lo && d.exp10 <= hi) return positional(d, true);
  return exponent_form(d, style);
}

template <typename F>
std::string plain(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  return positional(shortest(v), false);
}

}  // namespace

std::string format_f64(double v, FloatStyle style) { return json_float(v, style, -5, 15); }
std::string format_f32(float v, FloatStyle style) { return json_float(v, style, -6, 12); }
std::string plain_decimal(double v) { return plain(v); }
std::string plain_decimal_f32(float v) { return plain(v); }

}  // namespace quarvel_platform::json
