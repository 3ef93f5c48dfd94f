// Line feeds counted in blocks: the byte loop's count for every length and
// offset, runs of line feeds long enough to fill the block counters, and
// bytes that are near a line feed but not one.

#include "quarvel_platform/text/line_feeds.hpp"

#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace quarvel_platform::text {
namespace {

std::size_t byte_loop(std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(CountLineFeeds, EqualsTheByteLoop) {
  std::mt19937_64 rng(3);
  std::string text(70000, 'a');
  for (auto& c : text) c = "\n\x0a\x0b\x09\x8a 1.-"[rng() % 9];
  for (std::size_t off = 0; off < 70; ++off)
    for (std::size_t len : {0, 1, 15, 16, 63, 64, 65, 127, 128, 129, 4000, 16127, 16128, 16129, 40000}) {
      const std::string_view part = std::string_view(text).substr(off, len);
      ASSERT_EQ(count_line_feeds(part), byte_loop(part)) << off << " " << len;
    }
}

TEST(CountLineFeeds, RunsOfLineFeeds) {
  for (std::size_t len : {64 * 63 - 1, 64 * 63, 64 * 63 + 1, 64 * 64, 1000000}) {
    EXPECT_EQ(count_line_feeds(std::string(len, '\n')), len);
    EXPECT_EQ(count_line_feeds(std::string(len, '\x0b')), 0u);
  }
}

}  // namespace
}  // namespace quarvel_platform::text
