/*
 * Supplies the defaults, factories and checks for volume axes, and makes new store ids. The unit
 * defaults serve both the JSON record, when the key is missing, and normalisation, when the unit
 * is present but blank. Normalisation touches only the unit; coordinates are checked separately,
 * and a problem is returned as text for the caller to act on.
 */
#include "quarvel_seismic_runtime/metadata/volume_metadata.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quarvel_platform/hash/uuid.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_seismic_runtime::metadata {

using quarvel_platform::json::plain_decimal_f32;

std::string default_sample_axis_unit() { return "ms"; }

std::string default_sample_axis_unit_for_domain(TimeDepthDomain domain) {
  return domain == TimeDepthDomain::Depth ? "m" : "ms";
}

VolumeAxes VolumeAxes::from_time_axis(std::vector<double> ilines, std::vector<double> xlines,
                                      std::vector<float> sample_axis_ms) {
  return VolumeAxes{std::move(ilines), std::move(xlines), default_sample_axis_domain(), default_sample_axis_unit(),
                    std::move(sample_axis_ms)};
}

VolumeAxes VolumeAxes::with_vertical_axis(std::vector<double> ilines, std::vector<double> xlines,
                                          TimeDepthDomain domain, std::string unit, std::vector<float> values) {
  return VolumeAxes{std::move(ilines), std::move(xlines), domain, std::move(unit), std::move(values)};
}

std::string generate_store_id() { return quarvel_platform::hash::uuid_v4(); }

bool normalize_volume_axes(VolumeAxes& axes) {
  // White space alone counts as blank. Other text is kept even if it does not match the domain, so
  // a depth axis marked "ms" stays so.
  if (!quarvel_platform::text::trim(axes.sample_axis_unit).empty()) return false;
  axes.sample_axis_unit = default_sample_axis_unit_for_domain(axes.sample_axis_domain);
  return true;
}

std::optional<std::string> validate_vertical_axis(std::span<const float> values, std::size_t expected_len,
                                                  std::string_view axis_name) {
  // With the length compared first, the emptiness message below is reached only when the expected
  // length is 0.
  if (values.size() != expected_len)
    return fmt::format("{} length mismatch: expected {}, found {}", axis_name, expected_len, values.size());
  if (values.empty()) return fmt::format("{} must contain at least one sample coordinate", axis_name);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float v = values[i];
    // Must precede the order test: comparisons with NaN are false, so a NaN would pass it.
    if (!std::isfinite(v)) return fmt::format("{} contains non-finite coordinate at sample index {}", axis_name, i);
    // Equal neighbours fail too: 0, 2, 2 is rejected at index 2.
    if (i > 0 && values[i - 1] >= v)
      return fmt::format("{} must be strictly increasing; sample index {} has {} after {}", axis_name, i,
                         plain_decimal_f32(v), plain_decimal_f32(values[i - 1]));
  }
  return std::nullopt;
}

}  // namespace quarvel_seismic_runtime::metadata
