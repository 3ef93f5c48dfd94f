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

// The plain layout appended straight from the scientific digits, without
// building a digit string (it runs per number on the xyz rewrite path).
template <typename F>
void append_plain(std::string& out, F v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  if (v == 0) {
    out += std::signbit(v) ? "-0" : "0";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  const char* end = r.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  const char* e = p;
  while (e < end && *e != 'e') ++e;
  // Significant digits: the first, then those after the point, trailing zeros dropped.
  char digits[32];
  int n = 0;
  for (const char* k = p; k < e; ++k)
    if (*k != '.') digits[n++] = *k;
  while (n > 1 && digits[n - 1] == '0') --n;
  int exp10 = 0;
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exp10);
  int point = exp10 + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits, static_cast<std::size_t>(n));
  } else if (point >= n) {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits + point, static_cast<std::size_t>(n - point));
  }
}

template <typename F>
std::string plain(F v) {
  std::string out;
  append_plain(out, v);
  return out;
}

}  // namespace

std::string format_f64(double v, FloatStyle style) { return json_float(v, style, -5, 15); }
std::string format_f32(float v, FloatStyle style) { return json_float(v, style, -6, 12); }
std::string plain_decimal(double v) { return plain(v); }
std::string plain_decimal_f32(float v) { return plain(v); }
void append_plain_decimal(std::string& out, double v) { append_plain(out, v); }

}  // namespace quarvel_platform::json
