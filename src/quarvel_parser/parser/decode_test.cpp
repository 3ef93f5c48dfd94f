/*
 * Checks the chosen encoding, the decoded text, the newline rule and the byte scans against
 * tables, exhaustive placements and random input. Expected labels are compared as well as texts,
 * since a label can differ from the decoder that was used. The scan tests set the fast loops
 * against plain searches, known placements or a hash of the whole buffer.
 */
#include "quarvel_parser/parser/decode.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/hash/siphash.hpp"

using namespace quarvel_parser::parser;
using quarvel_core::LasError;

namespace {

ReadOptions with_encoding(std::optional<std::string> name, bool autodetect = true) {
  ReadOptions o;
  o.encoding = std::move(name);
  o.autodetect_encoding = autodetect;
  return o;
}

// Right for ASCII only: each char becomes its own byte followed by a zero high byte.
std::string utf16le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

std::string utf16be(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back('\0');
    out.push_back(c);
  }
  return out;
}

}  // namespace

// Rows that combine a mark with a named encoding show the mark choosing the decoder while the
// label stays as asked. The last row fixes that empty input counts as ASCII and is labelled utf-8.
TEST(Decode, EncodingSettlement) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    ReadOptions options;
    std::string text, encoding;
  } cases[] = {
      {"\xEF\xBB\xBF~V\n", {}, "~V\n", "utf-8-sig"},
      {"~V\n", {}, "~V\n", "utf-8"},
      {"\xFF\xFE~\0V\0"s, {}, "~V", "utf-16le"},
      {"\xFE\xFF\0~\0V"s, {}, "~V", "utf-16be"},
      // ASCII text in UTF-16 without a mark is valid UTF-8 full of NULs; the
      // zero-byte tests come first for such input.
      {utf16le("~VERSION\r\n VERS. 2.0 :\r\n"), {}, "~VERSION\n VERS. 2.0 :\n", "utf-16le"},
      {utf16be("~VERSION\r\n VERS. 2.0 :\r\n"), {}, "~VERSION\n VERS. 2.0 :\n", "utf-16be"},
      {"a\0b"s, {}, "a\0b"s, "utf-8"},  // too few zero bytes for UTF-16
      {"\xE9", {}, "\xC3\xA9", "windows-1252"},
      {"\xC3\xA9", with_encoding(std::nullopt, false), "\xC3\x83\xC2\xA9", "windows-1252"},
      {"\xE9", with_encoding("Latin-1"), "\xC3\xA9", "Latin-1"},
      {"\xFF\xFE"
       "A\0"s,
       with_encoding("windows-1252"), "A", "windows-1252"},
      {"\xEF\xBB\xBFx", with_encoding("UTF-16"), "x", "UTF-16"},
      {"x\xFFy", with_encoding("utf8"), "x\xEF\xBF\xBDy", "utf8"},
      {"A\0B"s, with_encoding("utf-16le"), "A\xEF\xBF\xBD", "utf-16le"},
      {"\x80", with_encoding("cp1252"), "\xE2\x82\xAC", "cp1252"},
      {"", {}, "", "utf-8"},
  };
  for (const auto& c : cases) {
    DecodedText d = decode_bytes(c.bytes, c.options);
    EXPECT_EQ(d.text, c.text) << c.encoding;
    EXPECT_EQ(d.encoding, c.encoding);
  }
}

TEST(Decode, UnknownEncodingName) {
  // Caught by hand rather than with EXPECT_THROW so that the message can be compared; FAIL is
  // reached only if nothing is thrown.
  try {
    decode_bytes("x", with_encoding("ebcdic"));
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Parse error: unknown encoding 'ebcdic'");
  }
  // Names are compared after ASCII lower-casing, without trimming.
  EXPECT_THROW(decode_bytes("x", with_encoding(" utf-8")), LasError);
  EXPECT_EQ(lookup_encoding("ISO-8859-1"), LasEncoding::Windows1252);
  EXPECT_EQ(lookup_encoding("UTF16BE"), LasEncoding::Utf16Be);
  // With no byte order in the name, little-endian is taken.
  EXPECT_EQ(lookup_encoding("utf-16"), LasEncoding::Utf16Le);
  EXPECT_EQ(lookup_encoding("utf-32"), std::nullopt);
}

TEST(Decode, Utf16Sniffing) {
  using namespace std::string_literals;
  // Zeros at bytes 1, 3, 5 and 7 just reach the threshold of four; the next input ends at byte 6
  // and has three.
  EXPECT_TRUE(looks_like_utf16_le("a\0b\0c\0d\0"s));
  EXPECT_FALSE(looks_like_utf16_le("a\0b\0c\0d"s));
  EXPECT_TRUE(looks_like_utf16_be("\0a\0b\0c\0d"s));
  // Only the first 32 bytes count.
  std::string late(32, 'x');
  // The first zero added here is at byte 33, while the last odd position looked at is 31.
  late += utf16le("abcdefgh");
  EXPECT_FALSE(looks_like_utf16_le(late));
  EXPECT_FALSE(looks_like_utf16_le(""));
}

TEST(Decode, Newlines) {
  EXPECT_EQ(normalize_newlines("a\r\nb\rc\nd"), "a\nb\nc\nd");
  EXPECT_EQ(normalize_newlines("a\r\r\nb"), "a\n\nb");
  // A CR as the last byte has nothing after it for the look-ahead to test.
  EXPECT_EQ(normalize_newlines("\r"), "\n");
}

TEST(Decode, Fingerprint) {
  // Empty input leaves the FNV-1a 64 offset basis unchanged.
  EXPECT_EQ(fingerprint_bytes(""), "cbf29ce484222325");
  EXPECT_EQ(fingerprint_bytes("abc"), "e71fa2190541574b");
  EXPECT_EQ(fingerprint_bytes("a").size(), 16u);
}

TEST(Decode, ByteFactsAgreeWithTheSeparateTests) {
  using namespace std::string_literals;
  for (std::string bytes : {""s, "abc"s, "a\rb"s, "a\0b"s, "caf\xC3\xA9"s, "\xE9"s}) {
    ByteFacts f = scan_bytes(bytes);
    EXPECT_EQ(fingerprint_text(f.fnv1a), fingerprint_bytes(bytes));
    EXPECT_EQ(f.nul, bytes.find('\0') != std::string::npos);
    EXPECT_EQ(f.cr, bytes.find('\r') != std::string::npos);
    bool ascii = true;
    for (unsigned char c : bytes) ascii = ascii && c < 0x80;
    EXPECT_EQ(f.ascii, ascii);
    // Decoding with the facts gives what decoding without them gives.
    DecodedText a = decode_bytes(bytes, ReadOptions{});
    DecodedText b = decode_owned_bytes(std::string(bytes), ReadOptions{}, f);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.encoding, b.encoding);
  }
}

// The fast scans find each kind of byte wherever it sits in an 8-byte word
// or a 64-byte block, and the bytes are kept as the text exactly when
// decoding changes nothing.
TEST(Decode, FastByteClassesAndKeptBytes) {
  using namespace std::string_literals;
  std::vector<std::size_t> lengths;
  for (std::size_t len = 0; len <= 20; ++len) lengths.push_back(len);
  // For a 64-byte block loop, 63 never enters it, 64 fills it exactly, 65 leaves one tail byte,
  // and 200 is three blocks and one 8-byte word.
  for (std::size_t len : {63, 64, 65, 127, 128, 129, 200}) lengths.push_back(len);
  // Tries each special byte at each position; length 0 still runs once, with nothing placed. The
  // values include near misses: 0x0c and 0x0e lie beside CR, 0x01 beside NUL, and 0x80 and 0x8d
  // are NUL and CR with the high bit set, which must count as non-ASCII only.
  for (std::size_t len : lengths)
    for (std::size_t at = 0; at < std::max<std::size_t>(len, 1); ++at)
      for (char special : {'\0', '\r', '\x80', '\xff', '\x0c', '\x0e', '\x01', '\x8d'}) {
        std::string bytes(len, 'a');
        if (len > 0) bytes[at] = special;
        const bool want_ascii = len == 0 || static_cast<unsigned char>(special) < 0x80;
        const bool want_nul = len > 0 && special == '\0', want_cr = len > 0 && special == '\r';
        for (ByteFacts f : {scan_bytes(bytes), scan_byte_classes(bytes)}) {
          EXPECT_EQ(f.ascii, want_ascii) << len << " " << at << " " << int(special);
          EXPECT_EQ(f.nul, want_nul) << len << " " << at << " " << int(special);
          EXPECT_EQ(f.cr, want_cr) << len << " " << at << " " << int(special);
        }
      }
  ReadOptions latin;
  latin.encoding = "windows-1252";
  ReadOptions no_detect;
  no_detect.autodetect_encoding = false;
  const std::vector<std::tuple<std::string, ReadOptions, bool>> cases = {
      {"~V\n VERS. 2.0 :\n"s, ReadOptions{}, true},
      {"caf\xC3\xA9\n"s, ReadOptions{}, true},
      {"a\r\nb"s, ReadOptions{}, false},
      {"\xEF\xBB\xBF~V\n"s, ReadOptions{}, false},
      {"~\0V\0\n\0"s, ReadOptions{}, false},
      {"\xE9t\xE9\n"s, ReadOptions{}, false},
      {"plain\n"s, latin, false},
      {"plain\n"s, no_detect, false},
  };
  for (const auto& [bytes, options, kept] : cases) {
    EXPECT_EQ(decode_keeps_bytes(bytes, options, scan_byte_classes(bytes)), kept) << bytes;
    // Only a true answer is checked against the decoder. False may also be given where the text
    // would come out equal, as for "plain\n" in the last two rows.
    if (kept) {
      EXPECT_EQ(decode_bytes(bytes, options).text, bytes);
    }
  }
}

// Bytes scanned in pieces give the facts of the whole, the hash included.
TEST(Decode, ByteScannerTakesPieces) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(rng() % 20000, 'a');
    // The literal's first six bytes are ASCII without CR or NUL, so two rounds in three check that
    // the facts stay clear; the others also draw CR, NUL and 0x80.
    for (auto& c : bytes) c = "ab \n1.\r\0\x80"[rng() % (round % 3 == 0 ? 9 : 6)];
    ByteScanner scanner;
    for (std::size_t at = 0; at < bytes.size();) {
      // A piece has 0 to 4999 bytes, so cuts can fall inside words and blocks, and an empty add
      // must change nothing.
      const std::size_t piece = std::min<std::size_t>(bytes.size() - at, rng() % 5000);
      scanner.add(std::string_view(bytes).substr(at, piece));
      at += piece;
    }
    const ByteFacts whole = scan_bytes(bytes), pieces = scanner.facts();
    // Compared with fnv1a64 over the whole buffer, so an error shared by both scanner results
    // would still show.
    ASSERT_EQ(pieces.fnv1a, quarvel_platform::hash::fnv1a64(static_cast<const void*>(bytes.data()), bytes.size()));
    EXPECT_EQ(pieces.fnv1a, whole.fnv1a);
    EXPECT_EQ(pieces.ascii, whole.ascii);
    EXPECT_EQ(pieces.nul, whole.nul);
    EXPECT_EQ(pieces.cr, whole.cr);
  }
}
