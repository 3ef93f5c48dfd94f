#include "quarvel_platform/cpu/level.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace quarvel_platform::cpu {

namespace detail {
std::uint8_t g_level = kUnsettled;
}  // namespace detail

namespace {

constexpr std::string_view kLevelNames[] = {"baseline", "avx2", "avx512", "avx512vbmi2"};
static_assert(std::size(kLevelNames) == kLevelCount);

constexpr const char* kVariable = "QUARVEL_CPU_LEVEL";

#if defined(__x86_64__)
struct Registers {
  unsigned a = 0, b = 0, c = 0, d = 0;
};

Registers cpuid(unsigned leaf, unsigned subleaf) {
  Registers r;
  __cpuid_count(leaf, subleaf, r.a, r.b, r.c, r.d);
  return r;
}

bool all_of(unsigned word, std::initializer_list<unsigned> bits) {
  for (unsigned b : bits)
    if (((word >> b) & 1u) == 0) return false;
  return true;
}

// Read by cpuid itself rather than the compiler's run-time checks, whose
// lists of names differ between GCC and clang.
Level detect() {
  const unsigned max_leaf = __get_cpuid_max(0, nullptr);
  if (max_leaf < 7) return Level::Baseline;
  const Registers one = cpuid(1, 0);
  const Registers seven = cpuid(7, 0);
  const unsigned max_extended = __get_cpuid_max(0x80000000u, nullptr);
  const Registers extended = max_extended >= 0x80000001u ? cpuid(0x80000001u, 0) : Registers{};
  // SSE3, PCLMULQDQ, SSSE3, FMA, CMPXCHG16B, SSE4.1, SSE4.2, MOVBE, POPCNT,
  // XSAVE, OSXSAVE, AVX, F16C.
  if (!all_of(one.c, {0, 1, 9, 12, 13, 19, 20, 22, 23, 26, 27, 28, 29})) return Level::Baseline;
  // The system saves the SSE and AVX registers.
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 0x6u) != 0x6u) return Level::Baseline;
  // LAHF in 64-bit mode, LZCNT; BMI1, AVX2, BMI2.
  if (!all_of(extended.c, {0, 5}) || !all_of(seven.b, {3, 5, 8})) return Level::Baseline;
  // AVX-512 F, DQ, CD, BW, VL, and the system saving the opmask and upper
  // ZMM registers.
  if (!all_of(seven.b, {16, 17, 28, 30, 31}) || (xcr0_low & 0xE0u) != 0xE0u) return Level::Avx2;
  // AVX-512 VBMI, VBMI2, VNNI, BITALG.
  if (!all_of(seven.c, {1, 6, 11, 12})) return Level::Avx512;
  return Level::Avx512Vbmi2;
}
#else
Level detect() { return Level::Baseline; }
#endif

[[noreturn]] void refuse_setting(const char* setting) {
  std::string message = std::string(kVariable) + "=" + setting + " names no processor level: it takes ";
  for (std::size_t i = 0; i < kLevelCount; ++i) {
    message += kLevelNames[i];
    message += i + 2 < kLevelCount ? ", " : i + 1 < kLevelCount ? " or " : "\n";
  }
  // Best effort: the process ends either way.
  if (::write(2, message.data(), message.size()) < 0) {
  }
  std::_Exit(1);
}

// The level of the processor and the environment; the one place that reads
// QUARVEL_CPU_LEVEL.
Level settled() {
  static const Level value = [] {
    const char* setting = std::getenv(kVariable);
    const std::optional<Level> capped = capped_level(processor_level(), setting);
    if (!capped) refuse_setting(setting);
    return *capped;
  }();
  return value;
}

}  // namespace

std::string_view level_name(Level level) { return kLevelNames[static_cast<std::size_t>(level)]; }

std::optional<Level> level_named(std::string_view name) {
  for (Level l : kLevels)
    if (level_name(l) == name) return l;
  return std::nullopt;
}

Level processor_level() {
  static const Level value = detect();
  return value;
}

std::optional<Level> capped_level(Level processor, const char* setting) {
  if (setting == nullptr || *setting == '\0') return processor;
  const std::optional<Level> asked = level_named(setting);
  if (!asked) return std::nullopt;
  return std::min(processor, *asked);
}

namespace detail {
Level settle_level() {
  const Level l = settled();
  __atomic_store_n(&g_level, static_cast<std::uint8_t>(l), __ATOMIC_RELAXED);
  return l;
}
}  // namespace detail

namespace test_hooks {
bool force_level(Level level, std::string& why) {
  const Level allowed = settled();
  if (level > allowed) {
    why = std::string("level ") + std::string(level_name(level)) + " is above what runs here: ";
    why += processor_level() < level ? "this processor's level is " + std::string(level_name(processor_level()))
                                     : std::string(kVariable) + " caps it at " + std::string(level_name(allowed));
    return false;
  }
  __atomic_store_n(&detail::g_level, static_cast<std::uint8_t>(level), __ATOMIC_RELAXED);
  return true;
}

void unforce_level() { detail::settle_level(); }
}  // namespace test_hooks

}  // namespace quarvel_platform::cpu
