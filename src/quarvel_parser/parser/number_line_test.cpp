// The number-line reader against the strict float reader: every value it
// gives is the strict reader's to the bit, it gives up on exactly the lines
// where some token is not a number, and its wide scan and its byte-by-byte
// scan agree.

#include "quarvel_parser/parser/number_line.hpp"

#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_parser/parser/number.hpp"
#include "quarvel_platform/testing/cpu_level.hpp"
#include "quarvel_platform/text/number.hpp"

using namespace quarvel_parser::parser;
using quarvel_platform::cpu::Level;

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Numbers hard to read right: long and short mantissas, 17 significant
// digits, halfway cases, exponents at and past the exact range, subnormals,
// overflow, signs, points at either end, leading zeros, values that round
// differently at 32 and 64 bits, and words and near-numbers the strict
// reader refuses or reads by its own rules.
const std::vector<std::string> kHardTokens = {
    "0", "-0", "+0", "0.0", "-0.0", "00000", "-999.25", "-999.2500", "+999.25", "999.25", "1.", "-1.", ".5", "-.5",
    "+.5", "5.", "007", "0.1", "0.2", "0.3", "1.1", "2.675", "0.30000000000000004", "0.1000000000000000055511151231257827",
    "1.7976931348623157e308", "1.7976931348623159e308", "2.2250738585072014e-308", "2.2250738585072011e-308",
    "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-400", "-1e-400", "1e400",
    "-1e400", "9007199254740992", "9007199254740993", "9007199254740994", "9007199254740995", "18014398509481985",
    "123456789012345678", "1234567890123456789", "12345678901234567890", "18446744073709551616",
    "18446744073709551617", "00000000000000000000000012.5", "0.000000000000000000000000000001",
    "1e22", "1e23", "1e-22", "1e-23", "9007199254740993e-22", "4503599627370497.5", "16777217", "16777216.5",
    "1.00000005960464477539", "0.1e1", "1E5", "1e+5", "1e-5", "1.5E-2", "1.e2", "-1.e-2", "3.4028235e38",
    "3.4028236e38", "1.17549435e-38", "1.4e-45", "123.4567", "-12.3456", "1000.1250", "99999999.99999999",
    "12345678.123456789", "123456789.12345678", "1.2345678901234567", "-0.000001", "1e0005", "1e00005",
    "NaN", "nan", "-nan", "+NAN", "inf", "-inf", "Infinity", "-Infinity", "+inf", "", ".", "-", "+", "e5", "1e",
    "1e+", "1e-", "--1", "+-1", "1-2", "1.2.3", "1..2", "0x10", "1,5", "1_000", "1 ", " 1", "1e5.5", "1.5e",
    "*", "**", "1*", "abc", "1a", "-999.25a", "NaN-5", "1.5-2.5"};

std::string random_token(std::mt19937_64& rng) {
  std::string s;
  switch (rng() % 4) {
    case 0: s.push_back('-'); break;
    case 1:
      if (rng() % 4 == 0) s.push_back('+');
      break;
    default: break;
  }
  auto digits = [&](int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
  };
  int int_digits = static_cast<int>(rng() % 11);
  if (rng() % 8 == 0) int_digits += static_cast<int>(rng() % 12);
  digits(int_digits);
  if (rng() % 5 != 0) {
    s.push_back('.');
    int frac = static_cast<int>(rng() % 10);
    if (rng() % 8 == 0) frac += static_cast<int>(rng() % 14);
    digits(frac);
  }
  if (rng() % 6 == 0) {
    s.push_back(rng() % 2 ? 'e' : 'E');
    if (rng() % 2) s.push_back(rng() % 2 ? '-' : '+');
    int e = static_cast<int>(rng() % 400);
    if (rng() % 3) e %= 30;
    s += std::to_string(e);
  }
  if (rng() % 40 == 0) s.insert(rng() % (s.size() + 1), 1, "e.+-x*"[rng() % 6]);
  return s;
}

// What a line of blank-separated tokens reads as, token by token through the
// strict reader: the values, or nothing when a token is not a number (a word
// the strict reader takes, such as nan, counts as not a number here: such a
// line goes to the general path, which reads it by the same reader).
std::optional<std::vector<double>> strict_line(const std::string& line) {
  std::vector<double> out;
  std::size_t i = 0;
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < line.size()) {
    while (i < line.size() && space(line[i])) ++i;
    if (i == line.size()) break;
    std::size_t j = i;
    while (j < line.size() && !space(line[j])) ++j;
    std::string token = line.substr(i, j - i);
    for (char c : token)
      if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
        return std::nullopt;
    auto v = read_f64(token);
    if (!v) return std::nullopt;
    out.push_back(*v);
    i = j;
  }
  return out;
}

// The line read both ways: with room to load past its end (the wide scan)
// and without (byte by byte).
void expect_line(const std::string& line, const std::string& what) {
  const auto want = strict_line(line);
  for (bool wide : {true, false}) {
    std::string buffer = line + std::string(wide ? 80 : 0, '7');
    std::vector<double> got(line.size() + 1);
    long n = read_number_line(std::string_view(buffer).substr(0, line.size()), buffer.data() + buffer.size(),
                              got.data(), got.size());
    if (!want) {
      EXPECT_EQ(n, -1) << what << (wide ? " (wide)" : " (bytes)");
      continue;
    }
    ASSERT_EQ(n, static_cast<long>(want->size())) << what << (wide ? " (wide)" : " (bytes)");
    for (std::size_t k = 0; k < want->size(); ++k)
      ASSERT_EQ(bits(got[k]), bits((*want)[k]))
          << what << (wide ? " (wide)" : " (bytes)") << ": token " << k << " read " << got[k] << ", strict "
          << (*want)[k];
  }
}

}  // namespace

TEST(PlainDecimal, HardTokensReadAsTheStrictReaderReadsThem) {
  std::size_t taken = 0;
  for (const auto& t : kHardTokens) {
    auto fast = quarvel_platform::text::read_exact<double>(t);
    if (!fast) continue;
    ++taken;
    auto strict = read_f64(t);
    ASSERT_TRUE(strict.has_value()) << t;
    EXPECT_EQ(bits(*fast), bits(*strict)) << t;
  }
  // Most of the plain numbers take the exact path; the rest fall back.
  EXPECT_GE(taken, 35u);
  for (std::string t : {"NaN", "inf", "1e400", "1e-400", "9007199254740993", "12345678901234567890", "1e23", ""})
    EXPECT_FALSE(quarvel_platform::text::read_exact<double>(t).has_value()) << t;
  EXPECT_EQ(bits(*quarvel_platform::text::read_exact<double>("-0")), bits(-0.0));
  EXPECT_EQ(*quarvel_platform::text::read_exact<double>("-999.25"), -999.25);
  EXPECT_EQ(*quarvel_platform::text::read_exact<double>("1.5E-2"), 0.015);
}

TEST(PlainDecimal, GeneratedTokensReadAsTheStrictReaderReadsThem) {
  std::mt19937_64 rng(20240617);
  std::size_t taken = 0;
  for (int i = 0; i < 400000; ++i) {
    std::string t = random_token(rng);
    auto fast = quarvel_platform::text::read_exact<double>(t);
    auto strict = read_f64(t);
    if (!fast) continue;
    ++taken;
    ASSERT_TRUE(strict.has_value()) << t;
    ASSERT_EQ(bits(*fast), bits(*strict)) << t;
  }
  EXPECT_GE(taken, 200000u);
}

namespace {

// A token and whether each narrower grammar of the block scans takes it.
struct GrammarCase {
  std::string token;
  bool masks;
  bool batch;
};

// The shapes at the edges of both grammars: signs, points at either end,
// digit counts at and past each limit, the token's length, and the tokens
// both leave to the strict reader.
const std::vector<GrammarCase> kGrammarCases = {
    {"7", true, true},
    {"0", true, true},
    {"-0", true, true},
    {"+0", true, true},
    {"-0.0", true, true},
    {"00000", true, true},
    {"-999.25", true, true},
    {"+999.25", true, true},
    {"1.", true, true},
    {"-5.", true, true},
    {".5", true, true},
    {"-.5", true, true},
    {"+.5", true, true},
    {"0.1", true, true},
    {"2.675", true, true},
    {"-1234567.12345", true, true},            // 14 bytes: the batch's longest
    {"12345678.1234567", true, false},         // 8 + 7 digits: the masks' longest
    {"-99999999.9999999", true, false},
    {"1234567.1234567", true, false},          // 15 bytes
    {"00000001.00000001", false, false},       // 16 digits
    {"123456789", false, true},                // a ninth integer digit
    {"0.123456789", false, true},              // a ninth fraction digit
    {"12345678901234", false, true},           // 14 digits
    {"-1234567890123", false, true},
    {"123456789012345", false, false},         // 15 bytes, no point
    {"9007199254740993", false, false},
    {"123456789012345678901234", false, false},
    {"1e5", false, false},
    {"1.5E-2", false, false},
    {"1e+5", false, false},
    {"-", false, false},
    {"+", false, false},
    {".", false, false},
    {"-.", false, false},
    {"1.2.3", false, false},
    {"1..2", false, false},
    {"--1", false, false},
    {"+-1", false, false},
    {"1-", false, false},
    {"1-2", false, false},
    {"1+", false, false},
    {"NaN", false, false},
    {"inf", false, false},
    {"-Infinity", false, false},
    {"0x10", false, false},
    {"1,5", false, false},
    {"1_000", false, false},
    {"1*", false, false},
    {"*", false, false},
    {"-999.25a", false, false},
};

// Whether each grammar takes a token of a sign, a integer digits, a point or
// none and b fraction digits.
bool masks_take(std::size_t a, bool point, std::size_t b) {
  return a + b >= 1 && a <= 8 && (!point || b <= 8) && a + b <= 15;
}
bool batch_take(std::size_t sign, std::size_t a, bool point, std::size_t b) {
  return a + b >= 1 && sign + a + point + b <= 14;
}

// The token through one grammar: taken or not as expected, and when taken
// the strict reader's value to the bit.
void expect_grammar(const std::string& token, std::optional<double> got, bool taken, const char* grammar) {
  EXPECT_EQ(got.has_value(), taken) << grammar << ": '" << token << "'";
  if (!got) return;
  const auto strict = read_f64(token);
  ASSERT_TRUE(strict.has_value()) << grammar << ": '" << token << "'";
  EXPECT_EQ(bits(*got), bits(*strict)) << grammar << ": '" << token << "'";
}

// Tokens of every shape the grammars meet, up to 15 digits a side, with
// random digits (leading zeros among them).
template <typename Check>
void for_each_shape(Check check) {
  std::mt19937_64 rng(1453);
  for (const std::string sign : {"", "+", "-"})
    for (std::size_t a = 0; a <= 15; ++a)
      for (bool point : {false, true})
        for (std::size_t b = 0; b <= (point ? 15u : 0u); ++b)
          for (int fill = 0; fill < 8; ++fill) {
            std::string t = sign;
            for (std::size_t k = 0; k < a; ++k) t.push_back(static_cast<char>('0' + rng() % 10));
            if (point) t.push_back('.');
            for (std::size_t k = 0; k < b; ++k) t.push_back(static_cast<char>('0' + rng() % 10));
            check(t, sign.size(), a, point, b);
          }
}

}  // namespace

// The mask grammar of the wide line reading and of every block scan.
TEST(VectorGrammars, MaskGrammarIsASubsetReadAsTheStrictReader) {
  for (const auto& c : kGrammarCases) expect_grammar(c.token, read_token_by_masks(c.token), c.masks, "masks");
  for_each_shape([](const std::string& t, std::size_t, std::size_t a, bool point, std::size_t b) {
    expect_grammar(t, read_token_by_masks(t), masks_take(a, point, b), "masks");
  });
}

// The batch grammar of the widest block scan.
TEST(VectorGrammars, BatchGrammarIsASubsetReadAsTheStrictReader) {
  std::optional<double> got;
  if (!read_token_by_batch("1", got))
    GTEST_SKIP() << "the processor level here is below avx512vbmi2, which the batch grammar needs";
  for (const auto& c : kGrammarCases) {
    ASSERT_TRUE(read_token_by_batch(c.token, got));
    expect_grammar(c.token, got, c.batch, "batch");
  }
  for_each_shape([&](const std::string& t, std::size_t sign, std::size_t a, bool point, std::size_t b) {
    ASSERT_TRUE(read_token_by_batch(t, got));
    expect_grammar(t, got, batch_take(sign, a, point, b), "batch");
  });
}

// The line scan at every processor level.
class NumberLine : public quarvel_platform::testing::AtCpuLevel {};
QUARVEL_AT_EVERY_CPU_LEVEL(NumberLine);

TEST_P(NumberLine, RunsTheFormOfTheLevel) {
  EXPECT_EQ(number_line_form(), GetParam() >= Level::Avx2 ? Level::Avx2 : Level::Baseline);
}

TEST_P(NumberLine, HardLinesAgreeWithTheStrictReader) {
  // Each hard token alone, beside plain numbers, and at every offset of a
  // 64-byte block and of a 16-byte window.
  for (const auto& t : kHardTokens) {
    expect_line(t, "'" + t + "'");
    expect_line("1.5 " + t + " -2.25", "between numbers: '" + t + "'");
    for (std::size_t pad = 0; pad < 70; pad += 3)
      expect_line(std::string(pad, ' ') + "12.5 " + t + "\t7", fmt::format("'{}' after {} blanks", t, pad));
  }
  const std::vector<std::string> lines = {
      "",
      "1",
      "1 2 3",
      "1\t\t2\v3\f4\r5",
      "  -999.25   1000.1250 ",
      "1234567.1234567 -0.12345678 12345678.12345678 123456789.1 1.123456789",
      std::string(63, ' ') + "1.25",
      std::string(64, ' ') + "1.25",
      std::string(62, '1') + " 2.5",
      "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36",
      "1 2 x 4",
      "1 2 NaN",
      "1 2 3*",
      "1 2 1.2.3",
  };
  for (const auto& l : lines) expect_line(l, "'" + l + "'");
}

TEST_P(NumberLine, GeneratedLinesAgreeWithTheStrictReader) {
  std::mt19937_64 rng(7);
  const char* blanks[] = {" ", "  ", "\t", " \t ", "   ", "        "};
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    int tokens = static_cast<int>(rng() % 24);
    for (int k = 0; k < tokens; ++k) {
      if (k > 0) line += blanks[rng() % 6];
      line += rng() % 30 == 0 ? kHardTokens[rng() % kHardTokens.size()] : random_token(rng);
    }
    // Trimmed, as the data reader hands lines over.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    expect_line(line, "'" + line + "'");
  }
}

TEST_P(NumberLine, ValuesPastTheCapacityAreCountedNotStored) {
  const std::string line = "1 2 3 4 5";
  const std::string buffer = line + std::string(80, ' ');
  std::vector<double> got(3, -1.0);
  got.push_back(42.0);  // a guard past the capacity
  EXPECT_EQ(read_number_line(std::string_view(buffer).substr(0, line.size()), buffer.data() + buffer.size(),
                             got.data(), 3),
            5);
  EXPECT_EQ(got, (std::vector<double>{1, 2, 3, 42}));
  EXPECT_EQ(read_number_line(std::string_view(buffer).substr(0, line.size()), buffer.data() + line.size(), got.data(),
                             0),
            5);
}

namespace {

// What read_number_rows hands over, line by line.
struct Event {
  bool numbers = false;
  std::vector<std::uint64_t> values;  // their bits, as stored (up to the capacity)
  std::size_t count = 0;
  std::string line;  // of an other line
  bool operator==(const Event&) const = default;
};

class RecordingSink final : public NumberRowSink {
 public:
  // Number k of a line at row[k * stride].
  RecordingSink(std::size_t capacity, long stop_at, std::size_t stride)
      : capacity_(capacity), stop_at_(stop_at), buffer_((capacity + 1) * stride) {
    this->stride = stride;
    fresh();
  }
  void numbers(std::size_t count) override {
    Event e;
    e.numbers = true;
    e.count = count;
    for (std::size_t k = 0; k < std::min(count, capacity_); ++k) e.values.push_back(bits(buffer_[k * stride]));
    // Nothing written past the capacity, nor between the numbers.
    for (std::size_t k = 0; k < buffer_.size(); ++k)
      if (k % stride != 0 || k >= capacity_ * stride) {
        EXPECT_EQ(bits(buffer_[k]), bits(kGuard)) << k;
      }
    events.push_back(std::move(e));
    fresh();
  }
  bool other(std::string_view line) override {
    if (static_cast<long>(events.size()) == stop_at_) return false;
    Event e;
    e.line = std::string(line);
    events.push_back(std::move(e));
    fresh();
    return true;
  }
  std::vector<Event> events;

 private:
  static constexpr double kGuard = -12345.0;
  void fresh() {
    std::fill(buffer_.begin(), buffer_.end(), kGuard);
    row = buffer_.data();
  }
  std::size_t capacity_;
  long stop_at_;
  std::vector<double> buffer_;
};

// The event a line gives: its numbers, or the line itself when a token is
// not a plain number.
Event expected_event(const std::string& line, std::size_t capacity) {
  Event e;
  const auto want = strict_line(line);
  if (!want) {
    e.line = line;
    return e;
  }
  e.numbers = true;
  e.count = want->size();
  for (std::size_t k = 0; k < std::min(e.count, capacity); ++k) e.values.push_back(bits((*want)[k]));
  return e;
}

std::string random_line(std::mt19937_64& rng) {
  const char* blanks[] = {" ", "  ", "\t", " \t ", "   ", "        ", "\r", "\v"};
  std::string line;
  switch (rng() % 12) {
    case 0: return "";
    case 1: return std::string(rng() % 90, ' ');
    case 2: return "# comment 1 2 3";
    case 3: return std::string(rng() % 70, ' ') + "#1.5 2.5";
    default: break;
  }
  if (rng() % 3 == 0) line += std::string(rng() % 70, ' ');
  int tokens = static_cast<int>(rng() % 24);
  for (int k = 0; k < tokens; ++k) {
    if (k > 0) line += blanks[rng() % 8];
    line += rng() % 30 == 0 ? kHardTokens[rng() % kHardTokens.size()] : random_token(rng);
  }
  if (rng() % 3 == 0) line += std::string(rng() % 5, ' ');
  return line;
}

// The lines joined by line feeds, read by read_number_rows and then line by
// line from where it stopped: the events are those of each line alone.
void expect_rows(const std::vector<std::string>& lines, bool final_feed, std::size_t padding, std::size_t capacity,
                 long stop_at, const std::string& what, std::size_t stride = 1) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || final_feed) text += '\n';
  }
  const std::size_t span_size = text.size();
  text += std::string(padding, '5');
  const std::string_view span = std::string_view(text).substr(0, span_size);
  RecordingSink sink(capacity, stop_at, stride);
  const NumberRowsRead read = read_number_rows(span, text.data() + text.size(), capacity, sink);
  // It stops at a line start: after the lines it handed over.
  std::size_t start = 0;
  for (std::size_t i = 0; i < sink.events.size(); ++i) start += lines[i].size() + 1;
  ASSERT_EQ(read.bytes, start) << what;
  ASSERT_LE(sink.events.size(), lines.size()) << what;
  if (read.stopped) {
    ASSERT_EQ(static_cast<long>(sink.events.size()), stop_at) << what;
    EXPECT_FALSE(expected_event(lines[sink.events.size()], capacity).numbers) << what;
  }
  for (std::size_t i = 0; i < sink.events.size(); ++i)
    ASSERT_EQ(sink.events[i], expected_event(lines[i], capacity)) << what << ": line " << i << " '" << lines[i] << "'";
  // Only lines near the readable end are left over: every line whose line
  // feed lies more than three blocks before it has been handed over.
  if (!read.stopped) {
    std::size_t feed = 0;
    for (std::size_t i = 0; i < lines.size() && (i + 1 < lines.size() || final_feed); ++i) {
      feed += lines[i].size();
      if (feed + 192 <= text.size()) {
        EXPECT_GT(sink.events.size(), i) << what << ": line " << i << " left over";
      }
      ++feed;
    }
  }
}

}  // namespace

// The block scan at every processor level: each level has a form of its own.
class NumberRows : public quarvel_platform::testing::AtCpuLevel {};
QUARVEL_AT_EVERY_CPU_LEVEL(NumberRows);

TEST_P(NumberRows, RunsTheFormOfTheLevel) { EXPECT_EQ(number_rows_form(), GetParam()); }

TEST_P(NumberRows, SpansOfLinesReadAsEachLineAlone) {
  std::mt19937_64 rng(31);
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::string> lines(rng() % 40);
    for (auto& l : lines) l = random_line(rng);
    const std::size_t capacity = rng() % 3 == 0 ? rng() % 6 : 24;
    const std::size_t stride = rng() % 4 == 0 ? 3 : 1;
    expect_rows(lines, rng() % 2 == 0, rng() % 3 == 0 ? 0 : rng() % 200, capacity, -1, fmt::format("span {}", i),
                stride);
  }
}

TEST_P(NumberRows, HardTokensAtEveryOffset) {
  for (const auto& t : kHardTokens)
    for (std::size_t pad = 0; pad < 70; pad += 5) {
      std::vector<std::string> lines = {"1 2 3", std::string(pad, ' ') + "12.5 " + t + "\t7", t, "4 5 6"};
      for (int k = 0; k < 4; ++k) lines.push_back("1000.1250 -999.25 " + t);
      expect_rows(lines, true, 150, 24, -1, fmt::format("'{}' after {} blanks", t, pad));
    }
}

TEST_P(NumberRows, LongLinesAndTokens) {
  std::vector<std::string> lines;
  std::string wide;
  for (int k = 0; k < 60; ++k) wide += " " + std::to_string(k) + ".125";
  lines.push_back(wide);
  lines.push_back(std::string(300, '1'));
  lines.push_back("1 " + std::string(200, '2') + ".5 3");
  lines.push_back(std::string(200, ' '));
  lines.push_back("0." + std::string(150, '0') + "1");
  lines.push_back(wide);
  for (std::size_t padding : {0, 64, 127, 128, 200, 1000}) expect_rows(lines, true, padding, 24, -1, "long lines");
}

TEST_P(NumberRows, TheSinkStopsTheScan) {
  std::vector<std::string> lines;
  for (int k = 0; k < 30; ++k) lines.push_back(k % 7 == 3 ? "1 2 *" : "1.5 2.5 3.5");
  for (long stop : {0L, 1L, 3L}) expect_rows(lines, true, 200, 24, stop, fmt::format("stop at other {}", stop));
}
