/*
 * Checks the decoders against fixed byte strings and, for the two single-byte code pages, against
 * the system's iconv as an independent reference. UTF-16 inputs are written once as little-endian
 * bytes and swapped for the big-endian run. The iconv comparisons go through all 256 byte values
 * and skip themselves where iconv lacks the code page, which leaves the hand-written cases to
 * cover it. The last two tests tell apart the functions that act on a byte-order mark and those
 * that keep it as a character.
 */
#include "quarvel_platform/text/encoding.hpp"

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/text/ebcdic.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::text {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

std::string utf8_of(char32_t cp) {
  std::string s;
  append_utf8(s, cp);
  return s;
}

// The code point glibc's iconv gives for one byte, or none when it refuses.
std::optional<char32_t> iconv_code_point(const char* from, unsigned char byte) {
  // Naming the byte order keeps iconv from writing a byte-order mark first, so one character is
  // exactly four bytes of output.
  iconv_t cd = iconv_open("UTF-32LE", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* ip = in;
  char* op = out;
  std::size_t il = 1, ol = sizeof out;
  std::size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // The output has room for two code points: 8 bytes less the 4 of a single one leaves 4, so
  // anything but exactly one character counts as a refusal.
  if (r == static_cast<std::size_t>(-1) || ol != 4) return std::nullopt;
  // The bytes go through unsigned char because a plain char may be signed: U+20AC arrives as AC 20
  // 00 00, and a negative AC would set all the bits above it.
  return static_cast<char32_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8 |
                               static_cast<unsigned char>(out[2]) << 16 | static_cast<unsigned char>(out[3]) << 24);
}

// Lets a test skip on a system without the code page, rather than take a missing converter for
// refused bytes.
bool iconv_has(const char* name) {
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

struct Utf16Case {
  const char* name;
  std::string le;  // little-endian bytes; the big-endian case swaps each pair
  std::string expected;
};

// Bytes of a literal, embedded NULs included.
template <std::size_t N>
std::string B(const char (&s)[N]) {
  // The length is passed because a constructor from a pointer would stop at the first NUL. N
  // counts the literal's own terminator: "A\0b\0" has N = 5 and gives 4 bytes.
  return std::string(s, N - 1);
}

// An odd last byte has no partner and stays last, so "A\0B" becomes "\0AB" and still tests a
// trailing byte. Comparing i + 1 also keeps the empty string from wrapping the size below zero.
std::string swap_pairs(std::string s) {
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
  return s;
}

TEST(Utf16, DecodesBothByteOrdersWithReplacement) {
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600 = D83D DE00
  // Some literals are split because a hex escape takes every hex digit after it: "\xD8A" would be
  // one escape, not D8 and the letter A. In "lead lead trail" the units are D83D D83D DE00: only
  // the first lead is replaced, and the second still pairs into U+1F600.
  const std::vector<Utf16Case> cases = {
      {"empty", B(""), ""},
      {"ascii", B("A\0b\0"), "Ab"},
      {"bmp", B("\xE9\x00\x34\x6F"), "\xC3\xA9\xE6\xBC\xB4"},  // U+00E9 U+6F34
      {"nul", B("\0\0"), B("\0")},
      {"pair", B("\x3D\xD8\x00\xDE"), grin},
      {"lone lead at end", B("\x3D\xD8"), R},
      {"lone trail",
       B("\x00\xDE"
         "A\0"),
       R + "A"},
      {"lead then letter",
       B("\x3D\xD8"
         "A\0"),
       R + "A"},
      {"lead lead trail", B("\x3D\xD8\x3D\xD8\x00\xDE"), R + grin},
      {"trail lead", B("\x00\xDE\x3D\xD8"), R + R},
      {"odd trailing byte", B("A\0B"), "A" + R},
      {"one byte", B("A"), R},
      // a pending lead surrogate and an odd byte end in a single error
      {"lead and odd byte",
       B("\x3D\xD8"
         "B"),
       R},
      {"FFFE unit is a character", B("\xFE\xFF"), "\xEF\xBF\xBE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf16le(c.le), c.expected) << "le " << c.name;
    std::string be = swap_pairs(c.le);
    EXPECT_EQ(decode_utf16be(be), c.expected) << "be " << c.name;
  }
}

TEST(Windows1252, HighRangeFollowsTheIndex) {
  struct Case {
    unsigned char byte;
    char32_t cp;
  };
  const std::vector<Case> cases = {
      {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F},
      {0x90, 0x0090}, {0x93, 0x201C}, {0x99, 0x2122}, {0x9D, 0x009D}, {0x9F, 0x0178},
      {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x00, 0x0000}, {0x7F, 0x007F},
  };
  // The cast makes a failure print the byte as a number, not as a raw character.
  for (const auto& c : cases) EXPECT_EQ(windows1252_code_point(c.byte), c.cp) << int(c.byte);
  EXPECT_EQ(decode_windows1252("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  // valid UTF-8 read as windows-1252 gives two characters
  EXPECT_EQ(decode_windows1252("\xC3\xA9"), "\xC3\x83\xC2\xA9");
}

TEST(Windows1252, AgreesWithIconvExceptTheFiveControls) {
  if (!iconv_has("CP1252")) GTEST_SKIP() << "iconv has no CP1252";
  const std::vector<unsigned char> c1 = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
  // The counter is an int because an unsigned char wraps from 255 to 0 and would never end the
  // loop.
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<unsigned char>(b);
    bool is_c1 = std::find(c1.begin(), c1.end(), byte) != c1.end();
    auto ref = iconv_code_point("CP1252", byte);
    if (is_c1) {
      // iconv leaves them undefined; the index maps them to the C1 control
      EXPECT_FALSE(ref.has_value()) << b;
      EXPECT_EQ(windows1252_code_point(byte), static_cast<char32_t>(byte)) << b;
    } else {
      // ASSERT rather than EXPECT, since the next line dereferences the result.
      ASSERT_TRUE(ref.has_value()) << b;
      EXPECT_EQ(windows1252_code_point(byte), *ref) << b;
    }
  }
}

TEST(Ebcdic1047, AgreesWithIconvOnEveryByte) {
  if (!iconv_has("IBM1047")) GTEST_SKIP() << "iconv has no IBM1047";
  for (int b = 0; b < 256; ++b) {
    auto ref = iconv_code_point("IBM1047", static_cast<unsigned char>(b));
    ASSERT_TRUE(ref.has_value()) << b;
    EXPECT_EQ(ebcdic1047_code_point(static_cast<unsigned char>(b)), *ref) << b;
  }
}

TEST(Ebcdic1047, KnownBytes) {
  // Letters, digits and the space (0x40) all lie away from their ASCII places, so a decoder that
  // passed bytes through would fail here.
  EXPECT_EQ(decode_ebcdic1047("\xC3\xF0\xF1\x40\xC3\x93\x81\xA2\xA2"), "C01 Class");
  EXPECT_EQ(decode_ebcdic1047("\x25"), "\n");
  EXPECT_EQ(decode_ebcdic1047("\x15"), "\xC2\x85");  // NEL
  EXPECT_EQ(decode_ebcdic1047("\xAD\xBD"), "[]");
  EXPECT_EQ(decode_ebcdic1047("\x5F\xB0"), "^\xC2\xAC");
  // every byte is one character: 256 distinct code points
  std::vector<bool> seen(256);
  for (char16_t cp : ebcdic1047_table()) {
    // Must stop the test before the value is used as an index into the 256 flags.
    ASSERT_LT(cp, 256);
    EXPECT_FALSE(seen[cp]) << int(cp);
    seen[cp] = true;
  }
}

TEST(Decode, ByteOrderMarkWinsAndIsDropped) {
  struct Case {
    const char* name;
    std::string bytes;
    Encoding fallback;
    std::string text;
    Encoding used;
  };
  // The fallback differs from the encoding expected wherever a mark should win. Two bytes of the
  // UTF-8 mark are no mark: EF BB is one unfinished sequence in UTF-8, hence one U+FFFD, but two
  // characters in windows-1252.
  const std::vector<Case> cases = {
      {"utf-8 mark",
       "\xEF\xBB\xBF"
       "A\xC3\xA9",
       Encoding::Windows1252, "A\xC3\xA9", Encoding::Utf8},
      {"utf-16le mark",
       B("\xFF\xFE"
         "A\0"),
       Encoding::Windows1252, "A", Encoding::Utf16Le},
      {"utf-16be mark", B("\xFE\xFF\0A"), Encoding::Utf8, "A", Encoding::Utf16Be},
      {"mark only", "\xEF\xBB\xBF", Encoding::Utf16Le, "", Encoding::Utf8},
      {"no mark, fallback", "\xE9", Encoding::Windows1252, "\xC3\xA9", Encoding::Windows1252},
      {"no mark, utf-8", "\xE9", Encoding::Utf8, R, Encoding::Utf8},
      {"partial mark", "\xEF\xBB", Encoding::Utf8, R, Encoding::Utf8},
      {"partial mark 1252", "\xEF\xBB", Encoding::Windows1252, "\xC3\xAF\xC2\xBB", Encoding::Windows1252},
      {"utf-16le mark odd",
       "\xFF\xFE"
       "A",
       Encoding::Utf8, R, Encoding::Utf16Le},
  };
  for (const auto& c : cases) {
    Decoded d = decode(c.bytes, c.fallback);
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_EQ(d.encoding, c.used) << c.name;
  }
}

TEST(Decode, PlainUtf8KeepsTheMarkAsACharacter) {
  EXPECT_EQ(decode_utf8("\xEF\xBB\xBF"
                        "A"),
            "\xEF\xBB\xBF"
            "A");
  EXPECT_EQ(utf8_decode_dropping_bom("\xEF\xBB\xBF"
                                     "A"),
            "A");
  // A UTF-16 mark is not honoured here: FF and FE never occur in UTF-8, so each is replaced
  // separately.
  EXPECT_EQ(utf8_decode_dropping_bom("\xFF\xFE"
                                     "A"),
            R + R + "A");
  EXPECT_EQ(decode_without_bom(Encoding::Utf16Be, "\xFE\xFF"), "\xEF\xBB\xBF");  // U+FEFF
  EXPECT_EQ(utf8_of(0xFEFF), "\xEF\xBB\xBF");
}

}  // namespace
}  // namespace quarvel_platform::text
