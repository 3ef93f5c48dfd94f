// FNV-1a 64 of long inputs: the form of every processor level gives the
// byte loop's value for every length (around the block sizes it works in),
// start state and byte mix.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/hash/fnv1a_long.hpp"
#include "quarvel_platform/testing/cpu_level.hpp"

namespace quarvel_platform::hash {
namespace {

class Fnv1aLong : public testing::AtCpuLevel {};
QUARVEL_AT_EVERY_CPU_LEVEL(Fnv1aLong);

TEST_P(Fnv1aLong, RunsTheFormOfTheLevel) {
  using L = cpu::Level;
  const L expected[] = {L::Baseline, L::Avx2, L::Avx2, L::Avx512Vbmi2};
  EXPECT_EQ(fnv1a64_long_form(), expected[static_cast<int>(GetParam())]);
}

TEST_P(Fnv1aLong, KnownValues) {
  EXPECT_EQ(fnv1a64_long("", 0), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64_long("abc", 3), 0xe71fa2190541574bULL);
}

TEST_P(Fnv1aLong, EqualsTheByteLoop) {
  std::mt19937_64 rng(99);
  // Blocks are 512 bytes, spans four of them, and the fast path starts at one span.
  std::vector<std::size_t> lengths = {0,    1,    63,   64,   511,  512,  2047, 2048,      2049,
                                      2560, 4095, 4096, 4097, 6143, 6144, 8193, 65536 + 13};
  for (int i = 0; i < 20; ++i) lengths.push_back(2048 + rng() % 20000);
  const std::vector<std::uint64_t> starts = {kFnvOffset, 0, ~std::uint64_t{0}, 0x0123456789abcdefULL, 0xff, 0x100};
  auto check = [&](const std::string& bytes, const std::string& what) {
    for (std::uint64_t s : starts) {
      const std::uint64_t want = fnv1a64(bytes.data(), bytes.size(), s);
      ASSERT_EQ(fnv1a64_long(bytes.data(), bytes.size(), s), want) << what << ", state " << s;
    }
  };
  for (std::size_t n : lengths) {
    std::string random(n, '\0'), text(n, '\0');
    for (auto& c : random) c = static_cast<char>(rng());
    for (auto& c : text) c = "0123456789. -\n"[rng() % 14];
    check(random, "random bytes, " + std::to_string(n));
    check(text, "number text, " + std::to_string(n));
    check(std::string(n, '\0'), "zeros, " + std::to_string(n));
    check(std::string(n, '\xff'), "0xff bytes, " + std::to_string(n));
  }
  // A run that does not start on an aligned address.
  std::string wide(9000, '\0');
  for (auto& c : wide) c = static_cast<char>(rng());
  for (std::size_t off : {1, 3, 7, 33}) {
    const void* start = wide.data() + off;
    EXPECT_EQ(fnv1a64_long(start, wide.size() - off), fnv1a64(start, wide.size() - off)) << "offset " << off;
  }
}

}  // namespace
}  // namespace quarvel_platform::hash
