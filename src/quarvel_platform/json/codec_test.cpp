// The record, enumeration and union codec: what reads, what is refused with
// which message and position, and what is written.

#include "quarvel_platform/json/codec.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel_platform::json {
namespace {

// ---------------------------------------------------------------- test types

struct Ab {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  friend bool operator==(const Ab&, const Ab&) = default;
};
constexpr auto json_record(Ab*) { return record<Ab>("Ab", field("a", &Ab::a), field("b", &Ab::b)); }

// Covers the narrowest and widest signed and unsigned integers. All fields are defaulted so that a
// case can set one and leave the rest at 0.
struct Widths {
  std::uint8_t u8 = 0;
  std::int8_t i8 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
};
constexpr auto json_record(Widths*) {
  return record<Widths>("Widths", defaulted("u8", &Widths::u8), defaulted("i8", &Widths::i8),
                        defaulted("i64", &Widths::i64), defaulted("u64", &Widths::u64));
}

enum class Color { Red, Green, Blue };
// Names pair with enumerators by position, so a new enumerator needs its name at the same place in
// this list.
constexpr auto json_enum(Color*) { return enum_names<Color>("Color", {"Red", "Green", "Blue"}); }
// Enumerations of two names and of one exist here because the list of expected names is worded
// differently for one, two and three entries.
enum class Pair { A, B };
constexpr auto json_enum(Pair*) { return enum_names<Pair>("Pair", {"A", "B"}); }
enum class Single { Only };
constexpr auto json_enum(Single*) { return enum_names<Single>("Single", {"Only"}); }

// Returns a non-empty list, so a filled-in default `[7]` can be told apart from an explicit `[]`.
std::vector<std::uint32_t> default_counts() { return {7}; }

// Has one member for each field policy under test, plus a 64-bit and a 32-bit float whose shortest
// texts differ.
struct Doc {
  std::string name;
  double ratio = 0;
  float gain = 0;
  std::optional<double> maybe;         // written as null when absent
  std::optional<std::string> skipped;  // left out when absent
  std::vector<std::uint32_t> counts;   // default when missing
  Color color = Color::Red;
  // Keeps keys in insertion order, so `{"z":1,"a":-2}` is written back with `z` first.
  OrderedMap<std::int64_t> extra;
};
// `maybe` and `skipped` are both optionals but differ on output: the first writes null when
// absent, the second writes no key. `counts` passes its own default function, while `extra` falls
// back to an empty map.
constexpr auto json_record(Doc*) {
  return record<Doc>("Doc", field("name", &Doc::name), field("ratio", &Doc::ratio), field("gain", &Doc::gain),
                     optional("maybe", &Doc::maybe), optional_skip("skipped", &Doc::skipped),
                     defaulted("counts", &Doc::counts, default_counts), field("color", &Doc::color),
                     defaulted("extra", &Doc::extra));
}

// Same fields as `Ab`, so a difference in behaviour comes from `strict_record` alone.
struct Strict {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};
constexpr auto json_record(Strict*) {
  return strict_record<Strict>("Strict", field("a", &Strict::a), field("b", &Strict::b));
}

struct Circle {
  double radius = 0;
};
constexpr auto json_record(Circle*) {
  // The name carries `variant` because messages prefix it with `struct`, giving `expected struct
  // variant Shape::Circle`.
  return record<Circle>("variant Shape::Circle", field("radius", &Circle::radius));
}
struct Square {
  double side = 0;
};
constexpr auto json_record(Square*) { return record<Square>("variant Shape::Square", field("side", &Square::side)); }
struct Empty {
  static constexpr bool json_unit = true;
};
using Shape = std::variant<Circle, Square, Empty>;
// The names follow the order of the alternatives in `Shape`; swapping two would read a circle's
// body as a square.
constexpr auto json_variant(Shape*) {
  return variant_names<Shape>("Shape", Tagging::External, {"circle", "square", "empty"});
}

// The enumeration alternative also brings this namespace into lookup.
using Param = std::variant<double, std::string, Color>;
// Mixes plain values with an enumeration, so the bodies under the tags are not records here.
constexpr auto json_variant(Param*) {
  return variant_names<Param>("Param", Tagging::External, {"Number", "String", "Color"});
}

struct Rows {
  std::vector<int> rows;
};
constexpr auto json_record(Rows*) { return record<Rows>("variant Payload::Rows", field("rows", &Rows::rows)); }
struct Nothing {
  static constexpr bool json_unit = true;
};
using Payload = std::variant<Rows, Nothing>;
constexpr auto json_variant(Payload*) {
  return variant_names<Payload>("Payload", Tagging::Internal, {"rows", "nothing"});
}

using Loose = std::variant<Ab, double, std::string>;
// The names are not written for an untagged union: a value goes out bare, and reading depends on
// the order of the alternatives.
constexpr auto json_variant(Loose*) {
  return variant_names<Loose>("Loose", Tagging::Untagged, {"ab", "number", "text"});
}

// Places unions inside a record, where errors of a buffered value gain a position they lack at the
// top level.
struct Holder {
  Payload payload;
  std::uint32_t after = 0;
  std::optional<Loose> loose;
};
constexpr auto json_record(Holder*) {
  return record<Holder>("Holder", field("payload", &Holder::payload), defaulted("after", &Holder::after),
                        optional_skip("loose", &Holder::loose));
}

// The compact form of what was read, or "error: " and the full error text.
template <typename T>
std::string outcome(const std::string& text) {
  try {
    return to_compact(from_str<T>(text));
  } catch (const Error& e) {
    // Uses `what()`, not `message()`, so the expected strings also pin the line and column.
    return std::string("error: ") + e.what();
  }
}

struct Case {
  std::string input;
  std::string expected;
};

template <typename T>
void check(const std::vector<Case>& cases) {
  // The input is streamed after the comparison, so a failure names the row that caused it.
  for (const auto& c : cases) EXPECT_EQ(outcome<T>(c.input), c.expected) << c.input;
}

// ---------------------------------------------------------------- records

TEST(JsonRecord, ObjectForm) {
  // Columns count from 1 and point at the last byte consumed. `{"a":1}` reports `b` missing at
  // column 7, the closing brace, and the repeated `"a"` is caught at column 10, its closing quote,
  // before its value is read. Empty input has consumed nothing, hence column 0.
  check<Ab>({
      {R"({"a":1,"b":2})", R"({"a":1,"b":2})"},
      {R"({"b":2,"a":1})", R"({"a":1,"b":2})"},  // keys in any order, written in declaration order
      {R"({"a":1,"zz":{"deep":[1,{"x":2}]},"b":2})", R"({"a":1,"b":2})"},  // unknown keys ignored
      {R"({"a":1})", "error: missing field `b` at line 1 column 7"},
      {"{\n  \"a\": 1\n}", "error: missing field `b` at line 3 column 1"},
      {R"({"a":1,"a":2,"b":3})", "error: duplicate field `a` at line 1 column 10"},
      {R"("x")", "error: invalid type: string \"x\", expected struct Ab at line 1 column 3"},
      {"5", "error: invalid type: integer `5`, expected struct Ab at line 1 column 1"},
      {"null", "error: invalid type: null, expected struct Ab at line 1 column 4"},
      {"", "error: EOF while parsing a value at line 1 column 0"},
  });
}

TEST(JsonRecord, PositionalArrayForm) {
  // Neither field of `Ab` has a default, so the reported length equals the number of elements
  // given. A surplus element is an error, unlike a surplus key in the object form.
  check<Ab>({
      {"[1,2]", R"({"a":1,"b":2})"},
      {"[1]", "error: invalid length 1, expected struct Ab with 2 elements at line 1 column 3"},
      {"[]", "error: invalid length 0, expected struct Ab with 2 elements at line 1 column 2"},
      {"[1,2,3]", "error: trailing characters at line 1 column 6"},
      {"[1,2, 33]", "error: trailing characters at line 1 column 7"},  // at the extra value's first byte
      {"[1,\"x\"]", "error: invalid type: string \"x\", expected u32 at line 1 column 6"},
  });
  // a default fills a missing trailing value of the array form
  EXPECT_EQ(outcome<Widths>("[1]"), R"({"u8":1,"i8":0,"i64":0,"u64":0})");
  // With every field defaulted even an empty array is a full record, where `Ab` refuses it at
  // length 0.
  EXPECT_EQ(outcome<Widths>("[]"), R"({"u8":0,"i8":0,"i64":0,"u64":0})");
}

TEST(JsonRecord, IntegerFieldsRefuseOtherNumbers) {
  // The split between invalid type and invalid value follows the token: -1 and 4294967296 are
  // integers out of range for u32, while 2.0 and 1e2 are floating point even though they are
  // whole. `-0` counts as floating point too, because an integer cannot hold the sign of zero.
  check<Ab>({
      {R"({"a":-1,"b":0})", "error: invalid value: integer `-1`, expected u32 at line 1 column 7"},
      {R"({"a":1.5,"b":0})", "error: invalid type: floating point `1.5`, expected u32 at line 1 column 8"},
      {R"({"a":2.0,"b":0})", "error: invalid type: floating point `2.0`, expected u32 at line 1 column 8"},
      {R"({"a":1e2,"b":0})", "error: invalid type: floating point `100.0`, expected u32 at line 1 column 8"},
      {R"({"a":-0,"b":0})", "error: invalid type: floating point `-0.0`, expected u32 at line 1 column 7"},
      {R"({"a":4294967295,"b":0})", R"({"a":4294967295,"b":0})"},
      {R"({"a":4294967296,"b":0})", "error: invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
      {R"({"a":"1","b":0})", "error: invalid type: string \"1\", expected u32 at line 1 column 8"},
      // the text is shown escaped
      {R"({"a":"x\"y\n\u0001","b":0})",
       "error: invalid type: string \"x\\\"y\\n\\u{1}\", expected u32 at line 1 column 19"},
      {R"({"a":true,"b":0})", "error: invalid type: boolean `true`, expected u32 at line 1 column 9"},
      {R"({"a":null,"b":0})", "error: invalid type: null, expected u32 at line 1 column 9"},
      // an array or an object is refused before it is consumed
      {R"({"a":[1],"b":0})", "error: invalid type: sequence, expected u32 at line 1 column 5"},
      {R"({"a":{},"b":0})", "error: invalid type: map, expected u32 at line 1 column 5"},
  });
  // 9223372036854775808 is 2^63: it still fits an unsigned 64-bit integer, so i64 reports a bad
  // value. 18446744073709551616 is 2^64 and fits neither kind, so it becomes a double and u64
  // reports a bad type. Messages spell doubles out in full, as in `0.0000001`, where the writer
  // gives `1e-7`.
  check<Widths>({
      {R"({"u8":255})", R"({"u8":255,"i8":0,"i64":0,"u64":0})"},
      {R"({"u8":300})", "error: invalid value: integer `300`, expected u8 at line 1 column 9"},
      {R"({"i8":-128})", R"({"u8":0,"i8":-128,"i64":0,"u64":0})"},
      {R"({"i8":-129})", "error: invalid value: integer `-129`, expected i8 at line 1 column 10"},
      {R"({"i8":128})", "error: invalid value: integer `128`, expected i8 at line 1 column 9"},
      {R"({"i64":9223372036854775807})", R"({"u8":0,"i8":0,"i64":9223372036854775807,"u64":0})"},
      {R"({"i64":-9223372036854775808})", R"({"u8":0,"i8":0,"i64":-9223372036854775808,"u64":0})"},
      {R"({"i64":9223372036854775808})",
       "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
      {R"({"u64":18446744073709551615})", R"({"u8":0,"i8":0,"i64":0,"u64":18446744073709551615})"},
      {R"({"u64":18446744073709551616})",
       "error: invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 27"},
      {R"({"u64":1e-7})", "error: invalid type: floating point `0.0000001`, expected u64 at line 1 column 11"},
  });
}

TEST(JsonRecord, FieldPoliciesOnReadingAndWriting) {
  // Whole numbers read into float fields are written with `.0`, so 5 comes back as 5.0. `gain`
  // keeps 0.95 because it is written from its 32-bit value; widened to double first it would show
  // as about 0.94999999. Null is refused for `ratio` and for `counts`, although the latter has a
  // default for a missing key.
  check<Doc>({
      // absent optional written as null, absent optional_skip left out, default filled
      {R"({"name":"n","ratio":5,"gain":0.95,"color":"Blue"})",
       R"({"name":"n","ratio":5.0,"gain":0.95,"maybe":null,"counts":[7],"color":"Blue","extra":{}})"},
      {R"({"name":"n","ratio":0.5,"gain":1,"maybe":2,"skipped":"s","counts":[],"color":"Red","extra":{"z":1,"a":-2}})",
       R"({"name":"n","ratio":0.5,"gain":1.0,"maybe":2.0,"skipped":"s","counts":[],"color":"Red","extra":{"z":1,"a":-2}})"},
      // null for an optional is absent
      {R"({"name":"n","ratio":1,"gain":1,"maybe":null,"skipped":null,"color":"Red"})",
       R"({"name":"n","ratio":1.0,"gain":1.0,"maybe":null,"counts":[7],"color":"Red","extra":{}})"},
      // a 32-bit value beyond the float range is an infinity, written as null
      {R"({"name":"n","ratio":1,"gain":1e39,"color":"Red"})",
       R"({"name":"n","ratio":1.0,"gain":null,"maybe":null,"counts":[7],"color":"Red","extra":{}})"},
      {R"({"name":"n","ratio":"1","gain":1,"color":"Red"})",
       "error: invalid type: string \"1\", expected f64 at line 1 column 23"},
      {R"({"name":"n","ratio":null,"gain":1,"color":"Red"})",
       "error: invalid type: null, expected f64 at line 1 column 24"},
      {R"({"name":"n","ratio":1,"gain":1,"counts":null,"color":"Red"})",
       "error: invalid type: null, expected a sequence at line 1 column 44"},
      {R"({"name":"n","ratio":1,"gain":1,"counts":[1,-1],"color":"Red"})",
       "error: invalid value: integer `-1`, expected u32 at line 1 column 45"},
      {R"({"name":5,"ratio":1,"gain":1,"color":"Red"})",
       "error: invalid type: integer `5`, expected a string at line 1 column 9"},
  });
}

TEST(JsonRecord, StrictRecordRefusesUnknownKeys) {
  // The unknown key is refused at its closing quote, column 11, before its value is looked at.
  check<Strict>({
      {R"({"a":1,"b":2})", R"({"a":1,"b":2})"},
      {R"({"a":1,"zz":2,"b":2})", "error: unknown field `zz`, expected `a` or `b` at line 1 column 11"},
  });
}

// ---------------------------------------------------------------- enumerations

TEST(JsonEnum, ExternallyTaggedUnitNames) {
  // A bare name and an object with a null body read alike, and both are written as the bare name.
  // Matching is exact: neither case nor a trailing space is forgiven.
  check<Color>({
      {R"("Green")", R"("Green")"},
      {R"({"Green":null})", R"("Green")"},
      {R"("green")", "error: unknown variant `green`, expected one of `Red`, `Green`, `Blue` at line 1 column 7"},
      {R"("Green ")", "error: unknown variant `Green `, expected one of `Red`, `Green`, `Blue` at line 1 column 8"},
      {R"({"Purple":null})",
       "error: unknown variant `Purple`, expected one of `Red`, `Green`, `Blue` at line 1 column 9"},
      {R"({"Green":1})", "error: invalid type: integer `1`, expected unit at line 1 column 10"},
      {"5", "error: invalid type: integer `5`, expected enum Color at line 1 column 1"},
  });
  // One name is listed alone, two are joined by `or`, and three or more follow `one of`.
  EXPECT_EQ(outcome<Pair>(R"("C")"), "error: unknown variant `C`, expected `A` or `B` at line 1 column 3");
  EXPECT_EQ(outcome<Single>(R"("x")"), "error: unknown variant `x`, expected `Only` at line 1 column 3");
  EXPECT_EQ(enum_name(Color::Blue), "Blue");
  EXPECT_EQ(enum_from_name<Color>("Red"), Color::Red);
  // An unknown name gives an empty optional here instead of an exception, so the caller must test
  // for it.
  EXPECT_EQ(enum_from_name<Color>("red"), std::nullopt);
}

// ---------------------------------------------------------------- unions

TEST(JsonVariant, ExternallyTagged) {
  // The error depends on how far reading got. `"circle"` has no body to read, `{"circle":5}` has
  // one of the wrong kind, and `{"circle":{}}` opens the record and reports the missing field at
  // its closing brace, column 12.
  check<Shape>({
      {R"({"circle":{"radius":1}})", R"({"circle":{"radius":1.0}})"},
      {R"({"square":[2]})", R"({"square":{"side":2.0}})"},  // a body in array form
      {R"("empty")", R"("empty")"},
      {R"({"empty":null})", R"("empty")"},
      {R"({"empty":3})", "error: invalid type: integer `3`, expected unit at line 1 column 10"},
      {R"("circle")", "error: invalid type: unit variant, expected struct variant at line 1 column 8"},
      // clang-format off
      {R"({"triangle":{}})", "error: unknown variant `triangle`, expected one of `circle`, `square`, `empty` at line 1 column 11"},
      {R"({"circle":{"radius":"x"}})", "error: invalid type: string \"x\", expected f64 at line 1 column 23"},
      {R"({"circle":5})", "error: invalid type: integer `5`, expected struct variant Shape::Circle at line 1 column 11"},
      {R"({"circle":{}})", "error: missing field `radius` at line 1 column 12"},
      {R"({"square":[]})", "error: invalid length 0, expected struct variant Shape::Square with 1 element at line 1 column 12"},
      // clang-format on
  });
  // The body is read by the rules of its own type, so `{"Blue":null}` under `Color` is accepted
  // and written as `"Blue"`. A bare `"Number"` is refused as a newtype variant, not a struct
  // variant, since the body is a single value.
  check<Param>({
      {R"({"Number":5})", R"({"Number":5.0})"},
      {R"({"String":"5"})", R"({"String":"5"})"},
      {R"({"Color":{"Blue":null}})", R"({"Color":"Blue"})"},
      {R"({"Number":"5"})", "error: invalid type: string \"5\", expected f64 at line 1 column 13"},
      {R"({"Number":null})", "error: invalid type: null, expected f64 at line 1 column 14"},
      {R"({"number":5})",
       "error: unknown variant `number`, expected one of `Number`, `String`, `Color` at line 1 column 9"},
      {R"("Number")", "error: invalid type: unit variant, expected newtype variant at line 1 column 8"},
  });
}

TEST(JsonVariant, InternallyTagged) {
  // The tag may come after the content, so the fields cannot be read until the whole object has
  // been seen. An error in the tag itself still has a position, such as column 15 at the end of
  // `"bogus"`.
  check<Payload>({
      {R"({"rows":[1],"kind":"rows"})", R"({"kind":"rows","rows":[1]})"},
      {R"({"kind":"nothing","x":1})", R"({"kind":"nothing"})"},
      {R"({"kind":"bogus"})", "error: unknown variant `bogus`, expected `rows` or `nothing` at line 1 column 15"},
      {R"({"rows":[]})", "error: missing field `kind` at line 1 column 11"},
      {R"({"kind":1})", "error: invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"("rows")", "error: invalid type: string \"rows\", expected internally tagged enum Payload at line 1 column 6"},
      // errors of the content carry no position at the top level, as with serde_json
      {R"({"kind":"rows"})", "error: missing field `rows`"},
      {R"({"kind":"rows","rows":["x"]})", "error: invalid type: string \"x\", expected i32"},
  });
  // inside a container: after the failing value, or after the container when it was the last
  check<Holder>({
      {R"({"payload":{"kind":"nothing"}})", R"({"payload":{"kind":"nothing"},"after":0})"},
      {R"({"payload":{"kind":"rows"},"after":1})", "error: missing field `rows` at line 1 column 26"},
      {R"({"after":1,"payload":{"kind":"rows"}})", "error: missing field `rows` at line 1 column 37"},
  });
}

TEST(JsonVariant, UntaggedTakesTheFirstAlternativeThatReads) {
  // `[3,4]` matches `Ab` through its array form, before the other alternatives are tried.
  // `{"a":1}` fails `Ab` for want of `b`, but that reason is dropped in favour of the general
  // message once the rest fail too.
  check<Loose>({
      {R"({"a":1,"b":2})", R"({"a":1,"b":2})"},
      {"[3,4]", R"({"a":3,"b":4})"},
      {"2.5", "2.5"},
      {"7", "7.0"},
      {R"("s")", R"("s")"},
      {"true", "error: data did not match any variant of untagged enum Loose"},
      {R"({"a":1})", "error: data did not match any variant of untagged enum Loose"},
  });
  // Null makes the optional absent before any alternative is tried, so `loose` is left out on
  // writing. For `false` the error sits at column 14, the end of that value.
  check<Holder>({
      {R"({"payload":{"kind":"nothing"},"loose":"t"})", R"({"payload":{"kind":"nothing"},"after":0,"loose":"t"})"},
      {R"({"payload":{"kind":"nothing"},"loose":null,"after":2})", R"({"payload":{"kind":"nothing"},"after":2})"},
      {R"({"loose":false,"payload":{"kind":"nothing"}})",
       "error: data did not match any variant of untagged enum Loose at line 1 column 14"},
  });
}

TEST(JsonCodec, PrettyRoundTripKeepsBytes) {
  // `skipped` stays unset, so its key must be missing from the text. The quote in `name` needs
  // escaping, and `ratio` and `maybe` are extreme enough to be written with an exponent.
  Doc d;
  d.name = "w\"1";
  d.ratio = 1e16;
  d.gain = 0.95f;
  d.maybe = 1e-7;
  d.counts = {1, 2, 3};
  d.color = Color::Green;
  // Inserted as `z` then `a` so that sorted output would fail the comparison.
  d.extra.insert_or_assign("z", -1);
  d.extra.insert_or_assign("a", 2);
  std::string first = to_pretty(d);
  EXPECT_EQ(first, "{\n  \"name\": \"w\\\"1\",\n  \"ratio\": 1e16,\n  \"gain\": 0.95,\n  \"maybe\": 1e-7,\n"
                   "  \"counts\": [\n    1,\n    2,\n    3\n  ],\n  \"color\": \"Green\",\n  \"extra\": {\n"
                   "    \"z\": -1,\n    \"a\": 2\n  }\n}");
  // Compares text because `Doc` has no equality operator; equal bytes also show that key order and
  // number format survive.
  EXPECT_EQ(to_pretty(from_str<Doc>(first)), first);
  // The unit alternative in the middle shows that bare names and tagged objects can stand side by
  // side in one array.
  std::vector<Shape> shapes = {Circle{0.5}, Empty{}, Square{3}};
  std::string compact = to_compact(shapes);
  EXPECT_EQ(compact, R"([{"circle":{"radius":0.5}},"empty",{"square":{"side":3.0}}])");
  EXPECT_EQ(to_compact(from_str<std::vector<Shape>>(compact)), compact);
}

TEST(JsonCodec, SignedExponentStyleForIdentitySeeds) {
  // The style changes positive exponents alone: 1e16 gains a plus sign, while 2.5e-7 already has a
  // sign and 0.5 has no exponent.
  std::vector<double> xs = {1e16, 2.5e-7, 0.5};
  EXPECT_EQ(to_compact(xs), "[1e16,2.5e-7,0.5]");
  EXPECT_EQ(to_compact(xs, FloatStyle::SignedExponent), "[1e+16,2.5e-7,0.5]");
}

using Int2 = std::array<int, 2>;
using StringMap = std::map<std::string, int>;

TEST(JsonCodec, ContainersOfValues) {
  // Bytes are written as an array of numbers, not as text, and each element is checked against the
  // range of u8.
  EXPECT_EQ(outcome<std::vector<std::uint8_t>>("[1,2,255]"), "[1,2,255]");
  EXPECT_EQ(outcome<std::vector<std::uint8_t>>("[1,256]"),
            "error: invalid value: integer `256`, expected u8 at line 1 column 6");
  // The object is refused before its first byte is consumed, hence column 0.
  EXPECT_EQ(outcome<std::vector<std::uint8_t>>("{}"),
            "error: invalid type: map, expected a sequence at line 1 column 0");
  // A fixed-size array must match its length exactly: one element too few is an invalid length,
  // one too many is reported at the extra value.
  EXPECT_EQ(outcome<Int2>("[1,2]"), "[1,2]");
  EXPECT_EQ(outcome<Int2>("[1]"), "error: invalid length 1, expected an array of length 2 at line 1 column 3");
  EXPECT_EQ(outcome<Int2>("[1,2,3]"), "error: trailing characters at line 1 column 6");
  // std::map writes its keys sorted, OrderedMap in insertion order
  EXPECT_EQ(outcome<StringMap>(R"({"z":1,"a":2})"), R"({"a":2,"z":1})");
  EXPECT_EQ(outcome<OrderedMap<int>>(R"({"z":1,"a":2})"), R"({"z":1,"a":2})");
  EXPECT_EQ(outcome<std::optional<int>>("null"), "null");
  // `Value` takes any JSON and gives it back unchanged, nested null included.
  EXPECT_EQ(outcome<Value>(R"({"k":[1.5,null]})"), R"({"k":[1.5,null]})");
}

}  // namespace
}  // namespace quarvel_platform::json
