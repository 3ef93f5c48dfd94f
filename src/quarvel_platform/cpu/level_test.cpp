// The processor level: its names, the cap of QUARVEL_CPU_LEVEL, the choice
// of a road's form, the detection against the compiler's own checks, and
// the variable reaching a fresh process.

#include "quarvel_platform/cpu/level.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "quarvel_platform/testing/cpu_level.hpp"
#include "quarvel_platform/testing/env_guard.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"

namespace quarvel_platform::cpu {
namespace {

using L = Level;

// A name matches only whole and in its exact case, so a stray space, a capital or a number in
// place of a name gives nothing.
TEST(CpuLevel, NamesRoundTripAndNothingElseIsALevel) {
  for (Level l : kLevels) EXPECT_EQ(level_named(level_name(l)), l) << level_name(l);
  EXPECT_EQ(level_name(L::Avx512Vbmi2), "avx512vbmi2");
  for (const char* other : {"", "AVX2", "avx-2", " avx2", "avx2 ", "sse4.2", "avx512f", "native", "widest", "3"})
    EXPECT_EQ(level_named(other), std::nullopt) << '"' << other << '"';
}

// The result is the lower of the two levels, so asking for more than the processor has changes
// nothing. A name that is not known gives nothing even on a baseline processor, where no cap could
// matter.
TEST(CpuLevel, TheVariableOnlyLowersTheProcessorsLevel) {
  struct Case {
    Level processor;
    const char* setting;
    std::optional<Level> runs;
  };
  const Case cases[] = {
      {L::Avx512Vbmi2, nullptr, L::Avx512Vbmi2},
      {L::Avx512Vbmi2, "", L::Avx512Vbmi2},
      {L::Avx512Vbmi2, "baseline", L::Baseline},
      {L::Avx512Vbmi2, "avx2", L::Avx2},
      {L::Avx512Vbmi2, "avx512", L::Avx512},
      {L::Avx512Vbmi2, "avx512vbmi2", L::Avx512Vbmi2},
      {L::Avx2, "avx512vbmi2", L::Avx2},
      {L::Avx2, "avx512", L::Avx2},
      {L::Baseline, "avx2", L::Baseline},
      {L::Avx512, "avx512vbmi2", L::Avx512},
      {L::Avx512Vbmi2, "AVX2", std::nullopt},
      {L::Baseline, "fast", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(capped_level(c.processor, c.setting), c.runs)
        << level_name(c.processor) << " with " << (c.setting ? c.setting : "(unset)");
}

TEST(CpuLevel, ARoadRunsItsWidestFormTheLevelHolds) {
  // Forms for the baseline, AVX2 and the AVX-512 batch, none for plain AVX-512.
  int (*const plain)() = [] { return 0; };
  int (*const wide)() = [] { return 2; };
  int (*const batch)() = [] { return 4; };
  // The forms are listed out of order on purpose of the check: the choice must follow the levels,
  // not the list. Avx512 has no form of its own and falls back to the Avx2 one, which returns 2.
  const Forms<int (*)()> forms{{L::Baseline, plain}, {L::Avx512Vbmi2, batch}, {L::Avx2, wide}};
  const struct {
    Level at;
    Level chosen;
    int runs;
  } expected[] = {{L::Baseline, L::Baseline, 0},
                  {L::Avx2, L::Avx2, 2},
                  {L::Avx512, L::Avx2, 2},
                  {L::Avx512Vbmi2, L::Avx512Vbmi2, 4}};
  for (const auto& e : expected) {
    // widest_form takes the level as an argument, so this row is checked even where the processor
    // cannot run that level.
    EXPECT_EQ(widest_form({L::Baseline, L::Avx512Vbmi2, L::Avx2}, e.at), e.chosen) << level_name(e.at);
    if (e.at > level()) continue;  // the table is read at the running level only
    testing::ScopedCpuLevel at(e.at);
    EXPECT_EQ(forms.chosen(), e.chosen) << level_name(e.at);
    EXPECT_EQ(forms.get()(), e.runs) << level_name(e.at);
  }
}

// These two run here and, under each level, in the children of
// TheVariableReachesAFreshProcess.
TEST(CpuLevel, RunsTheLevelTheEnvironmentAllows) {
  // The expected level is worked out afresh from the processor and the environment, not from the
  // stored value that level() reads.
  EXPECT_EQ(level(), capped_level(processor_level(), std::getenv("QUARVEL_CPU_LEVEL")));
}

TEST(CpuLevel, ALevelAboveWhatRunsIsRefusedWithItsReason) {
  const std::optional<Level> allowed = capped_level(processor_level(), std::getenv("QUARVEL_CPU_LEVEL"));
  std::string why;
  // Forcing the baseline cannot be refused, as no allowed level lies below it.
  EXPECT_TRUE(test_hooks::force_level(L::Baseline, why));
  EXPECT_EQ(level(), L::Baseline);
  // The forced level is shared by the whole process, so it has to be undone before the real one is
  // compared.
  test_hooks::unforce_level();
  EXPECT_EQ(level(), allowed);
  // The refusal needs a level above the allowed one, and here none is left. A skipped test does
  // not fail the run, so a child process still ends with status 0.
  if (level() == L::Avx512Vbmi2) GTEST_SKIP() << "every level runs here";
  EXPECT_FALSE(test_hooks::force_level(L::Avx512Vbmi2, why));
  EXPECT_NE(why.find("avx512vbmi2"), std::string::npos) << why;
  // The processor's own limit is reported first: an Avx2 processor capped to the baseline still
  // blames the processor for refusing Avx512Vbmi2.
  const char* limit = processor_level() < L::Avx512Vbmi2 ? "this processor" : "QUARVEL_CPU_LEVEL caps it";
  EXPECT_NE(why.find(limit), std::string::npos) << why;
  EXPECT_EQ(level(), allowed);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// GCC's run-time checks, a second reading of the same processor.
TEST(CpuLevel, TheDetectionAgreesWithTheCompilersChecks) {
  __builtin_cpu_init();
  // PCLMULQDQ is asked for separately because x86-64-v3 does not include it, while Level::Avx2
  // requires it.
  const bool avx2 = __builtin_cpu_supports("x86-64-v3") && __builtin_cpu_supports("pclmul");
  // Each flag requires the one before it, as the levels do, so a gap lower down hides the wider
  // extensions.
  const bool avx512 = avx2 && __builtin_cpu_supports("x86-64-v4");
  const bool vbmi2 = avx512 && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                     __builtin_cpu_supports("avx512bitalg") && __builtin_cpu_supports("avx512vnni");
  const Level expected = vbmi2 ? L::Avx512Vbmi2 : avx512 ? L::Avx512 : avx2 ? L::Avx2 : L::Baseline;
  EXPECT_EQ(processor_level(), expected) << level_name(processor_level()) << " against " << level_name(expected);
}
#endif

// The settled level is kept in a static for the life of the process, so a change of the variable
// can only be seen by starting the program again.
TEST(CpuLevel, TheVariableReachesAFreshProcess) {
  std::string self(4096, '\0');
  const ssize_t len = ::readlink("/proc/self/exe", self.data(), self.size());
  ASSERT_GT(len, 0);
  // readlink writes no terminating zero and returns the length, so the buffer is cut to the path
  // itself.
  self.resize(static_cast<std::size_t>(len));
  // The filter also keeps a child from running this test, which would start children of its own.
  const std::string only =
      "--gtest_filter=CpuLevel.RunsTheLevelTheEnvironmentAllows:CpuLevel.ALevelAboveWhatRunsIsRefusedWithItsReason";
  // Levels above the processor's pass as well, since the child expects the capped level and not
  // the named one.
  for (Level l : kLevels) {
    testing::EnvGuard env("QUARVEL_CPU_LEVEL", std::string(level_name(l)));
    EXPECT_EQ(testing::run_program({self, only}).status, 0) << level_name(l);
  }
  // A value that names no level ends the process where the level is first read.
  testing::EnvGuard env("QUARVEL_CPU_LEVEL", "avx3");
  // The status comes from refuse_setting, which ends the process with 1 once the level is asked
  // for.
  EXPECT_EQ(testing::run_program({self, only}).status, 1);
}

}  // namespace
}  // namespace quarvel_platform::cpu
