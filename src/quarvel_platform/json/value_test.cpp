// The strict reader: documents that read, and the exact errors of those that
// do not, with the line and column conventions of serde_json (the column is
// the 1-based byte column of the last character consumed, 0 before any).

#include "quarvel_platform/json/value.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/json/writer.hpp"

namespace quarvel_platform::json {
namespace {
namespace value_test {

// Writing the tree back lets one string stand for a whole expected document, but it also ties the
// expectations to the writer's number layout: 1e2 comes back as 100.0.
std::string compact(const Value& v) {
  Writer w(Layout::Compact);
  w.value(v);
  return w.take_text();
}

// The compact form of what was read, or "error: " and the full error text.
std::string outcome(const std::string& text) {
  // Only the JSON Error becomes text. Another exception type would leave this function and fail
  // the test.
  try {
    return compact(parse(text));
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

// One table row: the source text and what outcome() should give for it, without the "error: "
// prefix in the error table.
struct Case {
  std::string input;
  std::string expected;
};

// Covers the limits of each number kind, escapes against raw UTF-8, and empty containers. The
// expected text is the compact form, so it differs from the input where white space, escapes or
// number spelling are normalised.
TEST(JsonParse, DocumentsThatRead) {
  const std::vector<Case> cases = {
      {R"({"a":1})", R"({"a":1})"},
      {" \t\r\n[1, -2, 3.5, 2.0, 1e2, 1E-2, true, false, null, \"x\"] \n",
       R"([1,-2,3.5,2.0,100.0,0.01,true,false,null,"x"])"},
      // member order and repeated keys are kept; refusing them is the record's business
      {R"({"b":1,"a":2,"b":3})", R"({"b":1,"a":2,"b":3})"},
      {R"("\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t")", "\"\xC3\xA9\xF0\x9F\x98\x80\\n\\\"\\\\/\\b\\f\\r\\t\""},
      {"\"\xC3\xA9\"", "\"\xC3\xA9\""},
      {"-0", "-0.0"},  // no integer form
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},  // beyond u64: a float
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"1e-400", "0.0"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"[[],{}]", "[[],{}]"},
  };
  // The input is streamed into the failure message, since a loop over rows would not show which
  // one failed.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.expected) << c.input;
}

// Pins the message and the position together. In {"a":1 "b":2} the key takes columns 2 to 4, the
// colon 5, the number 6 and the space 7, so the unexpected quote is column 8. A number out of
// range is reported at its last byte, as the whole token has been consumed by then: 1E400 gives
// column 5.
TEST(JsonParse, SyntaxErrorsWithPositions) {
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1,2})", "key must be a string at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nux", "expected ident at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\ud800)", "EOF while parsing a string at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"ab\xC3\xA9"
       "cd\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"\"abc\xFF\"", "invalid unicode code point at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1E400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1]x", "trailing characters at line 1 column 4"},
      {"{\n\"a\":1,\n}", "trailing comma at line 3 column 1"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      // columns count bytes: the accented letter is two
      {"\"\xC3\xA9\" x", "trailing characters at line 1 column 6"},
  };
  // The prefix is added here, so a document that reads by mistake cannot match an expected error.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), "error: " + c.expected) << c.input;
}

// Checks both sides of the limit: 127 containers read, the 128th is refused at its opening
// bracket.
TEST(JsonParse, NestingLimit) {
  // The innermost pair is an empty array, so the compact form equals the input and can serve as
  // the expectation.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(outcome(nested(127)), nested(127));
  EXPECT_EQ(outcome(nested(128)), "error: recursion limit exceeded at line 1 column 128");
  std::string objects;
  // The closing braces can be left out because the limit is hit first. Each opening takes 5 bytes,
  // so the 128th brace is at 127 * 5 + 1 = 636.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(outcome(objects), "error: recursion limit exceeded at line 1 column 636");
}

// A caller can show its own layout of an error only if message() stays free of the position that
// what() appends.
TEST(JsonParse, ErrorKeepsMessageAndPositionApart) {
  try {
    parse("[1,]");
    // Reached only when parse() accepts the text; without it the test would pass with nothing
    // checked.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "trailing comma");
    EXPECT_EQ(e.position().line, 1u);
    EXPECT_EQ(e.position().column, 4u);
  }
  Error plain("no position");
  EXPECT_STREQ(plain.what(), "no position");
  EXPECT_FALSE(plain.position().known());
}

// The kind follows the spelling, not the value: 1.0 and 1e0 are whole but still Float. The last
// element is the largest 64-bit unsigned integer and must come back exactly, which a double could
// not do.
TEST(JsonParse, NumberKindsAreKept) {
  Value v = parse("[1, -1, 1.0, 1e0, 18446744073709551615]");
  const auto& xs = v.items();
  EXPECT_EQ(xs[0].number_kind(), NumberKind::PosInt);
  EXPECT_EQ(xs[1].number_kind(), NumberKind::NegInt);
  EXPECT_EQ(xs[2].number_kind(), NumberKind::Float);
  EXPECT_EQ(xs[3].number_kind(), NumberKind::Float);
  EXPECT_EQ(xs[4].as_u64_raw(), 18446744073709551615ULL);
  EXPECT_EQ(xs[2], xs[0]);  // equality compares numbers by value
}

// On the first line the key covers columns 2 to 4, the colon is 5, the space 6 and the bracket 7.
// On the second line the space is column 1, 22 ends at 3 and the closing bracket is 4.
TEST(JsonParse, ValuePositions) {
  Value v = parse("{\"a\": [1,\n 22]}");
  const Value& arr = v.members()[0].value;
  EXPECT_EQ(arr.begin().line, 1u);
  EXPECT_EQ(arr.begin().column, 6u);  // the space before '['
  EXPECT_EQ(arr.end().line, 2u);
  EXPECT_EQ(arr.end().column, 4u);
  EXPECT_EQ(arr.items()[1].end().column, 3u);
  EXPECT_EQ(v.members()[0].key_end.column, 4u);
}

}  // namespace value_test
}  // namespace
}  // namespace quarvel_platform::json
