/*
 * Holds the direct reader to the tree reader's results. Each table pairs a text with a flag saying
 * whether the direct reader should take it; expect_read_like_the_tree reads the text through
 * from_str and from_str_fast, wants the same value or the same error text, and then checks the
 * flag through try_from_str_fast. The record, enum and union types are test subjects chosen to
 * reach different codecs, and the readers find their descriptions through the json_record,
 * json_enum and json_variant overloads that take a pointer to the type. These overloads must
 * therefore stay in the namespace of their types.
 */
#include "quarvel_platform/json/fast_read.hpp"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel_platform::json {
namespace {
namespace fast_read_test {

enum class Shade { Light, Dark };
// Names are matched exactly: "dark" is read directly, while "Dark" in the cases below finds no
// enumerator and makes the direct reader decline.
constexpr auto json_enum(Shade*) { return enum_names<Shade>("Shade", {"light", "dark"}); }

struct Inner {
  std::int32_t offset = 0;
  bool on = false;
  friend bool operator==(const Inner&, const Inner&) = default;
};
// Being strict, this record turns an unknown key into a decline, where the direct reader would
// skip it in Doc. "offset" is required; "on" may be left out.
constexpr auto json_record(Inner*) {
  return strict_record<Inner>("Inner", field("offset", &Inner::offset), defaulted("on", &Inner::on));
}

// The default of Doc::version. It differs from the member's initializer 0, so a reader that left a
// missing version untouched would not match one that applied the default.
std::uint32_t two() { return 2; }

// The members cover the scalar, string, enum, vector, optional and nested record codecs, with a
// narrow signed and a wider unsigned integer for the range checks.
struct Doc {
  std::uint32_t version = 0;
  Shade shade = Shade::Light;
  std::vector<std::uint64_t> shape;
  std::vector<float> values;
  std::optional<std::vector<float>> extra;
  std::optional<float> angle;
  double scale = 0;
  std::string name;
  std::optional<Inner> inner;
  std::int8_t small = 0;
  friend bool operator==(const Doc& a, const Doc& b) {
    // Bitwise for the floats, so -0 and 0 differ.
    auto same = [](const std::vector<float>& x, const std::vector<float>& y) {
      // The sizes must agree before memcmp, which reads x.size() floats of 4 bytes from both
      // sides. The empty case stops earlier because data() of an empty vector may be null.
      return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * 4) == 0);
    };
    // Both optionals must agree on holding a value before either is dereferenced: once has_value
    // matches, testing a alone covers b too.
    return a.version == b.version && a.shade == b.shade && a.shape == b.shape && same(a.values, b.values) &&
           a.extra.has_value() == b.extra.has_value() && (!a.extra || same(*a.extra, *b.extra)) && a.angle == b.angle &&
           std::memcmp(&a.scale, &b.scale, 8) == 0 && a.name == b.name && a.inner == b.inner && a.small == b.small;
  }
};
constexpr auto json_record(Doc*) {
  return record<Doc>("Doc", defaulted("version", &Doc::version, &two), field("shade", &Doc::shade),
                     field("shape", &Doc::shape), field("values", &Doc::values), defaulted("extra", &Doc::extra),
                     optional("angle", &Doc::angle), defaulted("scale", &Doc::scale), defaulted("name", &Doc::name),
                     optional("inner", &Doc::inner), defaulted("small", &Doc::small));
}

// What the tree reader gives: the record, or its error text.
template <typename T>
std::string outcome(const std::function<T()>& read, std::optional<T>* value = nullptr) {
  // Only Error becomes text. Any other exception, such as a Declined escaping the fast reader,
  // passes through and fails the test. `value` is written only after a successful read, so it
  // stays empty on an error.
  try {
    T v = read();
    if (value) *value = v;
    return "ok";
  } catch (const Error& e) {
    return e.what();
  }
}

// Reads `text` both ways: the same value or the same error text; and whether
// the direct reader took it. The value read, if any.
template <typename T>
std::optional<T> expect_read_like_the_tree(const std::string& text, bool direct) {
  std::optional<T> tree, fast;
  const std::string want = outcome<T>([&] { return from_str<T>(text); }, &tree);
  const std::string got = outcome<T>([&] { return from_str_fast<T>(text); }, &fast);
  // Both strings are "ok" when both reads succeed; otherwise this compares the full error
  // messages, including any position they carry.
  EXPECT_EQ(got, want);
  EXPECT_EQ(tree.has_value(), fast.has_value());
  // EXPECT failures do not stop the function, so a mismatch above can leave one side empty; the
  // guard keeps the dereferences valid.
  if (tree && fast) {
    EXPECT_TRUE(*tree == *fast);
  }
  // from_str_fast falls back to the tree without telling, so the path taken has to be asked of
  // try_from_str_fast separately.
  EXPECT_EQ(try_from_str_fast<T>(text).has_value(), direct);
  // This value may have come through the fallback: a result here does not mean that the direct
  // reader took the text.
  return fast;
}

TEST(FastRead, SameResultAsTheTreeReader) {
  struct Case {
    std::string text;
    bool direct;  // the direct reader takes it
  };
  // The three required members without the enclosing braces, so each case can append its own. 4e38
  // is beyond the largest float but is a finite double, and the direct reader takes it for a float
  // element.
  const std::string base = R"("shade":"dark","shape":[2,3],"values":[1,-0,0.1,1e3,-2.5e-3,3.4028235e38,4e38])";
  // False means only that the direct reader declines; the tree may still read the text, as it does
  // the escaped name. The integer cases sit on either side of a limit: 4294967295 fits version and
  // 4294967296 does not, and small takes -128 and 127 but not -129 or 128.
  const std::vector<Case> cases = {
      {"{" + base + "}", true},
      {" \n\t{ " + base + R"( , "version" : 7 , "extra" : null , "angle" : 12.3 } )", true},
      {"{" + base + R"(,"extra":[],"angle":null,"scale":-0,"name":"a b","inner":{"offset":-4},"small":-128})", true},
      {"{" + base + R"(,"inner":{"offset":5,"on":true},"scale":18446744073709551616,"small":127})", true},
      {"{" + base + R"(,"unknown":{"a":[1,{"b":null}],"c":"d","c":true},"more":[false,1.5e-300]})", true},
      {"{" + base + R"(,"version":4294967295,"scale":123456789012345678901234567890})", true},
      {"{" + base + R"(,"values":[]})", false},           // duplicate key
      {"{" + base + R"(,"version":4294967296})", false},  // u32 overflow
      {"{" + base + R"(,"version":-1})", false},
      {"{" + base + R"(,"version":-0})", false},
      {"{" + base + R"(,"version":1.0})", false},
      {"{" + base + R"(,"version":null})", false},
      {"{" + base + R"(,"small":128})", false},
      {"{" + base + R"(,"small":-129})", false},
      {"{" + base + R"(,"shade":{"dark":null}})", false},  // the object form of an enum
      {R"({"shade":"Dark","shape":[],"values":[]})", false},
      {R"({"shade":"dark","values":[]})", false},               // missing field
      {"{" + base + R"(,"name":"caf\u00e9"})", false},          // escape
      {"{" + base + ",\"name\":\"caf\xc3\xa9\"}", false},       // non-ASCII
      {"{" + base + R"(,"inner":{"offset":1,"x":2}})", false},  // unknown key of a strict record
      {"{" + base + R"(,"inner":{"on":true}})", false},
      {"{" + base + R"(,"extra":[1,]})", false},
      {"{" + base + ",}", false},
      {"{" + base + R"(,"values":[01]})", false},
      {"{" + base + R"(,"angle":1e999})", false},
      {"{" + base + R"(,"angle":1e-999})", false},
      {"{" + base + R"(,"angle":.5})", false},
      {"{" + base + R"(,"angle":1.})", false},
      {"{" + base + R"(,"angle":-})", false},
      {"{" + base + R"(,"angle":1e})", false},
      {"{" + base +
           R"(,"zz":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}])",
       false},
      {"{" + base + "} x", false},
      {"{" + base, false},
      {"", false},
      {"[2,\"dark\",[1],[]]", false},  // the positional form
      {"{" + base + R"(,"unknown":nul})", false},
      {"{" + base + R"(,"unknown":"\n"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    expect_read_like_the_tree<Doc>(c.text, c.direct);
  }
}

// Both vectors reach the counting step, one because its items are optional and the other because
// they are arithmetic.
struct Series {
  std::vector<std::optional<double>> values;
  std::vector<std::uint64_t> counts;
  friend bool operator==(const Series&, const Series&) = default;
};
constexpr auto json_record(Series*) {
  return record<Series>("Series", field("values", &Series::values), field("counts", &Series::counts));
}

TEST(FastRead, LongArraysAreCountedFirstAndReadLikeTheTree) {
  // Above the count at which the reader sizes the array before reading it.
  std::string values, counts;
  // 10000 items are well above kCountedItems (4096), so the reservation branch runs. Every seventh
  // item from 0 on is null, which the count has to include along with the numbers.
  for (int i = 0; i < 10000; ++i) {
    // The comma goes before each item but the first, so both lists end without one and the cases
    // below can add their own endings.
    values += (i ? "," : "") + (i % 7 == 0 ? std::string("null") : std::to_string(i * 0.25));
    counts += (i ? "," : "") + std::to_string(i);
  }
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"values":[)" + values + R"(],"counts":[)" + counts + "]}", true},
      {R"({"values":[ )" + values + R"( ] ,"counts":[)" + counts + ",1]}", true},
      {R"({"values":[)" + values + R"(,],"counts":[]})", false},     // trailing comma
      {R"({"values":[)" + values + R"(,"x"],"counts":[]})", false},  // a string among the numbers
      {R"({"values":[)" + values + R"(,[1]],"counts":[]})", false},  // nested
      {R"({"values":[)" + values + R"(,,1],"counts":[]})", false},
      {R"({"values":[)" + values + R"(],"counts":[)" + counts + ",-1]}", false},
      {R"({"values":[)" + values, false},  // never closed
  };
  for (const auto& [text, direct] : cases) {
    // The texts are too long to print whole, and their last 20 characters are enough to tell the
    // cases apart.
    SCOPED_TRACE(text.substr(text.size() - 20));
    if (const auto fast = expect_read_like_the_tree<Series>(text, direct)) {
      // The cases that read successfully keep the values list unchanged; the second one lengthens
      // only counts.
      EXPECT_EQ(fast->values.size(), 10000u);
    }
  }
}

// The token 7e-46 lies just under half the smallest f32 subnormal, so rounding to nearest takes it
// to 0, while 1.4e-45 stays non-zero.
TEST(FastRead, NumbersWidenAndNarrowLikeTheTree) {
  // Integer tokens beyond 2^53, floats at the f32 rounding boundary, and
  // values past the f32 range (infinity) for a float field.
  for (const char* token : {"9007199254740993", "-9007199254740993", "18446744073709551615", "3.4028235677973366e38",
                            "3.4028235677973367e38", "1.17549435e-38", "1.4e-45", "7e-46", "0.1", "-0",
                            "123456789012345678901234567890", "-123456789012345678901234567890"}) {
    SCOPED_TRACE(token);
    // The doubled braces are literal ones for fmt, and {0} puts the same token in both a float
    // element and a double member, so one text tests narrowing and widening together.
    const std::string text = fmt::format(R"({{"shade":"light","shape":[],"values":[{0}],"scale":{0}}})", token);
    const Doc tree = from_str<Doc>(text);
    const auto fast = try_from_str_fast<Doc>(text);
    // An ASSERT rather than an EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(fast.has_value());
    EXPECT_TRUE(tree == *fast);
  }
}

// Types without a direct form always take the tree.
TEST(FastRead, TypesWithoutADirectFormUseTheTree) {
  static_assert(!fast::Readable<Value>);
  // Maps are read directly only through MemberMap, which read_member consults for record members.
  // Giving Codec a map form would make a lone map readable and break this assertion.
  static_assert(!fast::Readable<std::map<std::string, double>>);
  static_assert(fast::Readable<Doc>);
  using Map = std::map<std::string, double>;
  EXPECT_EQ(from_str_fast<Map>(R"({"a":1})").at("a"), 1.0);
  EXPECT_FALSE(try_from_str_fast<Map>(R"({"a":1})").has_value());
}

// Internally tagged unions (tag first) and maps inside records.
struct Circle {
  double r = 0;
  std::map<std::string, double> tags;
  friend bool operator==(const Circle&, const Circle&) = default;
};
// Unknown keys are skipped here, as "other" is in the cases, whereas the strict Square declines on
// "colour".
constexpr auto json_record(Circle*) {
  return record<Circle>("Circle", field("r", &Circle::r), defaulted_key("tags", &Circle::tags));
}
struct Square {
  std::int32_t side = 0;
  friend bool operator==(const Square&, const Square&) = default;
};
constexpr auto json_record(Square*) { return strict_record<Square>("Square", field("side", &Square::side)); }
// A field named like the tag: the tree gives it the tag's text.
struct Labelled {
  std::optional<std::string> kind;
  friend bool operator==(const Labelled&, const Labelled&) = default;
};
constexpr auto json_record(Labelled*) { return record<Labelled>("Labelled", optional("kind", &Labelled::kind)); }
// For a unit alternative the direct reader accepts nothing after the tag but the closing brace, so
// a blank with an extra key is declined.
struct Blank {
  static constexpr bool json_unit = true;
  friend bool operator==(const Blank&, const Blank&) = default;
};
using Shape = std::variant<Circle, Square, Blank>;
// The names follow the order of the alternatives, since the position found in the name table is
// used as the variant index: "square" is at 1, and so is Square.
constexpr auto json_variant(Shape*) {
  return variant_names<Shape>("Shape", Tagging::Internal, {"circle", "square", "blank"}, "kind");
}
using LabelledShape = std::variant<Labelled, Square>;
// Only the labelled alternative is declined for its field named "kind"; a square inside the same
// union is still read directly.
constexpr auto json_variant(LabelledShape*) {
  return variant_names<LabelledShape>("LabelledShape", Tagging::Internal, {"labelled", "square"}, "kind");
}
using NamedShape = std::variant<Circle, Square>;
constexpr auto json_variant(NamedShape*) {
  return variant_names<NamedShape>("NamedShape", Tagging::External, {"circle", "square"});
}
// Places a union as a plain member, as a vector item and inside an optional, so each of those
// codecs has to pass through the union's own.
struct Drawing {
  Shape shape;
  std::vector<Shape> more;
  std::optional<LabelledShape> label;
  friend bool operator==(const Drawing&, const Drawing&) = default;
};
constexpr auto json_record(Drawing*) {
  return record<Drawing>("Drawing", field("shape", &Drawing::shape), defaulted("more", &Drawing::more),
                         optional("label", &Drawing::label));
}

TEST(FastRead, TaggedUnionsAndMapMembersReadLikeTheTree) {
  static_assert(fast::Readable<Drawing>);
  static_assert(!fast::Readable<NamedShape>);  // external tagging keeps the tree
  const std::string circle = R"({"kind":"circle","r":1.5,"tags":{"b":2,"a":-0}})";
  struct Case {
    std::string text;
    bool direct;
  } cases[] = {
      {R"({"shape":)" + circle + "}", true},
      {R"({ "shape" : { "kind" : "square" , "side" : 3 } , "more" : [ ] })", true},
      {R"({"shape":{"kind":"blank"},"more":[{"kind":"square","side":-2},)" + circle + "]}", true},
      {R"({"shape":{"kind":"circle","r":1}})", true},  // the map defaults
      {R"({"shape":{"kind":"circle","r":1,"tags":{}}})", true},
      {R"({"shape":{"kind":"circle","r":1,"other":[1,{"x":null}]}})", true},
      {R"({"shape":{"r":1.5,"kind":"circle"}})", false},  // the tag after a field
      {R"({"shape":{"kind":"circle","r":1,"kind":"square"}})", false},
      {R"({"shape":{"kind":"circle","r":1,"kind":"circle"}})", false},
      {R"({"shape":{"kind":"oval","r":1}})", false},
      {R"({"shape":{"kind":1,"r":1}})", false},
      {R"({"shape":{"kind":"blank","r":1}})", false},  // the tree ignores what a unit does not need
      {R"({"shape":{"kind":"circle"}})", false},       // a missing required field
      {R"({"shape":{"kind":"square","side":3,"colour":"red"}})", false},
      {R"({"shape":{"kind":"circle","r":1,"tags":{"a":1,"a":2}}})", false},  // the tree: the last wins
      {R"({"shape":{"kind":"circle","r":1,"tags":{"a":"x"}}})", false},
      {R"({"shape":{"kind":"circle","r":1,"tags":[]}})", false},
      {R"({"shape":["square",3]})", false},  // the positional form
      {R"({"shape":{}})", false},
      {R"({"shape":{"kind":"square","side":3},"label":{"kind":"labelled"}})", false},        // the field takes the tag
      {R"({"shape":{"kind":"square","side":3},"label":{"kind":"square","side":1}})", true},  // no such field
      {R"({"shape":{"kind":"square","side":3})", false},
      {R"({"shape":{"kind":"square","side":3,}})", false},
      {R"({"shape":{"kind":"square",})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    expect_read_like_the_tree<Drawing>(c.text, c.direct);
  }
  // "-0" stays a negative zero in the map, as in the tree.
  const auto read = try_from_str_fast<Drawing>(R"({"shape":)" + circle + "}");
  ASSERT_TRUE(read.has_value());
  // Circle compares its doubles with ==, which holds 0 and -0 equal, so the table above would not
  // notice a lost sign; the sign bit is checked by itself.
  EXPECT_TRUE(std::signbit(std::get<Circle>(read->shape).tags.at("a")));
}

// Members without a direct form (an externally tagged union, a tree, an
// optional of either) are read by the tree from their own text: the record
// is still read directly, with the tree's values and, where the tree fails,
// its error on the whole text.
struct Mixed {
  std::vector<double> axis;
  NamedShape named;
  Value extra;
  std::optional<NamedShape> maybe;
  friend bool operator==(const Mixed&, const Mixed&) = default;
};
constexpr auto json_record(Mixed*) {
  return record<Mixed>("Mixed", field("axis", &Mixed::axis), field("named", &Mixed::named),
                       defaulted("extra", &Mixed::extra), optional("maybe", &Mixed::maybe));
}

TEST(FastRead, MembersWithoutADirectFormAreReadByTheTreeFromTheirOwnText) {
  // A record counts as readable whatever its members are, because read_member sends those without
  // a direct form to the tree one at a time.
  static_assert(fast::Readable<Mixed>);
  static_assert(!fast::Readable<NamedShape>);
  const std::string axis = R"("axis":[1,-0,2.5e-3])";
  // When the tree fails on a member's own text, read_through_tree turns the error into a decline.
  // The whole text is then read again, so the message matches that of from_str.
  struct Case {
    std::string text;
    bool direct;
  } cases[] = {
      {"{" + axis + R"(,"named":{"square":{"side":3}}})", true},
      {"{" + axis + R"(,"named":{"circle":{"r":1,"tags":{"a":-0}}},"extra":[1,{"b":null,"c":"d"}],"maybe":null})",
       true},
      {"{" + axis + R"(, "named" : { "square" : { "side" : 3 } } , "maybe" : {"circle":{"r":2}} })", true},
      {"{" + axis + R"(,"extra":{"a":{"a":1},"a":2},"named":{"square":{"side":3}}})", true},  // the tree's last wins
      {"{" + axis + R"(,"named":{"oval":{}}})", false},                         // the tree's unknown variant
      {"{" + axis + R"(,"named":{"square":{"side":3,"x":1}}})", false},         // a strict record's unknown key
      {"{" + axis + R"(,"named":{"square":{"side":3}},"maybe":{"square":{}}})", false},  // a missing field
      {"{" + axis + R"(,"named":{"square":{"side":3}},"extra":"caf\u00e9"})", false},    // an escape
      {"{" + axis + R"(,"named":{"square":{"side":3}},"extra":[1,])", false},           // broken inside a member
      {"{" + axis + R"(,"named":["square",{"side":3}]})", false},
      {"{" + axis + "}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (const auto fast = expect_read_like_the_tree<Mixed>(c.text, c.direct)) {
      // The second axis item is -0 in every case, and the defaulted comparison of Mixed cannot
      // tell it from 0.
      EXPECT_TRUE(std::signbit(fast->axis[1]));
    }
  }
}

}  // namespace fast_read_test
}  // namespace
}  // namespace quarvel_platform::json
