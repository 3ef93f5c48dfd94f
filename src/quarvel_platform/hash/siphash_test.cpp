#include "quarvel_platform/hash/siphash.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel_platform::hash {
namespace {

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string pattern(std::size_t n, unsigned mul, unsigned mod) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * mul) % mod));
  return s;
}

struct SipCase {
  const char* name;
  std::string bytes;
  std::uint64_t expected;
};

// Expected values come from Debian's /usr/bin/python3 (3.11), whose hash() of
// a non-empty bytes object is SipHash-1-3 with zero keys when run with
// PYTHONHASHSEED=0:  print("%016x" % (hash(b) & (2**64 - 1)))
// The pattern inputs are bytes(i % 251 for i in range(n)) and
// bytes((i * 7) % 256 for i in range(1000)).
std::vector<SipCase> sip_cases() {
  return {
      {"a", "a", 0x407448d2b89b1813ULL},
      {"abc", "abc", 0xc03bc3a0042630f2ULL},
      {"nul", std::string(1, '\0'), 0x68a914128e01e473ULL},
      {"seven", "abcdefg", 0x6db12aae9070f506ULL},
      {"eight", "abcdefgh", 0x3f7b849c0b8e35eaULL},
      {"nine", "abcdefghi", 0xf89b34a3d11eb6e5ULL},
      {"fifteen", pattern(15, 1, 251), 0xf30eb725bb91c9eaULL},
      {"sixteen", pattern(16, 1, 251), 0x8972188433a5c5b7ULL},
      {"seventeen", pattern(17, 1, 251), 0x4883c49a2c009c1dULL},
      {"all_ff", std::string(8, '\xff'), 0x2f205be2fec8e38dULL},
      {"len255", pattern(255, 1, 251), 0x3e0b11e29f69fb60ULL},
      // the length byte of the last block wraps to 0 at 256
      {"len256", pattern(256, 1, 251), 0xfa21fb56953b1db9ULL},
      {"len257", pattern(257, 1, 251), 0x73ae814c4f810fd6ULL},
      {"len1000", pattern(1000, 7, 256), 0x21c2c0d60dd0acb6ULL},
      {"utf8", "\xc3\xa9\xe6\xbc\xa2", 0xdd18f3e8480babddULL},
      // the byte streams of stable identifiers: prefix, FF, value, FF
      {"pkg_abc", from_hex("706b67ff616263ff"), 0x1e80ca2652f9bc71ULL},
      {"pkg_empty", from_hex("706b67ffff"), 0x881e35f4377826f4ULL},
      {"ab_c", from_hex("6162ff63ff"), 0x483b522d8a90da0bULL},
      {"a_bc", from_hex("61ff6263ff"), 0x6752b020134185f3ULL},
  };
}

TEST(SipHash13, MatchesPythonBytesHash) {
  for (const auto& c : sip_cases()) {
    EXPECT_EQ(siphash13(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
  }
}

TEST(SipHash13, IncrementalEqualsOneShotAtEverySplit) {
  for (const auto& c : sip_cases()) {
    if (c.bytes.size() > 40) continue;
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SipHasher13 h;
      h.update(std::string_view(c.bytes).substr(0, cut));
      h.update(std::string_view(c.bytes).substr(cut));
      EXPECT_EQ(h.finish(), c.expected) << c.name << " cut " << cut;
    }
  }
  // byte by byte over several blocks
  std::string long_input = pattern(1000, 7, 256);
  SipHasher13 h;
  for (char ch : long_input) h.update_byte(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(h.finish(), 0x21c2c0d60dd0acb6ULL);
  // pieces of every length from 1 to 17, so whole words start at every offset
  for (std::size_t first = 1; first <= 17; ++first) {
    SipHasher13 pieces;
    std::size_t at = 0;
    for (std::size_t len = first; at < long_input.size(); len = len % 17 + 1) {
      pieces.update(std::string_view(long_input).substr(at, len));
      at += len;
    }
    EXPECT_EQ(pieces.finish(), 0x21c2c0d60dd0acb6ULL) << "first piece " << first;
  }
}

TEST(SipHash13, WorkedStableIdentifierExample) {
  // prefix "pkg", value "abc": 70 6B 67 FF 61 62 63 FF
  SipHasher13 h;
  h.update("pkg");
  h.update_byte(0xff);
  h.update("abc");
  h.update_byte(0xff);
  EXPECT_EQ(h.finish(), 0x1e80ca2652f9bc71ULL);
}

TEST(SipHash13, FinishDoesNotConsumeState) {
  SipHasher13 h;
  h.update("abc");
  EXPECT_EQ(h.finish(), h.finish());
  h.update("defgh");
  EXPECT_EQ(h.finish(), 0x3f7b849c0b8e35eaULL);
}

TEST(SipHash13, KeysChangeTheResult) {
  EXPECT_NE(siphash13("abc", 3, 1, 0), siphash13("abc", 3));
  EXPECT_NE(siphash13("abc", 3, 0, 1), siphash13("abc", 3));
}

TEST(Fnv1a64, KnownVectors) {
  struct Case {
    std::string bytes;
    std::uint64_t expected;
  };
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  const std::vector<Case> cases = {
      {"", 0xcbf29ce484222325ULL},  // the offset basis itself
      {"a", 0xaf63dc4c8601ec8cULL},      {"abc", 0xe71fa2190541574bULL},
      {"foobar", 0x85944171f73967e8ULL}, {all_bytes, 0x4242dc5249c33625ULL},
  };
  for (const auto& c : cases) EXPECT_EQ(fnv1a64(c.bytes), c.expected) << c.bytes.size();
}

TEST(Fnv1a64, ContinuesFromState) { EXPECT_EQ(fnv1a64("c", fnv1a64("ab")), fnv1a64("abc")); }

}  // namespace
}  // namespace quarvel_platform::hash
