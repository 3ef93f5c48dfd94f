#pragma once
// The strict decimal number reader shared by the LAS values, the well source
// tables and the vendor and horizon text files: an optional sign, then digits
// with an optional point (digits on at least one side of it) and an optional
// exponent ("e" or "E", optional sign, digits), or the words inf, infinity and
// nan in any letter case. Nothing else is accepted: no surrounding white
// space, no thousands separator or decimal comma, no hex, no "nan(...)".
//
// Overflow reads as a signed infinity and underflow as the correctly rounded
// value (a subnormal or a signed zero); neither is an error.
//
// Every reader of decimal numbers (this one, the LAS data lines, the horizon
// text files) converts through the exact path below and falls back to
// read_f64 / read_f32 for what it does not take; each keeps its own grammar.

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarvel_platform::text {

std::optional<double> read_f64(std::string_view text);
std::optional<float> read_f32(std::string_view text);

// Why a text that the readers refuse is not a number, in the words the vendor
// readers print: "cannot parse float from empty string" for the empty text,
// "invalid float literal" for any other.
std::string_view float_error_message(std::string_view refused);

// The exact path. A decimal mantissa * 10^power whose mantissa and 10^|power|
// are both held exactly by the type is the correctly rounded value in one
// IEEE multiply or divide, the value the slow path gives. The widest such
// limits: a mantissa of at most 2^53 (2^24 for float), and |power| at most
// 22 (10), as 5^22 < 2^53 < 5^23 and 5^10 < 2^24 < 5^11. No product or
// quotient within them overflows or goes subnormal.
static_assert(FLT_EVAL_METHOD == 0, "the exact path needs each operation rounded to its own type");

template <typename T>
struct ExactDecimal;
template <>
struct ExactDecimal<double> {
  using Bits = std::uint64_t;
  static constexpr std::uint64_t kMaxMantissa = std::uint64_t{1} << 53;
  static constexpr long kMaxPower = 22;
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
};
template <>
struct ExactDecimal<float> {
  using Bits = std::uint32_t;
  static constexpr std::uint64_t kMaxMantissa = std::uint64_t{1} << 24;
  static constexpr long kMaxPower = 10;
  static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
};

// A mantissa of this many significant digits (leading zeros not counted)
// always fits in 64 bits; one of more may have wrapped.
inline constexpr std::size_t kExactMantissaDigits = 19;

// The value, negated when `negative`, for a caller whose grammar already
// keeps within the limits: mantissa <= kMaxMantissa, fraction_digits <=
// kMaxPower. Branch free: the sign is the top bit flipped.
template <typename T>
[[gnu::always_inline]] inline T exact_quotient(std::uint64_t mantissa, unsigned fraction_digits, bool negative) {
  using Bits = typename ExactDecimal<T>::Bits;
  // Through the signed conversion, the one every x86-64 has in one step.
  const T x = static_cast<T>(static_cast<std::int64_t>(mantissa)) / ExactDecimal<T>::kPow10[fraction_digits];
  return std::bit_cast<T>(std::bit_cast<Bits>(x) ^ (static_cast<Bits>(negative) << (8 * sizeof(T) - 1)));
}

// The decimal mantissa * 10^power (negated when `negative`), the mantissa
// read from `significant_digits` digits (a count with leading zeros in it
// only sends more to the slow path), when it lies within the limits; nothing
// otherwise, for the slow path.
template <typename T>
[[gnu::always_inline]] inline std::optional<T> exact_decimal(std::uint64_t mantissa, std::size_t significant_digits,
                                                             long power, bool negative) {
  using Bits = typename ExactDecimal<T>::Bits;
  if (significant_digits > kExactMantissaDigits || mantissa > ExactDecimal<T>::kMaxMantissa ||
      power < -ExactDecimal<T>::kMaxPower || power > ExactDecimal<T>::kMaxPower)
    return std::nullopt;
  if (power < 0) return exact_quotient<T>(mantissa, static_cast<unsigned>(-power), negative);
  const T x = static_cast<T>(static_cast<std::int64_t>(mantissa)) * ExactDecimal<T>::kPow10[power];
  return std::bit_cast<T>(std::bit_cast<Bits>(x) ^ (static_cast<Bits>(negative) << (8 * sizeof(T) - 1)));
}

// The digits of a decimal of the strict grammar, as scan_decimal reads them:
// the value is mantissa * 10^power.
struct DecimalDigits {
  std::uint64_t mantissa = 0;
  std::size_t significant = 0;  // digits from the first non-zero one on
  long power = 0;
};

// True when `rest` (the text after the sign) is digits [. digits] [exponent]
// with at least one mantissa digit and nothing after it: the strict grammar
// bar the sign and the words.
[[gnu::always_inline]] inline bool scan_decimal(std::string_view rest, DecimalDigits& out) {
  const char* p = rest.data();
  const char* const end = p + rest.size();
  auto is_digit = [](char c) { return static_cast<unsigned>(c - '0') <= 9; };
  std::uint64_t m = 0;
  const char* const first = p;
  // Leading zeros, before the point and after it, add nothing to the
  // mantissa, nor to its significant digits; skipped apart, so the loops
  // over the digits count nothing.
  while (p < end && *p == '0') ++p;
  const char* const integer = p;
  while (p < end && is_digit(*p)) m = m * 10 + static_cast<unsigned>(*p++ - '0');
  std::size_t significant = static_cast<std::size_t>(p - integer);
  std::size_t digits = static_cast<std::size_t>(p - first);
  long fraction = 0;
  if (p < end && *p == '.') {
    const char* const f = ++p;
    if (significant == 0)
      while (p < end && *p == '0') ++p;
    const char* const from = p;
    while (p < end && is_digit(*p)) m = m * 10 + static_cast<unsigned>(*p++ - '0');
    fraction = p - f;
    significant += static_cast<std::size_t>(p - from);
    digits += static_cast<std::size_t>(fraction);
  }
  if (digits == 0) return false;
  long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative_exponent = false;
    if (p < end && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
    const char* const e = p;
    // Capped: any exponent past the cap is far outside every range.
    while (p < end && is_digit(*p)) {
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
      ++p;
    }
    if (p == e) return false;
    if (negative_exponent) exponent = -exponent;
  }
  if (p != end) return false;
  out.mantissa = m;
  out.significant = significant;
  out.power = exponent - fraction;
  return true;
}

// A plain decimal of the strict grammar (a sign, digits with a point, an
// exponent; no words) read by the exact path; nothing for any other text,
// which read_f64 / read_f32 may still take or refuse.
template <typename T>
[[gnu::always_inline]] inline std::optional<T> read_exact(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  DecimalDigits d;
  if (!scan_decimal(text, d)) return std::nullopt;
  return exact_decimal<T>(d.mantissa, d.significant, d.power, negative);
}

}  // namespace quarvel_platform::text
