/*
 * Runs read_i64 over a table of texts: signed decimal integers within 64 bits give a value, and
 * the other texts give nullopt.
 */
#include "quarvel_parser/parser/number.hpp"

#include <string>

#include <gtest/gtest.h>

using namespace quarvel_parser::parser;

TEST(ReadI64, SignedDecimalIntegers) {
  struct Case {
    std::string text;
    // Values one past either limit must be refused, not wrapped or clamped.
    std::optional<std::int64_t> value;
  } cases[] = {
      {"007", 7},
      {"+5", 5},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"3.5", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1e3", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_i64(c.text), c.value) << c.text;
}
