/*
 * Turns floats into text in two ways: JSON numbers, with null for what JSON cannot express, and
 * plain decimals without an exponent. Both deal with non-finite values and zero first, then take
 * the shortest digits and lay them out. The exported functions at the end only choose the width,
 * the style and the range written positionally.
 */
#include "quarvel_platform/json/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quarvel_platform::json {

namespace {

// The shortest round-trip digits of a finite, non-zero value, from
// std::to_chars' scientific form: significant digits without trailing zeros
// (at least one), and the power of ten of the first.
struct Digits {
  bool negative = false;
  char digits[32];
  int n = 0;
  int exp10 = 0;
};

// The value must be finite and non-zero; callers handle the rest. For 1250.0 to_chars gives
// "1.25e+03", which becomes the digits 125 with exp10 3.
template <typename F>
Digits shortest(F v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  const char* end = r.ptr;
  Digits d;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  const char* e = p;
  while (e < end && *e != 'e') ++e;
  for (const char* k = p; k < e; ++k)
    if (*k != '.') d.digits[d.n++] = *k;
  while (d.n > 1 && d.digits[d.n - 1] == '0') --d.n;
  // from_chars accepts a minus sign but no plus, so a '+' has to be stepped over.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, d.exp10);
  return d;
}

// Positional layout of the digits, the first at power exp10; a whole value
// keeps ".0" when asked.
void append_positional(std::string& out, const Digits& d, bool keep_point_zero) {
  if (d.negative) out.push_back('-');
  // With digits 125, exp10 3 gives point 4 and "1250.0", exp10 1 gives point 2 and "12.5", and
  // exp10 -2 gives point -1 and "0.0125".
  const int point = d.exp10 + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(d.digits, static_cast<std::size_t>(d.n));
  } else if (point >= d.n) {
    out.append(d.digits, static_cast<std::size_t>(d.n));
    out.append(static_cast<std::size_t>(point - d.n), '0');
    if (keep_point_zero) out += ".0";
  } else {
    out.append(d.digits, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(d.digits + point, static_cast<std::size_t>(d.n - point));
  }
}

void append_exponent_form(std::string& out, const Digits& d, FloatStyle style) {
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.n > 1) {
    out.push_back('.');
    out.append(d.digits + 1, static_cast<std::size_t>(d.n - 1));
  }
  out.push_back('e');
  if (d.exp10 < 0) out.push_back('-');
  else if (style == FloatStyle::SignedExponent) out.push_back('+');
  char buf[8];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::abs(d.exp10));
  out.append(buf, r.ptr);
}

// Appended straight to the document (it runs per number of every array).
template <typename F>
void append_json_float(std::string& out, F v, FloatStyle style, int lo, int hi) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Zero is written here with its sign, since shortest() does not take it.
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  const Digits d = shortest(v);
  // Both bounds are inclusive: with hi at 15, 1e15 is written out in full and 1e16 becomes "1e16".
  if (d.exp10 >= lo && d.exp10 <= hi) append_positional(out, d, true);
  else append_exponent_form(out, d, style);
}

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
  // There is no switch to an exponent, so 1e300 yields 301 digits.
  append_positional(out, shortest(v), false);
}

template <typename F>
std::string plain(F v) {
  std::string out;
  append_plain(out, v);
  return out;
}

template <typename F>
std::string json_float(F v, FloatStyle style, int lo, int hi) {
  std::string out;
  append_json_float(out, v, style, lo, hi);
  return out;
}

}  // namespace

std::string format_f64(double v, FloatStyle style) { return json_float(v, style, -5, 15); }
std::string format_f32(float v, FloatStyle style) { return json_float(v, style, -6, 12); }
std::string plain_decimal(double v) { return plain(v); }
std::string plain_decimal_f32(float v) { return plain(v); }
void append_plain_decimal(std::string& out, double v) { append_plain(out, v); }
// The bounds must equal those of format_f64, or the two would write the same value differently;
// likewise for the f32 pair.
void append_f64(std::string& out, double v, FloatStyle style) { append_json_float(out, v, style, -5, 15); }
void append_f32(std::string& out, float v, FloatStyle style) { append_json_float(out, v, style, -6, 12); }

}  // namespace quarvel_platform::json
