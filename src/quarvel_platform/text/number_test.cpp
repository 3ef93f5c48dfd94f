#include "quarvel_platform/text/number.hpp"

#include <cfloat>
#include <cmath>
#include <cstdlib>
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
