/*
 * Checks CRC-32C with the CPU level as test parameter, holding the table and instruction forms to
 * the same values. Expected results come from published vectors and a bitwise reference that uses
 * no tables. The first test confirms that the level selects the form, without which the others
 * could exercise one form alone.
 */
#include "quarvel_platform/hash/crc32c.hpp"

#include <string>

#include <gtest/gtest.h>

#include "quarvel_platform/testing/cpu_level.hpp"

namespace quarvel_platform::hash {
namespace {

class Crc32c : public testing::AtCpuLevel {};
QUARVEL_AT_EVERY_CPU_LEVEL(Crc32c);

TEST_P(Crc32c, RunsTheFormOfTheLevel) {
  EXPECT_EQ(crc32c_form(), GetParam() >= cpu::Level::Avx2 ? cpu::Level::Avx2 : cpu::Level::Baseline);
}

// Bit at a time, straight from the polynomial.
std::uint32_t reference(const std::string& s) {
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
  }
  return ~c;
}

TEST_P(Crc32c, PublishedVectors) {
  // The check value of the CRC catalogue and the iSCSI vectors of RFC 3720.
  EXPECT_EQ(crc32c("123456789"), 0xE3069283u);
  EXPECT_EQ(crc32c(std::string(32, '\0')), 0x8A9136AAu);
  EXPECT_EQ(crc32c(std::string(32, '\xff')), 0x62A8AB43u);
  std::string ascending;
  for (int i = 0; i < 32; ++i) ascending.push_back(static_cast<char>(i));
  EXPECT_EQ(crc32c(ascending), 0x46DD794Eu);
  EXPECT_EQ(crc32c(""), 0u);
}

TEST_P(Crc32c, EveryLengthAndSplitAgreesWithTheBitwiseForm) {
  std::string s;
  // 67 = 8 * 8 + 3, so the lengths below cover every tail of 0 to 7 bytes, after no full group and
  // after several.
  for (int i = 0; i < 67; ++i) s.push_back(static_cast<char>(i * 37 + 11));
  for (std::size_t n = 0; n <= s.size(); ++n) {
    std::string head = s.substr(0, n);
    EXPECT_EQ(crc32c(head), reference(head)) << n;
    for (std::size_t cut = 0; cut <= n; cut += 5)
      EXPECT_EQ(crc32c(head.substr(cut), crc32c(head.substr(0, cut))), reference(head)) << n << " " << cut;
  }
}

}  // namespace
}  // namespace quarvel_platform::hash
