// Line feeds counted in blocks: the byte loop's count for every length and
// offset, runs of line feeds long enough to fill the block counters, and
// bytes that are near a line feed but not one.

#include "quarvel_platform/text/line_feeds.hpp"

#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "quarvel_platform/testing/cpu_level.hpp"

namespace quarvel_platform::text {
namespace {

std::size_t byte_loop(std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// Each test runs at every processor level.
class CountLineFeeds : public testing::AtCpuLevel {};
using CountLineFeedsUntil = CountLineFeeds;

QUARVEL_AT_EVERY_CPU_LEVEL(CountLineFeeds);
QUARVEL_AT_EVERY_CPU_LEVEL(CountLineFeedsUntil);

TEST_P(CountLineFeeds, RunsTheFormOfTheLevel) {
  using L = cpu::Level;
  EXPECT_EQ(line_feeds_form(), GetParam() >= L::Avx512 ? L::Avx512 : L::Baseline);
}

TEST_P(CountLineFeeds, EqualsTheByteLoop) {
  std::mt19937_64 rng(3);
  std::string text(70000, 'a');
  for (auto& c : text) c = "\n\x0a\x0b\x09\x8a 1.-"[rng() % 9];
  for (std::size_t off = 0; off < 70; ++off)
    for (std::size_t len : {0, 1, 15, 16, 63, 64, 65, 127, 128, 129, 4000, 16127, 16128, 16129, 40000}) {
      const std::string_view part = std::string_view(text).substr(off, len);
      ASSERT_EQ(count_line_feeds(part), byte_loop(part)) << off << " " << len;
    }
}

TEST_P(CountLineFeeds, RunsOfLineFeeds) {
  for (std::size_t len : {64 * 63 - 1, 64 * 63, 64 * 63 + 1, 64 * 64, 1000000}) {
    EXPECT_EQ(count_line_feeds(std::string(len, '\n')), len);
    EXPECT_EQ(count_line_feeds(std::string(len, '\x0b')), 0u);
  }
}

// The count stops at the first stop byte wherever it falls in a block, and
// runs to the end when there is none.
TEST_P(CountLineFeedsUntil, EqualsTheByteLoopUpToTheStop) {
  std::mt19937_64 rng(5);
  std::string text(9000, 'a');
  for (auto& c : text) c = "\n\x0b 1.-ab"[rng() % 8];
  for (std::size_t len : {0, 1, 63, 64, 65, 200, 4031, 4032, 4033, 8999})
    for (std::size_t stop : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{4031},
                             std::size_t{4032}, std::size_t{8000}, std::string::npos}) {
      std::string part = text.substr(0, len);
      if (stop < len) part[stop] = '~';
      std::size_t at = 0;
      const std::size_t count = count_line_feeds_until(part, '~', at);
      const std::size_t expected_at = stop < len ? stop : std::string::npos;
      ASSERT_EQ(at, expected_at) << len << " " << stop;
      ASSERT_EQ(count, byte_loop(std::string_view(part).substr(0, std::min(len, stop)))) << len << " " << stop;
    }
}

// Watched bytes are seen only among the bytes counted: before the stop, at
// any place in a block.
TEST_P(CountLineFeedsUntil, WatchedBytesBeforeTheStop) {
  std::mt19937_64 rng(8);
  std::string text(9000, 'a');
  for (auto& c : text) c = "\n\x0b 1.-ab"[rng() % 8];
  for (std::size_t len : {0, 1, 63, 64, 65, 200, 4032, 8999})
    for (std::size_t stop : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{130}, std::string::npos})
      for (std::size_t tab : {std::size_t{0}, std::size_t{62}, std::size_t{63}, std::size_t{64}, std::size_t{129},
                              std::size_t{131}, std::size_t{8998}, std::string::npos}) {
        std::string part = text.substr(0, len);
        if (tab < len) part[tab] = '\t';
        if (stop < len) part[stop] = '~';
        const std::size_t end = std::min(len, stop);
        const std::string_view counted = std::string_view(part).substr(0, end);
        WatchedBytes watched{{'\t', ','}};
        std::size_t at = 0;
        const std::size_t count = count_line_feeds_until(part, '~', at, watched);
        ASSERT_EQ(count, byte_loop(counted)) << len << " " << stop << " " << tab;
        ASSERT_EQ(at, stop < len ? stop : std::string::npos);
        ASSERT_EQ(watched.seen[0], counted.find('\t') != std::string_view::npos) << len << " " << stop << " " << tab;
        ASSERT_FALSE(watched.seen[1]);
        // Seen stays seen over a later pass that holds none.
        count_line_feeds_until("abc", '~', at, watched);
        ASSERT_EQ(watched.seen[0], counted.find('\t') != std::string_view::npos);
      }
}

}  // namespace
}  // namespace quarvel_platform::text
