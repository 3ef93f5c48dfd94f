#pragma once
// Test helpers: the vector roads run at a chosen processor level.
//
//   class Road : public quarvel_platform::testing::AtCpuLevel {};
//   TEST_P(Road, ...) { ... }
//   QUARVEL_AT_EVERY_CPU_LEVEL(Road);
//
// runs each test once per level; a level above what the processor or
// QUARVEL_CPU_LEVEL allows is skipped with the reason, never run at a lower
// one in its place.

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "quarvel_platform/cpu/level.hpp"

namespace quarvel_platform::testing {

class AtCpuLevel : public ::testing::TestWithParam<cpu::Level> {
 protected:
  void SetUp() override {
    std::string why;
    if (!cpu::test_hooks::force_level(GetParam(), why)) GTEST_SKIP() << why;
  }
  void TearDown() override { cpu::test_hooks::unforce_level(); }
};

inline std::string cpu_level_param_name(const ::testing::TestParamInfo<cpu::Level>& info) {
  return std::string(cpu::level_name(info.param));
}

// The roads at `level` for one scope (the baseline always runs), then back
// at the level before.
class ScopedCpuLevel {
 public:
  explicit ScopedCpuLevel(cpu::Level level) : before_(cpu::level()) {
    std::string why;
    if (!cpu::test_hooks::force_level(level, why)) throw std::logic_error(why);
  }
  ~ScopedCpuLevel() {
    std::string why;
    cpu::test_hooks::force_level(before_, why);
  }
  ScopedCpuLevel(const ScopedCpuLevel&) = delete;
  ScopedCpuLevel& operator=(const ScopedCpuLevel&) = delete;

 private:
  cpu::Level before_;
};

}  // namespace quarvel_platform::testing

#define QUARVEL_AT_EVERY_CPU_LEVEL(suite)                                                       \
  INSTANTIATE_TEST_SUITE_P(CpuLevels, suite, ::testing::ValuesIn(::quarvel_platform::cpu::kLevels), \
                           ::quarvel_platform::testing::cpu_level_param_name)
