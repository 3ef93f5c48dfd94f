#include "quarvel_parser/parser/number.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

using namespace quarvel_parser::parser;

TEST(ReadF64, AcceptsTheDecimalGrammarOnly) {
  struct Case {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"1", 1.0},         {"-999.25", -999.25}, {"+5", 5.0},         {".5", 0.5},        {"5.", 5.0},
      {"1e3", 1000.0},    {"1.5E-2", 0.015},    {"1.e2", 100.0},     {"-0", -0.0},       {"007", 7.0},
      {"1e400", INFINITY}, {"-1e400", -INFINITY}, {"1e-400", 0.0},   {"inf", INFINITY},  {"-Infinity", -INFINITY},
      {"", std::nullopt}, {".", std::nullopt},  {"e5", std::nullopt}, {"1e", std::nullopt}, {"1e+", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt}, {"+-1", std::nullopt}, {"--1", std::nullopt},
      {"0x10", std::nullopt}, {"1,5", std::nullopt}, {"nan(1)", std::nullopt}, {"1.2.3", std::nullopt},
      {"infin", std::nullopt}, {"+", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = read_f64(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.value) << c.text;
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.value)) << c.text;
    }
  }
  for (const char* nan : {"NaN", "nan", "-NAN", "+nan"}) {
    auto got = read_f64(nan);
    ASSERT_TRUE(got) << nan;
    EXPECT_TRUE(std::isnan(*got));
  }
}

TEST(ReadI64, SignedDecimalIntegers) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"007", 7}, {"+5", 5}, {"-0", 0}, {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt}, {"-9223372036854775809", std::nullopt}, {"3.5", std::nullopt},
      {"", std::nullopt}, {"-", std::nullopt}, {"1e3", std::nullopt}, {" 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_i64(c.text), c.value) << c.text;
}

// The exact fast path gives the correctly rounded double, as strtod does.
TEST(ReadF64, AgreesWithStrtod) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 200000; ++round) {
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
    if (rng() % 5 == 0) s += "e" + std::to_string(static_cast<int>(rng() % 60) - 30);
    auto got = read_f64(s);
    ASSERT_TRUE(got) << s;
    double want = std::strtod(s.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&*got, &want, sizeof want), 0) << s;
  }
}
