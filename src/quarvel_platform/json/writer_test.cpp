// The writer's layouts, escapes, sample arrays, and the number texts of both
// float widths and of messages.

#include "quarvel_platform/json/writer.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/json/value.hpp"

namespace quarvel_platform::json {
namespace {
namespace writer_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One call sequence shared by the layout tests: members after members, an array inside an object,
// both kinds of empty container, and an object that closes right before its parent. Both integer
// calls are used, and they print alike.
void sample(Writer& w) {
  w.begin_object();
  w.key("a");
  w.i64(1);
  w.key("b");
  w.begin_array();
  w.u64(1);
  w.f64(2.5);
  w.end_array();
  w.key("c");
  w.begin_object();
  w.end_object();
  w.key("d");
  w.begin_array();
  w.end_array();
  w.key("e");
  w.begin_object();
  w.key("f");
  w.null();
  w.key("g");
  w.boolean(false);
  w.end_object();
  w.end_object();
}

// Empty containers close on the same line because their frame is still marked empty, while the
// others put the closing bracket on its own line at the parent's depth.
TEST(JsonWriter, PrettyLayout) {
  Writer w(Layout::Pretty);
  sample(w);
  EXPECT_EQ(w.text(), "{\n"
                      "  \"a\": 1,\n"
                      "  \"b\": [\n"
                      "    1,\n"
                      "    2.5\n"
                      "  ],\n"
                      "  \"c\": {},\n"
                      "  \"d\": [],\n"
                      "  \"e\": {\n"
                      "    \"f\": null,\n"
                      "    \"g\": false\n"
                      "  }\n"
                      "}");
}

TEST(JsonWriter, CompactLayout) {
  Writer w(Layout::Compact);
  sample(w);
  EXPECT_EQ(w.text(), R"({"a":1,"b":[1,2.5],"c":{},"d":[],"e":{"f":null,"g":false}})");
}

// The tree is read back by writing it compactly; the expected text is that of the compact test, so
// the member order must survive as well.
TEST(JsonWriter, TreeLayoutBuildsTheSameValue) {
  Writer tree(Layout::Tree);
  sample(tree);
  Value v = tree.take_value();
  Writer w(Layout::Compact);
  w.value(v);
  EXPECT_EQ(w.text(), R"({"a":1,"b":[1,2.5],"c":{},"d":[],"e":{"f":null,"g":false}})");
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControls) {
  Writer w(Layout::Compact);
  std::string text = "q\" b\\ n\n r\r t\t b\b f\f \x01\x1f\x7f / \xE2\x80\xA8 \xC3\xA9 ";
  // Appended on its own, since a string built from a literal would stop at the zero byte. The
  // writer takes a string_view and must carry on past it to the final word.
  text.push_back('\0');
  text += "end";
  w.string(text);
  EXPECT_EQ(w.text(), "\"q\\\" b\\\\ n\\n r\\r t\\t b\\b f\\f \\u0001\\u001f\x7f / \xE2\x80\xA8 \xC3\xA9 \\u0000end\"");
  // Keys go through the same escaping as string values.
  Writer k(Layout::Compact);
  k.begin_object();
  k.key("a\"b");
  k.null();
  k.end_object();
  EXPECT_EQ(k.text(), R"({"a\"b":null})");
}

// Expected bytes are the IEEE 754 bits, low byte first: -2.0f is 0xc0000000 and gives 0, 0, 0,
// 192; the double 1.0 is 0x3ff0000000000000 and ends in 240, 63.
TEST(JsonWriter, SampleArraysStreamAsBytes) {
  const float f[] = {1.0f, -2.0f};
  const double d[] = {1.0};
  Writer w(Layout::Pretty);
  w.begin_object();
  w.key("values_f32le");
  w.f32le_array(f, 2);
  w.key("axis_f64le");
  w.f64le_array(d, 1);
  w.key("empty_f32le");
  // A null pointer is fine with a length of 0: nothing is read, and the array closes as [] even in
  // pretty form.
  w.f32le_array(nullptr, 0);
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"values_f32le\": [\n    0,\n    0,\n    128,\n    63,\n    0,\n    0,\n    0,\n"
                      "    192\n  ],\n  \"axis_f64le\": [\n    0,\n    0,\n    0,\n    0,\n    0,\n    0,\n"
                      "    240,\n    63\n  ],\n  \"empty_f32le\": []\n}");
  Writer c(Layout::Compact);
  c.f32le_array(f, 1);
  EXPECT_EQ(c.text(), "[0,0,128,63]");
  // In the tree layout the bytes become separate numbers in an array, so writing that tree gives
  // the same text as the direct path.
  Writer t(Layout::Tree);
  t.f32le_array(f, 1);
  Writer back(Layout::Compact);
  back.value(t.take_value());
  EXPECT_EQ(back.text(), "[0,0,128,63]");
}

// Gathers what a writer hands over, block by block.
struct Blocks final : Sink {
  std::vector<std::string> blocks;
  // Copies the bytes, because the view points into the writer's own buffer, which flush() clears
  // right after this call.
  void write(std::string_view bytes) override { blocks.emplace_back(bytes); }
  std::string joined() const {
    std::string all;
    for (const auto& b : blocks) all += b;
    return all;
  }
};

// A document of many blocks: strings, keys, floats of both widths, byte
// arrays and nesting, written whole and through a sink.
void big_document(Writer& w) {
  w.begin_object();
  w.key("values");
  w.begin_array();
  for (int i = 0; i < 30000; ++i) {
    // Mixes nulls in among the numbers, starting with the first element, so separators are checked
    // around both.
    if (i % 7 == 0) w.f32(std::nanf(""));
    else w.f32(1500.0f + static_cast<float>(i) * 0.37f);
  }
  w.end_array();
  w.key("rows");
  w.begin_array();
  for (int i = 0; i < 3000; ++i) {
    w.begin_object();
    // The quotes in the key and the line break in the string below make escapes fall throughout
    // the blocks.
    w.key("name \"q\"");
    w.string("row\n" + std::to_string(i));
    w.key("x");
    w.f64(i * 0.1);
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.end_object();
  }
  w.end_array();
  // Even in compact form these are about 200,000 characters, more than three blocks' worth,
  // gathered in one call.
  const std::vector<std::uint8_t> bytes(100000, 7);
  w.key("bytes");
  w.byte_array(bytes.data(), bytes.size());
  // A further key after the large array gives the writer a point at which to hand that text over;
  // closing a container does not flush.
  w.key("last");
  w.u64(1);
  w.end_object();
}

TEST(JsonWriter, ASinkReceivesTheSameBytesInBlocks) {
  for (Layout layout : {Layout::Pretty, Layout::Compact}) {
    // With no sink nothing is handed over, so text() holds the whole document to compare with.
    Writer whole(layout);
    big_document(whole);
    Blocks sink;
    Writer streamed(layout, FloatStyle::Ordinary, sink);
    big_document(streamed);
    // The tail only joins the gathered text, so it reaches the sink with the flush() below.
    streamed.raw_tail("\n");
    EXPECT_GT(sink.blocks.size(), 3u);  // handed over as it went
    streamed.flush();
    EXPECT_TRUE(streamed.text().empty());
    EXPECT_EQ(sink.joined(), whole.text() + "\n");
    // Blocks, not one write per value.
    EXPECT_LT(sink.blocks.size(), whole.text().size() / 4096);
  }
}

// The sample is far below the 64 KiB block size, so nothing reaches the sink by itself. The second
// flush() finds no text and returns before calling the sink, which leaves exactly one block.
TEST(JsonWriter, ASmallDocumentWaitsForFlush) {
  Blocks sink;
  Writer w(Layout::Pretty, FloatStyle::SignedExponent, sink);
  sample(w);
  EXPECT_TRUE(sink.blocks.empty());
  w.flush();
  w.flush();  // nothing more to hand over
  ASSERT_EQ(sink.blocks.size(), 1u);
  // The default float style may be used here, as the sample has no number that needs an exponent.
  Writer whole(Layout::Pretty);
  sample(whole);
  EXPECT_EQ(sink.blocks[0], whole.text());
}

// Covers both float widths, both signs of infinity, and a NaN that arrives inside a Value.
TEST(JsonWriter, NonFiniteNumbersAreNull) {
  Writer w(Layout::Compact);
  w.begin_array();
  w.f64(kNaN);
  w.f64(kInf);
  w.f64(-kInf);
  w.f32(std::numeric_limits<float>::quiet_NaN());
  w.f32(-std::numeric_limits<float>::infinity());
  w.value(Value(kNaN));
  w.end_array();
  EXPECT_EQ(w.text(), "[null,null,null,null,null,null]");
}

// The float nearest 0.3 is slightly above it. Widening keeps that exact number, whose shortest
// 64-bit text is 0.30000001192092896, while f32() written directly looks for the shortest digits
// among floats and gives 0.3.
TEST(JsonWriter, TreeWidensA32BitFloatExactly) {
  Writer t(Layout::Tree);
  t.f32(0.3f);
  Value v = t.take_value();
  Writer w(Layout::Compact);
  w.value(v);
  EXPECT_EQ(w.text(), "0.30000001192092896");
  Writer direct(Layout::Compact);
  direct.f32(0.3f);
  EXPECT_EQ(direct.text(), "0.3");
}

// One number with its text in each float style. The styles differ only in the plus sign of a
// positive exponent, as in 1e16 and 1e+16.
struct F64Case {
  double v;
  const char* ordinary;
  const char* signed_exp;
};

TEST(JsonNumbers, DoubleTexts) {
  // The rows sit on both sides of each switch to exponent form: 9.999999999999998e15 is still
  // plain and 1e16 is not; 1e-5 is plain and 1e-6 is not. 9007199254740993 is 2^53 + 1, which a
  // double cannot hold, so the row expects 9007199254740992.
  const std::vector<F64Case> cases = {
      {0.0, "0.0", "0.0"},
      {-0.0, "-0.0", "-0.0"},
      {1.0, "1.0", "1.0"},
      {24.0, "24.0", "24.0"},
      {-2.5, "-2.5", "-2.5"},
      {0.1, "0.1", "0.1"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {123.456, "123.456", "123.456"},
      {0.001, "0.001", "0.001"},
      {1e15, "1000000000000000.0", "1000000000000000.0"},  // last plain power
      {9.999999999999998e15, "9999999999999998.0", "9999999999999998.0"},
      {1e16, "1e16", "1e+16"},
      {1.5e16, "1.5e16", "1.5e+16"},
      {123456789012345680.0, "1.2345678901234568e17", "1.2345678901234568e+17"},
      {1e-5, "0.00001", "0.00001"},  // first plain power below 1
      {1.5e-5, "0.000015", "0.000015"},
      {1e-6, "1e-6", "1e-6"},
      {2.5e-7, "2.5e-7", "2.5e-7"},
      {-1e-6, "-1e-6", "-1e-6"},
      {5e-324, "5e-324", "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308", "1.7976931348623157e+308"},
      {9007199254740993.0, "9007199254740992.0", "9007199254740992.0"},
      {kNaN, "null", "null"},
      {kInf, "null", "null"},
      {-kInf, "null", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f64(c.v), c.ordinary) << c.ordinary;
    EXPECT_EQ(format_f64(c.v, FloatStyle::SignedExponent), c.signed_exp) << c.signed_exp;
  }
}

struct F32Case {
  float v;
  const char* ordinary;
  const char* signed_exp;
};

TEST(JsonNumbers, FloatTextsUseTheirOwnShortestDigits) {
  // Floats switch at other points than doubles: 1e12 is the last plain power and 1e13 takes an
  // exponent, while 1e-6 is still plain and 1e-7 is not.
  const std::vector<F32Case> cases = {
      {0.95f, "0.95", "0.95"},
      {0.1f, "0.1", "0.1"},
      {0.3f, "0.3", "0.3"},
      {2.0f, "2.0", "2.0"},
      {-0.0f, "-0.0", "-0.0"},
      {16777216.0f, "16777216.0", "16777216.0"},
      {1e12f, "1000000000000.0", "1000000000000.0"},  // last plain power
      {1e13f, "1e13", "1e+13"},
      {1e-6f, "0.000001", "0.000001"},  // first plain power below 1
      {1e-7f, "1e-7", "1e-7"},
      {2.5e-7f, "2.5e-7", "2.5e-7"},
      {3.4028235e38f, "3.4028235e38", "3.4028235e+38"},
      {1e-45f, "1e-45", "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null", "null"},
      {std::numeric_limits<float>::infinity(), "null", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f32(c.v), c.ordinary) << c.ordinary;
    EXPECT_EQ(format_f32(c.v, FloatStyle::SignedExponent), c.signed_exp) << c.signed_exp;
  }
  // the same value widened prints its 64-bit digits
  EXPECT_EQ(format_f64(static_cast<double>(0.95f)), "0.949999988079071");
}

// Compares for exact equality, since the digits must identify the number and not merely come
// close. Floats are parsed as doubles and narrowed, which has to land on the same float.
TEST(JsonNumbers, ShortestTextsReadBack) {
  const std::vector<double> doubles = {0.1, 1.0 / 3, 2.0 / 3, 1e-300, 6.02214076e23, 1e15 + 0.5, 4.35};
  for (double d : doubles) EXPECT_EQ(parse(format_f64(d)).as_f64(), d) << format_f64(d);
  const std::vector<float> floats = {0.1f, 1.0f / 3, 7.1e-7f, 3.3e12f, 123456.79f};
  for (float f : floats) EXPECT_EQ(static_cast<float>(parse(format_f32(f)).as_f64()), f) << format_f32(f);
}

TEST(JsonNumbers, PlainDecimalForMessages) {
  // The text is a std::string here because the 1.5e300 row builds its 301 digits: 15 followed by
  // 299 zeros.
  struct Case {
    double v;
    std::string text;
  };
  // Unlike the JSON texts, these never use an exponent, drop the .0 of whole numbers, and spell
  // out NaN and the infinities. The sign of negative zero stays.
  const std::vector<Case> cases = {
      {4.0, "4"},
      {-0.0, "-0"},
      {0.0, "0"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {123456.789, "123456.789"},
      {1.5e300, "15" + std::string(299, '0')},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_decimal(c.v), c.text) << c.text;
  // As in JSON, the float form keeps 0.95, and the same value widened shows its 64-bit digits.
  EXPECT_EQ(plain_decimal_f32(0.95f), "0.95");
  EXPECT_EQ(plain_decimal_f32(1e-7f), "0.0000001");
  EXPECT_EQ(plain_decimal(static_cast<double>(0.95f)), "0.949999988079071");
}

TEST(JsonRoundTrip, WriteReadWriteGivesTheSameBytes) {
  // The two long integers are the largest unsigned and the smallest signed 64-bit values; a double
  // could not hold all digits of the first. The strings are raw literals, so their backslashes
  // reach the parser as JSON escapes.
  const std::vector<std::string> docs = {
      R"({"name":"x","values":[0.1,-0.0,1e16,1e-7,2.0,18446744073709551615,-9223372036854775808],)"
      R"("nested":{"empty":{},"list":[],"text":"tab\tquote\"","nul":null,"b":true}})",
      R"([1.7976931348623157e308,5e-324,0.30000000000000004,1000000000000000.0])",
  };
  for (const auto& doc : docs) {
    for (Layout layout : {Layout::Compact, Layout::Pretty}) {
      Writer first(layout);
      first.value(parse(doc));
      Writer second(layout);
      second.value(parse(first.text()));
      // Compared with the first writing rather than with the input, since the pretty layout adds
      // white space that the input lacks.
      EXPECT_EQ(second.text(), first.text());
    }
  }
}

}  // namespace writer_test
}  // namespace
}  // namespace quarvel_platform::json
