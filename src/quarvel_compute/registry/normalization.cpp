#include "quarvel_compute/registry/normalization.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "quarvel_compute/registry/binding.hpp"
#include "quarvel_compute/registry/log_support.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/tuning/thresholds.hpp"

namespace quarvel_compute::registry {

using detail::is_missing;
using quarvel_core::LasError;
using T = CurveSemanticType;

namespace {

constexpr double kFlatEpsilon = std::numeric_limits<double>::epsilon();

using Pair = double __attribute__((vector_size(16)));

inline Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Hands `emit(i, sum)` the sum of every run of `span` consecutive entries of
// `padded` starting at i, each added in position order from +0. Missing
// samples and the padding beyond both ends are +0 in `padded`, which leaves
// every sum the in-order sum of its present values: a sum that starts at +0
// never becomes -0, and x + 0 is x. Sixteen outputs are summed side by side
// in eight register pairs (independent chains, each still in its own order).
template <typename Emit>
void window_sums(const double* padded, std::size_t n, std::size_t span, Emit emit) {
  constexpr std::size_t kLanes = 16;
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Pair a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {}, a6 = {}, a7 = {};
    const double* p = padded + i;
    for (std::size_t k = 0; k < span; ++k, ++p) {
      a0 += load_pair(p);
      a1 += load_pair(p + 2);
      a2 += load_pair(p + 4);
      a3 += load_pair(p + 6);
      a4 += load_pair(p + 8);
      a5 += load_pair(p + 10);
      a6 += load_pair(p + 12);
      a7 += load_pair(p + 14);
    }
    const Pair all[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
    double sums[kLanes];
    std::memcpy(sums, all, sizeof sums);
    for (std::size_t j = 0; j < kLanes; ++j) emit(i + j, sums[j]);
  }
  for (; i < n; ++i) {
    double acc = 0.0;
    for (std::size_t k = 0; k < span; ++k) acc += padded[i + k];
    emit(i, acc);
  }
}

// The sums and counts of the windows of outputs [begin, end): `padded[k]`
// is the value at position begin - h + k (+0 where missing or beyond either
// end) and `present_before[k]` the number of present positions among the k
// before it.
template <typename Count>
void window_means(std::size_t begin, std::size_t end, std::size_t h, const double* padded,
                  const Count* present_before, std::vector<std::optional<double>>& out) {
  window_sums(padded, end - begin, 2 * h + 1, [&](std::size_t j, double sum) {
    const std::size_t count = present_before[j + 2 * h + 1] - present_before[j];
    if (count > 0) out[begin + j] = sum / static_cast<double>(count);
  });
}

// The centred moving average of n entries, `present(i)` telling whether
// entry i counts and `value(i)` giving it. A large log is averaged in pieces
// on the default pool, each piece padding its own stretch of the input into
// a buffer its thread keeps: each output is its own in-order sum, so the
// pieces give what one pass gives, and no copy of the whole log is made
// unless the window is wider than a piece.
template <typename Present, typename Value>
std::vector<std::optional<double>> centred_means(std::size_t n, std::size_t window, Present present, Value value) {
  namespace memory = quarvel_platform::memory;
  std::size_t w = window == 0 ? 1 : window;
  if (w % 2 == 0) ++w;
  // Beyond n a wider window covers nothing more.
  const std::size_t h = std::min(w / 2, n);
  // Entry k of the padding of the outputs from `begin`: position begin - h + k.
  const auto fill = [&](std::size_t begin, std::size_t count, double* padded, auto* present_before) {
    present_before[0] = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = begin + k;  // position + h
      const bool p = at >= h && at - h < n && present(at - h);
      padded[k] = p ? value(at - h) : 0.0;
      present_before[k + 1] = present_before[k] + (p ? 1 : 0);
    }
  };
  std::vector<std::optional<double>> out = detail::missing_samples(n);
  if (h > quarvel_platform::tuning::kLogSamplesPerTask) {
    // A window wider than a piece: the whole log padded once, on huge pages.
    std::vector<double> padded;
    memory::reserve_large(padded, n + 2 * h, memory::Prefault::Yes);
    padded.resize(n + 2 * h);
    std::vector<std::size_t> present_before;
    memory::reserve_large(present_before, n + 2 * h + 1, memory::Prefault::Yes);
    present_before.resize(n + 2 * h + 1);
    fill(0, n + 2 * h, padded.data(), present_before.data());
    detail::for_sample_ranges(n, [&](std::size_t begin, std::size_t end) {
      window_means(begin, end, h, padded.data() + begin, present_before.data() + begin, out);
    });
    return out;
  }
  detail::for_sample_ranges(n, [&](std::size_t begin, std::size_t end) {
    thread_local std::vector<double> padded;
    thread_local std::vector<std::uint32_t> present_before;
    const std::size_t count = end - begin + 2 * h;
    if (padded.size() < count) padded.resize(count);
    if (present_before.size() < count + 1) present_before.resize(count + 1);
    fill(begin, count, padded.data(), present_before.data());
    window_means(begin, end, h, padded.data(), present_before.data(), out);
  });
  return out;
}

std::vector<ComputeInputSpec> one_curve_input() { return {SingleCurveInputSpec{"curve", {}}}; }

}  // namespace

std::vector<std::optional<double>> moving_average_values(const std::vector<std::optional<double>>& values,
                                                         std::size_t window) {
  return centred_means(
      values.size(), window, [&](std::size_t i) { return values[i].has_value(); },
      [&](std::size_t i) { return *values[i]; });
}

// ---------------------------------------------------------------- moving average

ComputeFunctionMetadata MovingAverageFunction::metadata() const {
  return detail::function_metadata("core:moving_average", "Moving Average", "Transforms",
                                   "Smooth a numeric log curve with a centered moving average window.", "MA",
                                   T::Computed, {"transform", "smoothing"});
}

std::vector<ComputeInputSpec> MovingAverageFunction::input_specs() const { return one_curve_input(); }

std::vector<ComputeParameterDefinition> MovingAverageFunction::parameters() const {
  return {
      number_param("window", "Window", "Centered moving average window size in samples.", 5.0, 1.0, 501.0, "samples")};
}

ComputedCurve MovingAverageFunction::execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                                             const std::optional<std::string>& output_mnemonic) const {
  const LogCurveData& curve = detail::required_input(inputs, "curve", "moving average requires a bound input curve");
  const std::size_t window = detail::window_count(numeric_param_value(parameters, "window", 5.0));
  ComputedCurve out = detail::output_curve(output_mnemonic, "MA", curve.unit,
                                           fmt::format("Moving average of {}", curve.curve_name), T::Computed);
  const std::vector<double>& v = curve.values;
  out.values = centred_means(
      v.size(), window, [&](std::size_t i) { return !is_missing(v[i]); }, [&](std::size_t i) { return v[i]; });
  return out;
}

// ---------------------------------------------------------------- z-score

ComputeFunctionMetadata ZScoreNormalizeFunction::metadata() const {
  return detail::function_metadata("core:zscore_normalize", "Z-score Normalize", "Transforms",
                                   "Convert a numeric log curve to z-scores.", "ZSCORE", T::Computed,
                                   {"transform", "normalize"});
}

std::vector<ComputeInputSpec> ZScoreNormalizeFunction::input_specs() const { return one_curve_input(); }

std::vector<ComputeParameterDefinition> ZScoreNormalizeFunction::parameters() const { return {}; }

ComputedCurve ZScoreNormalizeFunction::execute(const BoundLogInputs& inputs, const ComputeParameters&,
                                               const std::optional<std::string>& output_mnemonic) const {
  const LogCurveData& curve = detail::required_input(inputs, "curve", "z-score normalize requires a bound input curve");
  const std::vector<double>& v = curve.values;
  // In-order sums over the present values; adding +0 for a missing one
  // changes nothing (the sums start at +0).
  double sum = 0.0;
  std::size_t count = 0;
  for (double x : v) {
    const bool present = !is_missing(x);
    sum += present ? x : 0.0;
    count += present ? 1 : 0;
  }
  if (count == 0)
    throw LasError::validation(fmt::format("curve '{}' has no numeric samples to normalize", curve.curve_name));
  const double n = static_cast<double>(count);
  const double mean = sum / n;
  double squares = 0.0;
  for (double x : v) {
    const double d = x - mean;
    squares += is_missing(x) ? 0.0 : d * d;
  }
  const double deviation = std::sqrt(squares / n);
  const bool flat = std::fabs(deviation) < kFlatEpsilon;
  ComputedCurve out = detail::output_curve(output_mnemonic, "ZSCORE", std::nullopt,
                                           fmt::format("Z-score normalized {}", curve.curve_name), T::Computed);
  out.values = detail::missing_samples(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    if (!is_missing(v[i])) out.values[i] = flat ? 0.0 : (v[i] - mean) / deviation;
  return out;
}

// ---------------------------------------------------------------- min-max scaling

ComputeFunctionMetadata MinMaxScaleFunction::metadata() const {
  return detail::function_metadata("core:minmax_scale", "Min-Max Scale", "Transforms",
                                   "Scale a numeric log curve into a target numeric range.", "SCALED", T::Computed,
                                   {"transform", "scale"});
}

std::vector<ComputeInputSpec> MinMaxScaleFunction::input_specs() const { return one_curve_input(); }

std::vector<ComputeParameterDefinition> MinMaxScaleFunction::parameters() const {
  return {
      number_param("target_min", "Target Min", "Minimum output value.", 0.0, std::nullopt, std::nullopt, std::nullopt),
      number_param("target_max", "Target Max", "Maximum output value.", 1.0, std::nullopt, std::nullopt, std::nullopt)};
}

ComputedCurve MinMaxScaleFunction::execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                                           const std::optional<std::string>& output_mnemonic) const {
  const LogCurveData& curve = detail::required_input(inputs, "curve", "min-max scale requires a bound input curve");
  const double target_min = numeric_param_value(parameters, "target_min", 0.0);
  const double target_max = numeric_param_value(parameters, "target_max", 1.0);
  const std::vector<double>& v = curve.values;
  // In order: of two equal extremes (-0 and +0) the first one stays.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool any = false;
  for (double x : v) {
    if (is_missing(x)) continue;
    any = true;
    if (x < lo) lo = x;
    if (x > hi) hi = x;
  }
  if (!any) throw LasError::validation(fmt::format("curve '{}' has no numeric samples to scale", curve.curve_name));
  const double range = hi - lo;
  const bool flat = std::fabs(range) < kFlatEpsilon;
  const double span = target_max - target_min;
  ComputedCurve out = detail::output_curve(output_mnemonic, "SCALED", std::nullopt,
                                           fmt::format("Min-max scaled {}", curve.curve_name), T::Computed);
  out.values = detail::missing_samples(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    if (!is_missing(v[i])) out.values[i] = flat ? target_min : target_min + ((v[i] - lo) / range) * span;
  return out;
}

// ---------------------------------------------------------------- gap flags

ComputeFunctionMetadata GapFlagFunction::metadata() const {
  return detail::function_metadata("core:gap_flag", "Gap Flags", "Quality Control",
                                   "Flag missing samples in a numeric log curve.", "GAP_FLAG", T::Computed,
                                   {"qc", "gaps"});
}

std::vector<ComputeInputSpec> GapFlagFunction::input_specs() const { return one_curve_input(); }

std::vector<ComputeParameterDefinition> GapFlagFunction::parameters() const { return {}; }

ComputedCurve GapFlagFunction::execute(const BoundLogInputs& inputs, const ComputeParameters&,
                                       const std::optional<std::string>& output_mnemonic) const {
  const LogCurveData& curve = detail::required_input(inputs, "curve", "gap flag requires a bound input curve");
  ComputedCurve out = detail::output_curve(output_mnemonic, "GAP_FLAG", std::nullopt,
                                           fmt::format("Gap flags for {}", curve.curve_name), T::Computed);
  out.values.reserve(curve.values.size());
  for (double x : curve.values) out.values.emplace_back(is_missing(x) ? 1.0 : 0.0);
  return out;
}

}  // namespace quarvel_compute::registry
