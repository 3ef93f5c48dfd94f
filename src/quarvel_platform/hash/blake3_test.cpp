/*
 * Checks the BLAKE3 hasher against digests recorded from the b3sum tool, so the expected values do
 * not depend on the code under test. One table of lengths and digests serves two tests: the first
 * hashes each input in one call, the second feeds the same input in pieces and expects the same
 * digest. The remaining tests read a digest in the middle of a stream and ask for output longer
 * than 32 bytes.
 */
#include "quarvel_platform/hash/blake3.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel_platform::hash {
namespace {
namespace blake3_test {

// bytes(i % 251 for i in range(n)), the input pattern of the official vectors
std::string pattern(std::size_t n) {
  std::string s;
  // 251 is prime, so the pattern does not line up with blocks or chunks: byte 1024 is 20 (1024 - 4
  // * 251), not 0. Neighbouring chunks therefore differ, and swapping them would change the
  // digest.
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i % 251));
  return s;
}

struct Case {
  std::size_t length;
  const char* digest;
};

// Digests from b3sum 1.2.0 over the pattern files:
//   python3 -c "import sys; sys.stdout.buffer.write(bytes(i % 251 for i in range(N)))" | b3sum
// The lengths sit on block (64) and chunk (1024) edges and on tree shapes with
// several merges.
const std::vector<Case> kCases = {
    {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
    {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
    {63, "e9bc37a594daad83be9470df7f7b3798297c3d834ce80ba85d6e207627b7db7b"},
    {64, "4eed7141ea4a5cd4b788606bd23f46e212af9cacebacdc7d1f4c6dc7f2511b98"},
    {65, "de1e5fa0be70df6d2be8fffd0e99ceaa8eb6e8c93a63f2d8d1c30ecb6b263dee"},
    {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
    {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
    {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
    {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
    {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
    {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
    {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
    {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
    {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
    {5120, "9cadc15fed8b5d854562b26a9536d9707cadeda9b143978f319ab34230535833"},
    {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
    {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
    {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
    {100000, "d93c23eedaf165a7e0be908ba86f1a7a520d568d2d13cde787c8580c5c72cc54"},
};

TEST(Blake3, MatchesB3sum) {
  for (const auto& c : kCases) EXPECT_EQ(blake3_hex(pattern(c.length)), c.digest) << c.length;
  EXPECT_EQ(blake3_hex("abc"), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(Blake3, IncrementalPiecesEqualOneShot) {
  // Sizes around a block (63, 64, 65) and a chunk (1000, 1024, 1025) make updates end before, on
  // and after those edges; 4096 brings several chunks in one call.
  const std::vector<std::size_t> piece_sizes = {1, 7, 63, 64, 65, 1000, 1024, 1025, 4096};
  for (const auto& c : kCases) {
    std::string data = pattern(c.length);
    for (std::size_t piece : piece_sizes) {
      Blake3 h;
      // substr clips the last piece: 2049 bytes in pieces of 1000 go in as 1000, 1000 and 49.
      // Length 0 skips the loop, which checks a hasher that never saw an update.
      for (std::size_t at = 0; at < data.size(); at += piece) h.update(std::string_view(data).substr(at, piece));
      ASSERT_EQ(h.hex(), c.digest) << "length " << c.length << " pieces of " << piece;
    }
  }
}

TEST(Blake3, FinalizeLeavesStateUsable) {
  Blake3 h;
  std::string data = pattern(2049);
  // 1500 = 1024 + 7 * 64 + 28, so hex() is called with a partly filled block in the second chunk
  // and must finish it on the side, leaving the stored state alone.
  h.update(std::string_view(data).substr(0, 1500));
  (void)h.hex();
  h.update(std::string_view(data).substr(1500));
  EXPECT_EQ(h.hex(), "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030");
}

TEST(Blake3, ExtendedOutputMatchesB3sumLength) {
  // b3sum -l 131 and b3sum -l 70
  Blake3 h;
  h.update(pattern(1025));
  std::vector<std::uint8_t> out(131);
  // 131 = 2 * 64 + 3, so the output ends three bytes into its third 64-byte block. Its first 32
  // bytes are the digest listed for 1025 in kCases.
  h.finalize(out.data(), out.size());
  EXPECT_EQ(to_hex(out.data(), out.size()),
            "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444f4c4a22b4b399155358a"
            "994e52bf255de60035742ec71bd08ac275a1b51cc6bfe332b0ef84b409108cda080e6269ed4b3e2c3f7d"
            "722aa4cdc98d16deb554e5627be8f955c98e1d5f9565a9194cad0c4285f93700062d9595adb992ae68"
            "ff12800ab67a");
  Blake3 empty;
  std::vector<std::uint8_t> out70(70);
  empty.finalize(out70.data(), out70.size());
  EXPECT_EQ(to_hex(out70.data(), out70.size()),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262e00f03e7b69af26b7f"
            "aaf09fcd333050338ddfe085b8cc869ca98b206c08243a26f5487789e8");
}

}  // namespace blake3_test
}  // namespace
}  // namespace quarvel_platform::hash
