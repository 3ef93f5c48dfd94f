// The kinds of a run of cells, at every processor level: the one cell of
// another kind is found wherever it sits, inside the blocks of 32 and in
// the tail after them.

#include "quarvel_core/asset/las_value.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/testing/cpu_level.hpp"

namespace quarvel_core::asset {
namespace {

using quarvel_platform::cpu::Level;

class KindsOf : public quarvel_platform::testing::AtCpuLevel {};
QUARVEL_AT_EVERY_CPU_LEVEL(KindsOf);

TEST_P(KindsOf, RunsTheFormOfTheLevel) {
  EXPECT_EQ(LasValue::kinds_of_form(), GetParam() >= Level::Avx2 ? Level::Avx2 : Level::Baseline);
}

TEST_P(KindsOf, FindsTheOneCellOfAnotherKindAnywhere) {
  struct Odd {
    const char* what;
    LasValue cell;
    LasValue::Kinds adds;
  };
  const Odd odds[] = {
      {"text", LasValue("x"), {false, true, false, false}},
      {"empty", LasValue(), {false, false, true, false}},
      {"nan", LasValue(std::nan("")), {false, false, false, true}},
      {"negative zero", LasValue(-0.0), {false, false, false, false}},
  };
  for (const Odd& odd : odds)
    for (std::size_t n : {1, 31, 32, 33, 64, 100})
      for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
        std::vector<LasValue> cells(n, LasValue(1.5));
        cells[at] = odd.cell;
        const LasValue::Kinds k = LasValue::kinds_of(cells.data(), n);
        const bool only_odd = n == 1;
        EXPECT_EQ(k.number, !only_odd || odd.cell.is_number()) << odd.what << " " << n << " " << at;
        EXPECT_EQ(k.text, odd.adds.text) << odd.what << " " << n << " " << at;
        EXPECT_EQ(k.empty, odd.adds.empty) << odd.what << " " << n << " " << at;
        EXPECT_EQ(k.nan, odd.adds.nan) << odd.what << " " << n << " " << at;
      }
  const LasValue::Kinds none = LasValue::kinds_of(nullptr, 0);
  EXPECT_FALSE(none.number || none.text || none.empty || none.nan);
}

}  // namespace
}  // namespace quarvel_core::asset
