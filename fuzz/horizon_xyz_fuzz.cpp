// libFuzzer target: arbitrary bytes parsed as a horizon xyz file. The parse
// either refuses text that is not UTF-8 (the Io kind) or returns rows that
// are all finite, counts that add up, at most 9 issues and extremes that
// bound every kept row.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/horizons/xyz.hpp"

using quarvel_seismic_runtime::SeismicStoreError;
using quarvel_seismic_runtime::SeismicStoreErrorKind;
namespace horizons = quarvel_seismic_runtime::horizons;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  horizons::ParsedHorizonXyzFile parsed;
  try {
    parsed = horizons::parse_horizon_xyz_text(text, "fuzz.xyz");
  } catch (const SeismicStoreError& e) {
    if (e.kind() != SeismicStoreErrorKind::Io) std::abort();
    return 0;
  }
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (parsed.rows.size() + parsed.invalid_row_count > lines) std::abort();
  const std::size_t want_issues = parsed.invalid_row_count > 8 ? 9 : parsed.invalid_row_count;
  if (parsed.issues.size() != want_issues) std::abort();
  if (parsed.rows.empty() != !parsed.x_min.has_value()) std::abort();
  for (const auto& r : parsed.rows) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z)) std::abort();
    if (r.x < *parsed.x_min || r.x > *parsed.x_max || r.y < *parsed.y_min || r.y > *parsed.y_max) std::abort();
    if (r.z < *parsed.z_min || r.z > *parsed.z_max) std::abort();
  }
  return 0;
}
