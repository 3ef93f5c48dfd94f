#pragma once
// The one switch of every vector road: the processor level the roads run.
//
// A road (the LAS number scans, line feeds, FNV-1a of long runs, CRC-32C,
// the SEG-Y sample decode, the trace kernels, ...) has one form per level
// it is written for, each named by the level it needs, and the baseline form
// always among them. It runs the widest of its forms that level() allows.
//
// level() is the processor's own level, found once, lowered by the
// environment variable QUARVEL_CPU_LEVEL when that is set (to one of the
// names below; a name above the processor's level runs the processor's).
// A value that names no level stops the process at first use with status 1
// and a message on standard error; the front end reads the level at start,
// so such a run does nothing else.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel_platform::cpu {

// Each level holds every extension of the ones below it.
enum class Level : std::uint8_t {
  // x86-64 as every such processor has it (SSE2), or any other processor.
  Baseline,
  // x86-64-v3 (AVX, AVX2, BMI1, BMI2, FMA, F16C, LZCNT, MOVBE, with
  // SSE4.2 and POPCNT), and PCLMULQDQ.
  Avx2,
  // x86-64-v4: AVX-512 F, BW, CD, DQ and VL.
  Avx512,
  // AVX-512 VBMI, VBMI2, BITALG and VNNI besides.
  Avx512Vbmi2,
};

inline constexpr Level kLevels[] = {Level::Baseline, Level::Avx2, Level::Avx512, Level::Avx512Vbmi2};
inline constexpr std::size_t kLevelCount = std::size(kLevels);

// "baseline", "avx2", "avx512", "avx512vbmi2": the values QUARVEL_CPU_LEVEL takes.
std::string_view level_name(Level level);
std::optional<Level> level_named(std::string_view name);

// What this processor (and its operating system) can run.
Level processor_level();

// The level the roads run on a processor of `processor` under the value
// `setting` of QUARVEL_CPU_LEVEL (null or empty when unset): nothing for a
// value that names no level.
std::optional<Level> capped_level(Level processor, const char* setting);

namespace detail {
inline constexpr std::uint8_t kUnsettled = 0xFF;
// Read and written atomically (relaxed) only; the builtins spare every
// includer <atomic>.
extern std::uint8_t g_level;
Level settle_level();
}  // namespace detail

// The level the roads run. Cheap enough for every call of a road: one
// relaxed load once settled.
inline Level level() {
  const std::uint8_t v = __atomic_load_n(&detail::g_level, __ATOMIC_RELAXED);
  if (v == detail::kUnsettled) [[unlikely]]
    return detail::settle_level();
  return static_cast<Level>(v);
}

// The form a road with forms for `forms` (levels, the baseline among them)
// runs at `at`: the widest of them that `at` holds.
constexpr Level widest_form(std::initializer_list<Level> forms, Level at) {
  Level chosen = Level::Baseline;
  for (Level f : forms)
    if (f <= at && f > chosen) chosen = f;
  return chosen;
}

// A road's forms as a table by level, so that a call picks its form with one
// load: Forms<Fn> k{{Level::Baseline, plain}, {Level::Avx2, wide}}.
template <typename Fn>
class Forms {
 public:
  struct Form {
    Level needs;
    Fn fn;
  };
  constexpr Forms(std::initializer_list<Form> forms) {
    for (std::size_t l = 0; l < kLevelCount; ++l) {
      for (const Form& f : forms) {
        if (static_cast<std::size_t>(f.needs) <= l && (fn_[l] == nullptr || f.needs > needs_[l])) {
          fn_[l] = f.fn;
          needs_[l] = f.needs;
        }
      }
    }
  }
  // The form the current level runs, and the level it was written for.
  Fn get() const { return fn_[static_cast<std::size_t>(level())]; }
  Level chosen() const { return needs_[static_cast<std::size_t>(level())]; }

 private:
  Fn fn_[kLevelCount] = {};
  Level needs_[kLevelCount] = {};
};

namespace test_hooks {
// Makes the roads run `level` from now on: false, with the reason in `why`,
// when the processor or QUARVEL_CPU_LEVEL allows less.
bool force_level(Level level, std::string& why);
// Back to the level of the processor and the environment.
void unforce_level();
}  // namespace test_hooks

}  // namespace quarvel_platform::cpu
