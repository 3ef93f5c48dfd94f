/*
 * Holds the checked integer arithmetic to exact answers at the edges of its types, partly at
 * compile time through static_assert and otherwise through tables of operands and expected
 * results. An expected std::nullopt means that the result does not fit in the type. A row of the
 * 64-bit tables feeds the same pair to the sum and to the product, so it states both answers. The
 * last test multiplies whole containers and braced lists, where the order of the factors can
 * decide the outcome.
 */
#include "quarvel_platform/algo/checked.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace quarvel_platform::algo {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// Usable where sizes are constants.
static_assert(checked_mul<std::uint64_t>(1u << 20, 1u << 20) == std::uint64_t{1} << 40);
// The overflow path must be a constant expression too: 2^64 - 1 plus 1 needs a 65th bit, so the
// optional is empty.
static_assert(!checked_add(kU64Max, std::uint64_t{1}));
static_assert(checked_product({std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{7}}) == 42u);

// One pair of operands with its sum and product; an empty optional is an overflow, which a result
// of 0 must not be confused with.
template <typename T>
struct Case {
  T a;
  T b;
  std::optional<T> sum;
  std::optional<T> product;
};

TEST(Checked, UnsignedAddAndMultiplyAtTheLimits) {
  const std::vector<Case<std::uint64_t>> cases = {
      {0, 0, 0, 0},
      {0, kU64Max, kU64Max, 0},
      {1, kU64Max, std::nullopt, kU64Max},
      {kU64Max, kU64Max, std::nullopt, std::nullopt},
      {kU64Max - 1, 1, kU64Max, kU64Max - 1},
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, std::uint64_t{1} << 33, std::nullopt},
      {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) - 1, (std::uint64_t{1} << 33) - 1,
       (std::uint64_t{1} << 32) * ((std::uint64_t{1} << 32) - 1)},
      {kU64Max / 3, 3, kU64Max / 3 + 3, kU64Max},  // kU64Max is divisible by 3
      {kU64Max / 3 + 1, 3, kU64Max / 3 + 4, std::nullopt},
  };
  // Both orders of the operands run, since neither operation may depend on which side holds the
  // large value.
  for (const auto& c : cases) {
    EXPECT_EQ(checked_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(checked_add(c.b, c.a), c.sum) << c.b << " + " << c.a;
    EXPECT_EQ(checked_mul(c.a, c.b), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(checked_mul(c.b, c.a), c.product) << c.b << " * " << c.a;
  }
}

TEST(Checked, ThirtyTwoBitSizesOverflowAtTheirOwnWidth) {
  const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(checked_add<std::uint32_t>(max, 1), std::nullopt);
  // 2^16 * 2^16 is 2^32, one more than the largest 32-bit value; a computation widened to 64 bits
  // would miss this.
  EXPECT_EQ(checked_mul<std::uint32_t>(1u << 16, 1u << 16), std::nullopt);
  // 2^32 - 2^16 still fits, and written from the maximum it is max - 65535.
  EXPECT_EQ(checked_mul<std::uint32_t>(1u << 16, (1u << 16) - 1), max - ((1u << 16) - 1));
}

// The signed range has one more value below zero than above: 2^62 * -2 is exactly the minimum and
// fits, while 2^62 * 2 is 2^63 and does not.
TEST(Checked, SignedAddAndMultiplyAtBothEnds) {
  const std::vector<Case<std::int64_t>> cases = {
      {0, 0, 0, 0},
      {-1, 1, 0, -1},
      {kI64Max, 1, std::nullopt, kI64Max},
      {kI64Min, -1, std::nullopt, std::nullopt},  // -min does not fit
      {kI64Min, 1, kI64Min + 1, kI64Min},
      {kI64Max, -1, kI64Max - 1, -kI64Max},
      {kI64Min, 0, kI64Min, 0},
      {std::int64_t{1} << 62, 2, (std::int64_t{1} << 62) + 2, std::nullopt},
      {std::int64_t{1} << 62, -2, (std::int64_t{1} << 62) - 2, kI64Min},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checked_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(checked_mul(c.a, c.b), c.product) << c.a << " * " << c.b;
  }
}

TEST(Checked, ProductOfAShapeInOrder) {
  struct ProductCase {
    std::vector<std::uint64_t> factors;
    std::optional<std::uint64_t> product;
  };
  const std::vector<ProductCase> cases = {
      {{}, 1},
      {{0}, 0},
      {{kU64Max}, kU64Max},
      {{600, 600, 750}, 270'000'000},
      {{3, 0, kU64Max}, 0},
      {{std::uint64_t{1} << 32, std::uint64_t{1} << 31, 2}, std::nullopt},
      {{std::uint64_t{1} << 32, std::uint64_t{1} << 31, 1}, std::uint64_t{1} << 63},
      // A partial product that overflows is refused even when a zero follows.
      {{kU64Max, 2, 0}, std::nullopt},
  };
  // With 2^32, 2^31 and a last factor, the partial product 2^63 fits; a last factor of 1 keeps it
  // and 2 overflows.
  for (const auto& c : cases) EXPECT_EQ(checked_product(c.factors), c.product) << ::testing::PrintToString(c.factors);

  const std::array<std::uint64_t, 3> shape{4, 5, 6};
  EXPECT_EQ(checked_product(shape), 120u);
  // Half the maximum rounds down to 2^63 - 1, so doubling gives 2^64 - 2, one below the maximum.
  EXPECT_EQ(checked_product({kU64Max / 2, std::uint64_t{2}}), kU64Max - 1);
  EXPECT_EQ(checked_product({kU64Max / 2, std::uint64_t{3}}), std::nullopt);
}

}  // namespace
}  // namespace quarvel_platform::algo
