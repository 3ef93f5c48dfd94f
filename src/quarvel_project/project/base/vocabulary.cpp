/*
 * Turns enum values into their catalog and folder texts and back, builds new text identifiers, and
 * reads the clock. Conversions in both directions share the same arrays: an enumerator's number is
 * the index of its text, so array order must follow the declaration order in the header, and the
 * reverse lookup casts the found index back. Identifiers join a prefix, a nanosecond reading and a
 * counter, which is shared by the whole process.
 */
#include "quarvel_project/project/base/vocabulary.hpp"

#include <atomic>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project::inline base {

using quarvel_core::LasError;

namespace {

struct KindForms {
  std::string_view catalog;
  std::string_view folder;
};

// Each form is its own fixed table: no rule derives one from another.
constexpr std::array<KindForms, 14> kKindForms = {{
    {"log", "logs"},
    {"trajectory", "trajectory"},
    {"top_set", "tops"},
    {"well_marker_set", "well-markers"},
    {"well_marker_horizon_residual_set", "well-marker-horizon-residuals"},
    {"pressure_observation", "pressure"},
    {"drilling_observation", "drilling"},
    {"checkshot_vsp_observation_set", "checkshot-vsp-observations"},
    {"manual_time_depth_pick_set", "manual-time-depth-picks"},
    {"well_tie_observation_set", "well-tie-observations"},
    {"well_time_depth_authored_model", "well-time-depth-authored-models"},
    {"well_time_depth_model", "well-time-depth-models"},
    {"raw_source_bundle", "raw-source-bundles"},
    {"seismic_trace_data", "seismic-trace-data"},
}};

// Same order as AssetStatus: NeedsReview has the number 3 and so reads element 3, "needs_review".
// Reordering one side alone would change the meaning of texts already stored.
constexpr std::array<std::string_view, 6> kStatusTexts = {"imported",     "validated", "bound",
                                                          "needs_review", "rejected",  "superseded"};

constexpr std::array<std::string_view, 3> kScopeTexts = {"wellbore", "survey", "project"};

std::atomic<std::uint64_t> g_id_counter{1};

}  // namespace

// The index is not checked, so the argument must be a declared enumerator; a raw number cast to
// AssetKind has to be range-checked before it gets here.
std::string_view as_str(AssetKind kind) { return kKindForms[static_cast<std::size_t>(kind)].catalog; }
std::string_view as_str(AssetStatus status) { return kStatusTexts[static_cast<std::size_t>(status)]; }
std::string_view as_str(AssetOwnerScope scope) { return kScopeTexts[static_cast<std::size_t>(scope)]; }

std::string_view asset_dir_name(AssetKind kind) { return kKindForms[static_cast<std::size_t>(kind)].folder; }

template <>
AssetKind from_str<AssetKind>(std::string_view text) {
  // The comparison is exact, so case and surrounding spaces count. The first match wins, which is
  // why no two kinds may share a catalog text.
  for (std::size_t i = 0; i < kKindForms.size(); ++i)
    if (kKindForms[i].catalog == text) return static_cast<AssetKind>(i);
  throw LasError::validation(fmt::format("unknown asset kind '{}' in project catalog", text));
}

template <>
AssetStatus from_str<AssetStatus>(std::string_view text) {
  for (std::size_t i = 0; i < kStatusTexts.size(); ++i)
    if (kStatusTexts[i] == text) return static_cast<AssetStatus>(i);
  throw LasError::validation(fmt::format("unknown asset status '{}' in project catalog", text));
}

template <>
AssetOwnerScope from_str<AssetOwnerScope>(std::string_view text) {
  for (std::size_t i = 0; i < kScopeTexts.size(); ++i)
    if (kScopeTexts[i] == text) return static_cast<AssetOwnerScope>(i);
  throw LasError::validation(fmt::format("unsupported asset owner scope '{}'", text));
}

std::string u128_to_string(unsigned __int128 v) {
  // The loop below writes no digit for zero, which would leave an empty text.
  if (v == 0) return "0";
  // The largest 128-bit value has 39 decimal digits, so 40 bytes are enough; the range constructor
  // at the end needs no terminator.
  char buf[40];
  int i = 40;
  while (v != 0) {
    // Digits come out lowest first, so the buffer fills from its end: 120 puts '0' at 39, '2' at
    // 38 and '1' at 37, and the text starts at 37.
    buf[--i] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  return std::string(buf + i, buf + 40);
}

std::string unique_id_at(std::string_view prefix, unsigned __int128 nanos) {
  // The counter is taken before the clock is read; only atomicity matters.
  std::uint64_t n = g_id_counter.fetch_add(1, std::memory_order_relaxed);
  return fmt::format("{}_{}_{}", prefix, u128_to_string(nanos), n);
}

std::string unique_id(std::string_view prefix) {
  std::uint64_t n = g_id_counter.fetch_add(1, std::memory_order_relaxed);
  // Identifiers made within the same nanosecond still differ by their counter.
  return fmt::format("{}_{}_{}", prefix, u128_to_string(now_unix_nanos()), n);
}

std::uint64_t unix_seconds_of(std::chrono::system_clock::time_point t) {
  auto d = t.time_since_epoch();
  // Checked before the cast, because a negative count would wrap to a huge unsigned number.
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

unsigned __int128 unix_nanos_of(std::chrono::system_clock::time_point t) {
  auto d = t.time_since_epoch();
  if (d.count() < 0) return 0;
  return static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

std::uint64_t now_unix_seconds() {
  // The override reaches whole seconds only; now_unix_nanos, and with it unique_id, keeps reading
  // the real clock.
  if (unix_seconds_for_tests) return *unix_seconds_for_tests;
  return unix_seconds_of(std::chrono::system_clock::now());
}
unsigned __int128 now_unix_nanos() { return unix_nanos_of(std::chrono::system_clock::now()); }

std::string normalized_text(std::string_view text) {
  return quarvel_platform::text::ascii_lower(quarvel_platform::text::trim(text));
}

}  // namespace quarvel_project::project::inline base
