/*
 * Checks the shape and distinctness of generated UUIDs, and the formatter against a fixed byte
 * sequence.
 */
#include "quarvel_platform/hash/uuid.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace quarvel_platform::hash {
namespace {

TEST(UuidV4, TextFormVersionAndVariant) {
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 200; ++i) {
    std::string u = uuid_v4();
    ASSERT_TRUE(std::regex_match(u, shape)) << u;
  }
}

TEST(UuidV4, FormatsBytesInOrder) {
  std::array<std::uint8_t, 16> b{};
  // 17 is 0x11, so each byte prints its index as a doubled digit: 10 gives 170, or aa.
  for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(format_uuid(b), "00112233-4455-6677-8899-aabbccddeeff");
}

TEST(UuidV4, DrawsAreDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(uuid_v4());
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace quarvel_platform::hash
