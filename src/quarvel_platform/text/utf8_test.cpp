/*
 * Tests the UTF-8 functions, mostly with tables of byte strings and expected results. The bytes
 * are written as hex escapes, so the cases do not depend on the encoding of the source. Malformed
 * input is run through both the lossy conversion and the validator, while trimming, case folding
 * and decoding get well-formed text. Several inputs are sized to reach both the eight-byte steps
 * and the single-byte steps of the ASCII scans.
 */
#include "quarvel_platform/text/utf8.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel_platform::text {
namespace {

const std::string Fffd = "\xEF\xBF\xBD";  // U+FFFD

// One input with both answers: the repaired text and whether the input was valid as it stood. In a
// valid case, expected equals bytes.
struct LossyCase {
  const char* name;
  std::string bytes;
  std::string expected;
  bool valid;
};

// Expected texts agree with Python's bytes.decode("utf-8", "replace"), which
// substitutes maximal subparts like the WHATWG decoder.
TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  // In the table 3-8 case, F1 80 80 is cut short by E1, E1 80 by C2, and C2 by the letter b, which
  // makes three replacements. The later stray continuation bytes count one each. The surrogate ED
  // A0 80 gives three, because A0 may not follow ED and neither A0 nor 80 can lead.
  const std::vector<LossyCase> cases = {
      {"empty", "", "", true},
      {"ascii", "abc", "abc", true},
      {"unicode table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + Fffd + Fffd + Fffd + "b" + Fffd + "c" + Fffd + Fffd + "d", false},
      {"surrogate", "\xED\xA0\x80", Fffd + Fffd + Fffd, false},
      {"overlong two", "\xC0\xAF", Fffd + Fffd, false},
      {"overlong three", "\xE0\x80\x80", Fffd + Fffd + Fffd, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", Fffd + Fffd + Fffd + Fffd, false},
      {"never a lead", "\xF5", Fffd, false},
      {"truncated at end", "x\xE2\x82", "x" + Fffd, false},
      {"truncated four", "\xF0\x9F\x98", Fffd, false},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
      {"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBF", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", true},
      {"U+0080", "\xC2\x80", "\xC2\x80", true},
      {"FF FE", "\xFF\xFE", Fffd + Fffd, false},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3), true},
  };
  // The name labels a failure, since the bytes themselves may not print.
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.bytes), c.expected) << c.name;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
  }
}

TEST(Utf8, ValidationAcrossTheEightByteAsciiSteps) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Eight letters before a sequence put it just after a full block, so the scan has to leave the
  // fast step at the right offset. Seven letters before a lone C3 put the bad byte last inside the
  // first block. The explicit length 10 keeps the text after the embedded NUL, which a plain
  // literal would lose.
  const std::vector<Case> cases = {{"", true},
                                   {"plain ascii text", true},
                                   {"12345678abcdefgh", true},
                                   {"\xc3\xa9", true},
                                   {"abcdefgh\xc3\xa9", true},
                                   {"\xe6\x97\xa5\xe6\x9c\xac", true},
                                   {"\xf0\x9f\xaa\xa8 rock", true},
                                   {"ok\xe2\x82\xac ok", true},
                                   {std::string("nul\0inside", 10), true},
                                   {"\xff", false},
                                   {"abcdefgh\xff", false},
                                   {"\xc3", false},
                                   {"abcdefg\xc3", false},
                                   {"\xc0\x80", false},
                                   {"\xed\xa0\x80", false},
                                   {"\xf4\x90\x80\x80", false},
                                   {"\xe2\x82", false},
                                   {"\x80", false},
                                   {"\xf0\x9f\xaa\xa8\xf0\x9f", false}};
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

// Length 17 gives two blocks of eight and a tail of one byte, so positions 0 to 7, 8 to 15 and 16
// cover each part of the scan.
TEST(Utf8, AsciiCheckSeesAHighByteInEveryPosition) {
  EXPECT_TRUE(is_ascii(""));
  // 0x7F is the highest ASCII value, so a limit set one too low would fail here.
  EXPECT_TRUE(is_ascii(std::string(17, '\x7F')));
  // A high byte inside the eight-byte blocks and in the tail.
  for (std::size_t at = 0; at < 17; ++at) {
    std::string s(17, 'a');
    s[at] = '\x80';
    EXPECT_FALSE(is_ascii(s)) << at;
  }
}

TEST(Utf8, TrimUsesUnicodeWhiteSpace) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The literals are split after the escapes because a hex escape takes in every hex digit that
  // follows: \x80 directly before the letter b would be read as one longer escape.
  const std::vector<Case> cases = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\ra\r\n", "a"},
      {"\xE3\x80\x80"
       "x"
       "\xE3\x80\x80",
       "x"},  // U+3000 ideographic space
      {"\xC2\xA0"
       "x"
       "\xC2\xA0",
       "x"},  // U+00A0 no-break space
      {"\xC2\x85"
       "x"
       "\xC2\x85",
       "x"},  // U+0085 next line
      {"\xE2\x80\xA8"
       "x"
       "\xE2\x80\xA9",
       "x"},  // line and paragraph separators
      {"\xE1\x9A\x80"
       "x"
       "\xE2\x81\x9F",
       "x"},  // U+1680, U+205F
      {"\xEF\xBB\xBF"
       "x",
       "\xEF\xBB\xBF"
       "x"},  // U+FEFF is not white space
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},  // U+200B is not white space
      {"\xE1\xA0\x8E"
       "x",
       "\xE1\xA0\x8E"
       "x"},  // U+180E is not white space
      {"   ", ""},
      {"", ""},
      {"a\xE3\x80\x80"
       "b",
       "a\xE3\x80\x80"
       "b"},                      // inner space stays
      {"\xC3\xA9 ", "\xC3\xA9"},  // a multi-byte letter before the space
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
  // The one-sided forms must leave the spaces at the other end, which the trim cases above cannot
  // show.
  EXPECT_EQ(trim_start("  a  "), "a  ");
  EXPECT_EQ(trim_end("  a  "), "  a");
}

TEST(Utf8, AsciiCaseFoldingLeavesOtherLettersAlone) {
  // C3 84 is a capital letter whose lower-case form is C3 A4. It must come out unchanged, as only
  // A to Z are folded.
  EXPECT_EQ(ascii_lower("GR Api \xC3\x84\xC3\xA4"), "gr api \xC3\x84\xC3\xA4");
  EXPECT_EQ(ascii_upper("gr api \xC3\xA4"), "GR API \xC3\xA4");
  EXPECT_TRUE(eq_ignore_ascii_case("DEPT", "dept"));
  EXPECT_TRUE(eq_ignore_ascii_case("", ""));
  EXPECT_FALSE(eq_ignore_ascii_case("DEPT", "DEP"));
  // This pair and the next differ only in bit 0x20, just as the two cases of an ASCII letter do. A
  // comparison that merely ignored that bit would wrongly call them equal.
  EXPECT_FALSE(eq_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é differ
  EXPECT_FALSE(eq_ignore_ascii_case("[", "{"));                // 0x5B vs 0x7B
}

TEST(Utf8, CodePointsRoundTrip) {
  // The values sit on both sides of each change in encoded length: 0x7F and 0x80, 0x7FF and 0x800,
  // 0xFFFF and 0x10000, with the last code point at the end.
  const std::vector<char32_t> points = {0x0,    0x41,   0x7F,    0x80,    0x7FF,   0x800,
                                        0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  std::string s;
  for (char32_t cp : points) append_utf8(s, cp);
  // Stops the test if the encoder wrote bad bytes, because the decoder below assumes valid input.
  ASSERT_TRUE(is_valid_utf8(s));
  std::size_t i = 0;
  for (char32_t cp : points) EXPECT_EQ(next_code_point(s, i), cp);
  // The decoder must use up exactly the bytes written, 28 in all, so a wrong step after the last
  // point shows too.
  EXPECT_EQ(i, s.size());
}

}  // namespace
}  // namespace quarvel_platform::text
