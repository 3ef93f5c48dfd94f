#include "quarvel_platform/text/number.hpp"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

using namespace quarvel_platform::text;

namespace {

template <typename T>
void expect_same(std::optional<T> got, std::optional<T> want, const std::string& text) {
  ASSERT_EQ(got.has_value(), want.has_value()) << text;
  if (!got) return;
  if (std::isnan(*want)) {
    EXPECT_TRUE(std::isnan(*got)) << text;
    return;
  }
  EXPECT_EQ(*got, *want) << text;
  EXPECT_EQ(std::signbit(*got), std::signbit(*want)) << text;
}

std::string random_decimal(std::mt19937_64& rng, int max_exponent) {
  std::string s;
  if (rng() % 4 == 0) s.push_back('-');
  int int_digits = static_cast<int>(rng() % 10);
  int frac_digits = static_cast<int>(rng() % 12);
  for (int i = 0; i < int_digits; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
  if (frac_digits || int_digits == 0) {
    s.push_back('.');
    for (int i = 0; i < std::max(frac_digits, int_digits == 0 ? 1 : 0); ++i)
      s.push_back(static_cast<char>('0' + rng() % 10));
  }
  if (rng() % 5 == 0) s += "e" + std::to_string(static_cast<int>(rng() % (2 * max_exponent)) - max_exponent);
  return s;
}

}  // namespace

// One grammar for both widths; only the rounding differs.
TEST(ReadFloat, AcceptsTheDecimalGrammarOnly) {
  struct Case {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"1", 1.0},
      {"-999.25", -999.25},
      {"+5", 5.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"1.5E-2", 0.015},
      {"1.e2", 100.0},
      {"-0", -0.0},
      {"007", 7.0},
      {"1e400", INFINITY},
      {"-1e400", -INFINITY},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"inf", INFINITY},
      {"-Infinity", -INFINITY},
      {"INF", INFINITY},
      {"NaN", NAN},
      {"-nan", NAN},
      {"+NAN", NAN},
      {"", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {"1,000", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1.2.3", std::nullopt},
      {"infin", std::nullopt},
      {"+", std::nullopt},
      {"-.", std::nullopt},
      {"12m", std::nullopt},
      {"\t1", std::nullopt},
      {"1e5.0", std::nullopt},
      {"infinityy", std::nullopt},
  };
  for (const auto& c : cases) {
    expect_same(read_f64(c.text), c.value, c.text);
    std::optional<float> as_float;
    if (c.value) as_float = static_cast<float>(*c.value);
    expect_same(read_f32(c.text), as_float, c.text);
  }
}

TEST(ReadFloat, OverflowAndUnderflowAreValuesNotErrors) {
  expect_same(read_f32("1e39"), std::optional<float>(INFINITY), "1e39");
  expect_same(read_f32("-3.5e38"), std::optional<float>(-INFINITY), "-3.5e38");
  expect_same(read_f32("3.4028235e38"), std::optional<float>(FLT_MAX), "FLT_MAX");
  expect_same(read_f32("1e-50"), std::optional<float>(0.0f), "1e-50");
  expect_same(read_f32("1.401298464324817e-45"), std::optional<float>(std::nextafter(0.0f, 1.0f)), "denorm_min");
  expect_same(read_f64("4.9406564584124654e-324"), std::optional<double>(std::nextafter(0.0, 1.0)), "denorm_min");
  expect_same(read_f64("1.7976931348623157e308"), std::optional<double>(DBL_MAX), "DBL_MAX");
  expect_same(read_f64("1.8e308"), std::optional<double>(INFINITY), "1.8e308");
  // Exponents far outside any range still read.
  expect_same(read_f64("1e99999999999"), std::optional<double>(INFINITY), "huge exponent");
  expect_same(read_f64("0e99999999999"), std::optional<double>(0.0), "zero with a huge exponent");
}

// The 32-bit form rounds the decimal once; going through a double would
// round twice (1 + 2^-24 + a little is nearer 1 + 2^-23 than 1).
TEST(ReadFloat, ThirtyTwoBitFormRoundsOnce) {
  const std::string text = "1.000000059604644775390625001";
  expect_same(read_f32(text), std::optional<float>(std::nextafter(1.0f, 2.0f)), text);
  EXPECT_EQ(static_cast<float>(*read_f64(text)), 1.0f);
  expect_same(read_f32("0.1"), std::optional<float>(0.1f), "0.1");
}

// The exact fast paths give the correctly rounded value, as strtod and strtof do.
TEST(ReadFloat, AgreesWithStrtodAndStrtof) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 200000; ++round) {
    std::string s = random_decimal(rng, 30);
    auto got = read_f64(s);
    ASSERT_TRUE(got) << s;
    double want = std::strtod(s.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&*got, &want, sizeof want), 0) << s;
    auto got32 = read_f32(s);
    ASSERT_TRUE(got32) << s;
    float want32 = std::strtof(s.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&*got32, &want32, sizeof want32), 0) << s;
  }
}

TEST(ReadFloat, ErrorMessages) {
  EXPECT_EQ(float_error_message(""), "cannot parse float from empty string");
  EXPECT_EQ(float_error_message("1,5"), "invalid float literal");
  EXPECT_EQ(float_error_message(" "), "invalid float literal");
}

namespace {

// The slow path's value, correctly rounded from the text (the sign apart, as
// the reader does it).
template <typename T>
T from_chars_value(const std::string& text) {
  std::string_view rest = text;
  const bool negative = !rest.empty() && rest[0] == '-';
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.remove_prefix(1);
  T value = 0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  EXPECT_EQ(ec, std::errc()) << text;
  EXPECT_EQ(ptr, rest.data() + rest.size()) << text;
  return negative ? -value : value;
}

template <typename T>
auto bits_of(T x) {
  if constexpr (sizeof(T) == 8) return std::bit_cast<std::uint64_t>(x);
  else return std::bit_cast<std::uint32_t>(x);
}

}  // namespace

// Where the exact path stops, for both widths: every text it takes reads as
// the slow path reads it, bit for bit, and the reader gives that value.
TEST(ExactDecimal, TakesTheExactRangeOnlyAndAgreesWithTheSlowPath) {
  struct Case {
    const char* text;
    bool double_exact;  // taken by the 64-bit exact path
    bool float_exact;   // taken by the 32-bit one
  } cases[] = {
      {"0", true, true},
      {"-0", true, true},
      {"+0", true, true},
      {"-0.000", true, true},
      {"5.", true, true},
      {".5", true, true},
      {"-.5", true, true},
      {"+5.", true, true},
      {"-999.25", true, true},
      {"007", true, true},
      // The mantissa's edges: 2^53 and 2^24 and one either side.
      {"9007199254740991", true, false},
      {"9007199254740992", true, false},
      {"9007199254740993", false, false},
      {"-9007199254740992", true, false},
      {"900719925474099.2", true, false},
      {"16777215", true, true},
      {"16777216", true, true},
      {"16777217", true, false},
      {"12345678", true, true},
      {"0.12345678", true, true},
      // 16 significant digits: past the old 15, within 2^53.
      {"1234567890123456", true, false},
      {"0.1234567890123456", true, false},
      {"8999999999999.999", true, false},
      // 17 and more: past 2^53.
      {"12345678901234567", false, false},
      {"1234567890123456789", false, false},
      {"12345678901234567890", false, false},
      // 20 digits that wrap 64 bits to a small mantissa.
      {"18446744073709551616", false, false},
      {"18446744073709551617", false, false},
      {"1844674407370955161.7", false, false},
      // Leading zeros are not significant; trailing ones are.
      {"00000000000000000000001.25", true, true},
      {"0.00000000000000000125", true, false},
      {"-0000000000000000000000000000000", true, true},
      {"1.00000000000000000000", false, false},
      // The powers of ten at the edges.
      {"1e22", true, false},
      {"1e23", false, false},
      {"1e-22", true, false},
      {"1e-23", false, false},
      {"0.1e23", true, false},
      {"10e-23", false, false},  // trailing zeros count
      {"9007199254740992e22", true, false},
      {"9007199254740992e-22", true, false},
      {"1.5E+21", true, false},
      {"1e10", true, true},
      {"1e11", true, false},
      {"1e-10", true, true},
      {"1e-11", true, false},
      {"16777216e10", true, true},
      {"16777216e-10", true, true},
      {"1e0022", true, false},
      {"0.0000000000000000000001", true, false},
      {"0.00000000000000000000001", false, false},
      // Huge and tiny.
      {"1e400", false, false},
      {"-1e400", false, false},
      {"1e-400", false, false},
      {"0e400", false, false},
      {"4.9406564584124654e-324", false, false},
      {"1.7976931348623157e308", false, false},
      {"3.4028235e38", false, false},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    const auto as_double = read_exact<double>(text);
    const auto as_float = read_exact<float>(text);
    EXPECT_EQ(as_double.has_value(), c.double_exact) << text;
    EXPECT_EQ(as_float.has_value(), c.float_exact) << text;
    if (as_double) {
      EXPECT_EQ(bits_of(*as_double), bits_of(from_chars_value<double>(text))) << text;
    }
    if (as_float) {
      EXPECT_EQ(bits_of(*as_float), bits_of(from_chars_value<float>(text))) << text;
    }
    // The reader's value either way: the exact path's or the slow path's
    // (with overflow and underflow as strtod gives them).
    EXPECT_EQ(bits_of(*read_f64(text)), bits_of(std::strtod(c.text, nullptr))) << text;
    EXPECT_EQ(bits_of(*read_f32(text)), bits_of(std::strtof(c.text, nullptr))) << text;
  }
}

// What the exact path refuses by grammar: the reader's own refusals and the
// words, which only the reader takes.
TEST(ExactDecimal, RefusesAllButPlainDecimals) {
  for (const char* text : {"", "+", "-", ".", "-.", "e5", "1e", "1e+", "1e-", "+-1", "--1", "1.2.3", "1..2", " 1", "1 ",
                           "0x10", "1,5", "1e5.0", "inf", "-inf", "nan", "Infinity", "1_000"}) {
    EXPECT_FALSE(read_exact<double>(text).has_value()) << text;
    EXPECT_FALSE(read_exact<float>(text).has_value()) << text;
  }
}

// Every mantissa and power within the limits, written with the point and the
// exponent in all the ways the readers meet them: the exact value is the slow
// path's to the bit. Covers what the wider limits take that the old ones sent
// to the slow path (16 digits, powers of ten past 15, 8-digit floats).
TEST(ExactDecimal, GeneratedExactRangeAgreesWithTheSlowPath) {
  std::mt19937_64 rng(53);
  auto check = [&]<typename T>(T, std::uint64_t max_mantissa, long max_power, int rounds) {
    for (int round = 0; round < rounds; ++round) {
      // Mantissas of every length, the longest often near the limit.
      std::uint64_t m = rng() % (max_mantissa + 1);
      if (rng() % 2) m >>= rng() % 50;
      if (rng() % 8 == 0) m = max_mantissa - rng() % 4;
      const long power = static_cast<long>(rng() % static_cast<std::uint64_t>(2 * max_power + 1)) - max_power;
      std::string digits = std::to_string(m);
      std::string text = rng() % 3 == 0 ? "-" : "";
      // The point placed within the digits and the rest in the exponent, or
      // no point at all.
      long fraction = 0;
      if (power < 0 && rng() % 2) fraction = std::min<long>(-power, static_cast<long>(digits.size()));
      long exponent = power + fraction;
      if (rng() % 4 == 0) digits.insert(0, rng() % 5, '0');
      text += digits.substr(0, digits.size() - static_cast<std::size_t>(fraction));
      if (fraction > 0) text += "." + digits.substr(digits.size() - static_cast<std::size_t>(fraction));
      if (exponent != 0 || rng() % 4 == 0) text += (rng() % 2 ? "e" : "E") + std::to_string(exponent);
      const auto exact = read_exact<T>(text);
      ASSERT_TRUE(exact.has_value()) << text;
      ASSERT_EQ(bits_of(*exact), bits_of(from_chars_value<T>(text))) << text;
    }
  };
  check(0.0, std::uint64_t{1} << 53, 22, 200000);
  check(0.0f, std::uint64_t{1} << 24, 10, 100000);
}
