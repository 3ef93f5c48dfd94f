/*
 * Derives the identifiers, labels and axis summaries with which volume and gather stores describe
 * themselves. An axis summary takes its ends from the first and last coordinates and gets a step
 * when the spacing passes a uniformity test; the regular flag then just mirrors whether a step
 * exists. Volume and gather stores differ on purpose in rounding and tolerance, so their summary
 * functions are not interchangeable. The functions keep no state and can be called in any order.
 */
#include "quarvel_seismic/contracts/volume_descriptor.hpp"

#include "quarvel_platform/paths/paths.hpp"

#include <cmath>
#include <limits>

namespace quarvel_seismic::contracts::domain {

namespace json = quarvel_platform::json;

void json_write(json::Writer& w, const DatasetId& id) { w.string(id.text); }

DatasetId json_read(const json::Value& v, DatasetId*) { return DatasetId{json::read<std::string>(v)}; }

// The table is indexed by the enumerator's value, so its order must follow the enum, and a new
// kind needs an entry here and in the label table below.
std::string_view printed_name(GatherAxisKind k) {
  static constexpr std::string_view names[] = {"Offset",   "Angle", "Azimuth",      "Shot",
                                               "Receiver", "Cmp",   "TraceOrdinal", "Unknown"};
  return names[static_cast<std::size_t>(k)];
}

std::string_view gather_axis_label(GatherAxisKind k) {
  static constexpr std::string_view labels[] = {"offset",   "angle", "azimuth", "shot",
                                                "receiver", "cmp",   "trace",   "gather"};
  return labels[static_cast<std::size_t>(k)];
}

GeometryProvenanceSummary geometry_provenance(bool source_regularized, bool derived_volume) {
  if (source_regularized) return GeometryProvenanceSummary::Regularized;
  if (derived_volume) return GeometryProvenanceSummary::Derived;
  return GeometryProvenanceSummary::Source;
}

// Fingerprints mean something only within one family, so both must match. The summaries are not
// compared.
bool same_geometry(const GeometryDescriptor& a, const GeometryDescriptor& b) {
  return a.compare_family == b.compare_family && a.fingerprint == b.fingerprint;
}

DatasetId dataset_id_for_store_path(std::string_view store_path) {
  std::string_view last;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= store_path.size(); ++i) {
    // The end of the text counts as a separator, which closes the last piece. Empty pieces are
    // skipped, so "a/b//" gives "b".
    if (i == store_path.size() || store_path[i] == '/' || store_path[i] == '\\') {
      if (i > start) last = store_path.substr(start, i - start);
      start = i + 1;
    }
  }
  // Reached for empty text or text made of separators, such as "//".
  if (last.empty()) return DatasetId{std::string(store_path)};
  return DatasetId{std::string(last)};
}

std::string volume_store_label(std::string_view folder_name) {
  return std::string(quarvel_platform::paths::without_last_extension(folder_name));
}

std::string gather_store_label(std::string_view folder_name) {
  auto strip_all = [](std::string_view s, std::string_view suffix) {
    while (s.ends_with(suffix)) s.remove_suffix(suffix.size());
    return s;
  };
  // The order matters: "x.qmgath.qmvol" becomes "x", but "x.qmvol.qmgath" keeps its inner suffix
  // and becomes "x.qmvol".
  return std::string(strip_all(strip_all(folder_name, ".qmvol"), ".qmgath"));
}

namespace {

// Saturating conversion: NaN gives 0, out-of-range values the nearest bound.
std::int32_t saturate_i32(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for NaN and for
  // values out of range.
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::int32_t trunc_i32(double v) { return saturate_i32(std::trunc(v)); }

// Compares each later difference with the first one, not with its neighbour, so slow drift is
// caught. Two coordinates have one difference and pass; fewer have none and fail.
template <typename T, typename Accept>
bool uniform_differences(std::span<const T> c, Accept&& accept) {
  if (c.size() < 2) return false;
  const T first = c[1] - c[0];
  for (std::size_t k = 1; k + 1 < c.size(); ++k)
    if (!accept(c[k + 1] - c[k], first)) return false;
  return true;
}

}  // namespace

std::int32_t round_saturating_i32(double v) { return saturate_i32(std::round(v)); }

std::int32_t truncate_line_number(double value) { return trunc_i32(value); }

AxisSummaryI32 volume_line_axis_summary(std::span<const double> c) {
  AxisSummaryI32 a;
  a.count = c.size();
  if (c.empty()) return a;
  a.first = round_saturating_i32(c.front());
  a.last = round_saturating_i32(c.back());
  if (c.size() >= 2) {
    // Differences are rounded before they are compared: 10, 11.4, 12.6 has differences 1.4 and
    // 1.2, both 1, so the step is 1. Repeated equal numbers give step 0, which still counts as
    // regular.
    const std::int32_t step = round_saturating_i32(c[1] - c[0]);
    bool same = true;
    for (std::size_t k = 0; k + 1 < c.size() && same; ++k) same = round_saturating_i32(c[k + 1] - c[k]) == step;
    if (same) a.step = step;
  }
  a.regular = a.step.has_value();
  return a;
}

AxisSummaryF32 volume_sample_axis_summary(std::span<const float> c, std::optional<std::string> units) {
  AxisSummaryF32 a;
  a.count = c.size();
  a.units = std::move(units);
  if (c.empty()) return a;
  a.first = c.front();
  a.last = c.back();
  constexpr float bound = 1.0f / 524288.0f;  // 2^-19
  if (uniform_differences<float>(c, [&](float d, float first) { return std::fabs(d - first) <= bound; }))
    a.step = c[1] - c[0];
  a.regular = a.step.has_value();
  return a;
}

AxisSummaryI32 gather_line_axis_summary(std::span<const double> c) {
  AxisSummaryI32 a;
  a.count = c.size();
  if (c.empty()) return a;
  a.first = trunc_i32(c.front());
  a.last = trunc_i32(c.back());
  // Evenness is tested on the raw differences, so 10, 11.4, 12.6 gets no step here although the
  // volume rule accepts it.
  if (uniform_differences<double>(c, [](double d, double first) { return std::fabs(d - first) < 1e-9; }))
    a.step = trunc_i32(c[1] - c[0]);
  a.regular = a.step.has_value();
  return a;
}

AxisSummaryF32 gather_sample_axis_summary(std::span<const float> c, std::optional<std::string> units) {
  AxisSummaryF32 a;
  a.count = c.size();
  a.units = std::move(units);
  if (c.empty()) return a;
  a.first = c.front();
  a.last = c.back();
  // This bound is tighter than the volume store's 2^-19 (about 1.9e-6), so the same axis can be
  // regular there and irregular here.
  if (uniform_differences<float>(c, [](float d, float first) { return std::fabs(d - first) < 1e-6f; }))
    a.step = c[1] - c[0];
  a.regular = a.step.has_value();
  return a;
}

AxisSummaryF32 gather_axis_summary(std::span<const double> v, GatherAxisKind kind) {
  AxisSummaryF32 a;
  a.count = v.size();
  // Units are set before the empty check, so an axis without values still carries its label.
  a.units = std::string(gather_axis_label(kind));
  if (v.empty()) return a;
  a.first = static_cast<float>(v.front());
  a.last = static_cast<float>(v.back());
  if (uniform_differences<double>(v, [](double d, double first) { return std::fabs(d - first) < 1e-9; }))
    a.step = static_cast<float>(v[1] - v[0]);
  a.regular = a.step.has_value();
  return a;
}

float volume_sample_interval_ms(const AxisSummaryF32& sample_axis) {
  // A depth axis in "m" therefore reports 0, even when it has a step.
  if (!sample_axis.units || *sample_axis.units != "ms") return 0.0f;
  return sample_axis.step.value_or(0.0f);
}

float gather_sample_interval_ms(std::uint16_t sample_interval_us) {
  // Converting before dividing keeps fractions: 2500 gives 2.5.
  return static_cast<float>(sample_interval_us) / 1000.0f;
}

}  // namespace quarvel_seismic::contracts::domain
