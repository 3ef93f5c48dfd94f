/*
 * Applies row-level transforms to trajectory, top, pressure and drilling data, each working on a
 * copy of the input so the caller's rows stay as they were. The three smoothing functions share
 * one path: pull a column into a series of optional values, average it over a window read from the
 * parameters, and write the result back by row index. The others ignore their parameters and hand
 * the work to the free helpers near the top. Smoothing takes rows in the order given and never
 * sorts them, so neighbours mean adjacent rows, not nearby depths. No code here keeps state
 * between calls, so the functions can run in any order.
 */
#include "quarvel_compute/registry/row_functions.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "quarvel_compute/registry/binding.hpp"
#include "quarvel_compute/registry/log_support.hpp"
#include "quarvel_compute/registry/normalization.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_compute::registry {

using T = CurveSemanticType;
namespace text = quarvel_platform::text;

namespace {

// The bounds go into the definition only; execute does not receive max_window when it reads the
// value through window_of.
ComputeParameterDefinition rows_window(double default_window, double max_window) {
  return number_param("window", "Window", "Centered moving-average window in rows.", default_window, 1.0, max_window,
                      "rows");
}

// The fallback stands in when no usable number is supplied under "window". It has to match the
// default given to rows_window by the same function, because the two are separate literals.
std::size_t window_of(const ComputeParameters& parameters, double fallback) {
  return detail::window_count(numeric_param_value(parameters, "window", fallback));
}

// The IEEE 754 total order as an unsigned key: negative values (NaN with the
// sign bit included) have every bit flipped, the others only the sign bit.
std::uint64_t total_order_key(double d) {
  // Reading the raw bits keeps -0 apart from +0 and gives every NaN a definite place, which a
  // comparison of doubles cannot do.
  const auto bits = std::bit_cast<std::uint64_t>(d);
  // Flipping all bits of a negative reverses its order, since a larger magnitude must sort lower,
  // and leaves the top bit clear; setting the top bit of the others puts them above. For example,
  // -0 becomes 0x7FFFFFFFFFFFFFFF and +0 becomes 0x8000000000000000, so they are adjacent with -0
  // first.
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

}  // namespace

double normalize_azimuth_deg(double azimuth) {
  // fmod keeps the sign of its first argument, so -450 gives -90 here and the next line lifts it
  // to 270.
  const double r = std::fmod(azimuth, 360.0);
  // A result of -0 or NaN fails the test and is returned as it is, so -360 gives -0 rather than
  // 360.
  return r < 0.0 ? r + 360.0 : r;
}

void sort_tops_by_depth(std::vector<TopDataRow>& rows) {
  // The integer keys give a strict weak ordering even with NaN depths; comparing the doubles with
  // < would break that precondition of std::stable_sort. Rows with equal keys keep their input
  // order.
  std::stable_sort(rows.begin(), rows.end(), [](const TopDataRow& a, const TopDataRow& b) {
    return total_order_key(a.top_depth) < total_order_key(b.top_depth);
  });
}

std::string normalize_phase_label(std::string_view phase) { return text::ascii_upper(text::trim(phase)); }

// Trimming comes before the replacement, otherwise outer blanks would turn into leading or
// trailing underscores. Runs are not collapsed: two spaces give two underscores, and an inner tab
// stays a tab.
std::string normalize_event_kind(std::string_view event_kind) {
  std::string out = text::ascii_upper(text::trim(event_kind));
  std::replace(out.begin(), out.end(), ' ', '_');
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

// ---------------------------------------------------------------- trajectory

ComputeFunctionMetadata TrajectorySmoothInclinationFunction::metadata() const {
  return detail::function_metadata("trajectory:smooth_inclination", "Smooth Inclination", "Trajectory",
                                   "Apply a moving average to trajectory inclination.", "trajectory_smooth_inclination",
                                   T::Computed, {"trajectory", "smoothing"});
}

std::vector<ComputeParameterDefinition> TrajectorySmoothInclinationFunction::parameters() const {
  // The default of 5 repeats the fallback in execute; change both together, or a call without a
  // window will smooth over a different width than the one declared.
  return {rows_window(5.0, 101.0)};
}

std::vector<TrajectoryDataRow> TrajectorySmoothInclinationFunction::execute(const std::vector<TrajectoryDataRow>& rows,
                                                                            const ComputeParameters& parameters) const {
  const std::size_t window = window_of(parameters, 5.0);
  std::vector<std::optional<double>> series;
  series.reserve(rows.size());
  for (const auto& r : rows) series.push_back(r.inclination_deg);
  const auto smoothed = moving_average_values(series, window);
  std::vector<TrajectoryDataRow> out = rows;
  // The optional is assigned as a whole, so a gap can be filled from its neighbours and a row
  // whose window holds no value ends up missing. With a window of 3, the values 10, missing, 30
  // become 10, 20, 30.
  for (std::size_t i = 0; i < out.size(); ++i) out[i].inclination_deg = smoothed[i];
  return out;
}

ComputeFunctionMetadata TrajectoryNormalizeAzimuthFunction::metadata() const {
  return detail::function_metadata("trajectory:normalize_azimuth", "Normalize Azimuth", "Trajectory",
                                   "Wrap azimuth values into the 0-360 degree interval.",
                                   "trajectory_normalize_azimuth", T::Computed, {"trajectory", "normalization"});
}

std::vector<ComputeParameterDefinition> TrajectoryNormalizeAzimuthFunction::parameters() const { return {}; }

std::vector<TrajectoryDataRow> TrajectoryNormalizeAzimuthFunction::execute(const std::vector<TrajectoryDataRow>& rows,
                                                                           const ComputeParameters&) const {
  std::vector<TrajectoryDataRow> out = rows;
  // A missing azimuth stays missing; it is not turned into 0, which would read as a real
  // direction.
  for (auto& r : out)
    if (r.azimuth_deg) r.azimuth_deg = normalize_azimuth_deg(*r.azimuth_deg);
  return out;
}

// ---------------------------------------------------------------- tops

ComputeFunctionMetadata TopSortByDepthFunction::metadata() const {
  return detail::function_metadata("tops:sort_by_depth", "Sort Tops by Depth", "Interpretation",
                                   "Sort top markers by ascending top depth.", "tops_sort_by_depth", T::Computed,
                                   {"tops", "ordering"});
}

std::vector<ComputeParameterDefinition> TopSortByDepthFunction::parameters() const { return {}; }

std::vector<TopDataRow> TopSortByDepthFunction::execute(const std::vector<TopDataRow>& rows,
                                                        const ComputeParameters&) const {
  std::vector<TopDataRow> out = rows;
  sort_tops_by_depth(out);
  return out;
}

ComputeFunctionMetadata TopFillBaseFromNextTopFunction::metadata() const {
  return detail::function_metadata("tops:fill_base_from_next_top", "Fill Base Depths", "Interpretation",
                                   "Fill missing base depths from the next top in depth order.", "tops_fill_base",
                                   T::Computed, {"tops", "intervals"});
}

std::vector<ComputeParameterDefinition> TopFillBaseFromNextTopFunction::parameters() const { return {}; }

std::vector<TopDataRow> TopFillBaseFromNextTopFunction::execute(const std::vector<TopDataRow>& rows,
                                                                const ComputeParameters&) const {
  std::vector<TopDataRow> out = rows;
  // The next row is the next deeper top only once the copy is sorted, so this has to precede the
  // loop. The result is returned in depth order, not input order.
  sort_tops_by_depth(out);
  // Writing the bound as i + 1 < size keeps an empty vector out of the loop, where size() - 1
  // would wrap around. The last row has no successor, so a missing base there stays missing. Tops
  // at equal depth get a base equal to their own top.
  for (std::size_t i = 0; i + 1 < out.size(); ++i)
    if (!out[i].base_depth) out[i].base_depth = out[i + 1].top_depth;
  return out;
}

// ---------------------------------------------------------------- pressure

ComputeFunctionMetadata PressureMovingAverageFunction::metadata() const {
  return detail::function_metadata("pressure:moving_average", "Smooth Pressure", "Pressure",
                                   "Apply a moving average to pressure observations.", "pressure_moving_average",
                                   T::Computed, {"pressure", "smoothing"});
}

std::vector<ComputeParameterDefinition> PressureMovingAverageFunction::parameters() const {
  return {rows_window(3.0, 51.0)};
}

std::vector<PressureObservationDataRow> PressureMovingAverageFunction::execute(
    const std::vector<PressureObservationDataRow>& rows, const ComputeParameters& parameters) const {
  const std::size_t window = window_of(parameters, 3.0);
  std::vector<std::optional<double>> series;
  series.reserve(rows.size());
  for (const auto& r : rows) series.emplace_back(r.pressure);
  const auto smoothed = moving_average_values(series, window);
  std::vector<PressureObservationDataRow> out = rows;
  // The pressure is overwritten only where an average exists; otherwise the row keeps its input
  // value.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (smoothed[i]) out[i].pressure = *smoothed[i];
  return out;
}

ComputeFunctionMetadata PressureNormalizePhaseFunction::metadata() const {
  return detail::function_metadata("pressure:normalize_phase_labels", "Normalize Phase Labels", "Pressure",
                                   "Normalize phase strings into uppercase labels.", "pressure_normalize_phase",
                                   T::Computed, {"pressure", "cleanup"});
}

std::vector<ComputeParameterDefinition> PressureNormalizePhaseFunction::parameters() const { return {}; }

std::vector<PressureObservationDataRow> PressureNormalizePhaseFunction::execute(
    const std::vector<PressureObservationDataRow>& rows, const ComputeParameters&) const {
  std::vector<PressureObservationDataRow> out = rows;
  // An absent phase stays absent, while one made of blanks becomes an empty string, so the two
  // remain distinguishable.
  for (auto& r : out)
    if (r.phase) r.phase = normalize_phase_label(*r.phase);
  return out;
}

// ---------------------------------------------------------------- drilling

ComputeFunctionMetadata DrillingMovingAverageValueFunction::metadata() const {
  return detail::function_metadata("drilling:moving_average_value", "Smooth Observation Values", "Drilling",
                                   "Apply a moving average to drilling observation values.", "drilling_moving_average",
                                   T::Computed, {"drilling", "smoothing"});
}

std::vector<ComputeParameterDefinition> DrillingMovingAverageValueFunction::parameters() const {
  return {rows_window(3.0, 51.0)};
}

std::vector<DrillingObservationDataRow> DrillingMovingAverageValueFunction::execute(
    const std::vector<DrillingObservationDataRow>& rows, const ComputeParameters& parameters) const {
  const std::size_t window = window_of(parameters, 3.0);
  std::vector<std::optional<double>> series;
  series.reserve(rows.size());
  for (const auto& r : rows) series.push_back(r.value);
  const auto smoothed = moving_average_values(series, window);
  std::vector<DrillingObservationDataRow> out = rows;
  // As with inclination, the optional is copied whole, so a missing observation can receive the
  // mean of the values around it.
  for (std::size_t i = 0; i < out.size(); ++i) out[i].value = smoothed[i];
  return out;
}

ComputeFunctionMetadata DrillingNormalizeEventKindFunction::metadata() const {
  return detail::function_metadata("drilling:normalize_event_kind", "Normalize Event Kind", "Drilling",
                                   "Normalize drilling event labels into uppercase underscore form.",
                                   "drilling_normalize_event", T::Computed, {"drilling", "cleanup"});
}

std::vector<ComputeParameterDefinition> DrillingNormalizeEventKindFunction::parameters() const { return {}; }

std::vector<DrillingObservationDataRow> DrillingNormalizeEventKindFunction::execute(
    const std::vector<DrillingObservationDataRow>& rows, const ComputeParameters&) const {
  std::vector<DrillingObservationDataRow> out = rows;
  // The label is rewritten on every row without a presence check, and a blank one becomes empty.
  for (auto& r : out) r.event_kind = normalize_event_kind(r.event_kind);
  return out;
}

}  // namespace quarvel_compute::registry
