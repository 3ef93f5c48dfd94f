#pragma once
// Pieces every built-in log function shares: its metadata record, its bound
// input lookups, the naming of its output curve and the reading of a window
// parameter. Internal to the registry's function files.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_compute/registry/interfaces.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/tuning/thresholds.hpp"

namespace quarvel_compute::registry::detail {

// A metadata record whose provider is the part of `id` before the colon.
ComputeFunctionMetadata function_metadata(std::string_view id, std::string_view name, std::string_view category,
                                          std::string_view description, std::string_view default_output_mnemonic,
                                          CurveSemanticType output_curve_type,
                                          std::initializer_list<std::string_view> tags);

// The curve bound to `name`, or nothing.
const LogCurveData* find_input(const BoundLogInputs& inputs, const std::string& name);
// The curve bound to `name`; fails with `message` (Validation) when absent.
const LogCurveData& required_input(const BoundLogInputs& inputs, const std::string& name, std::string_view message);

// An output curve named by the output mnemonic, else the default mnemonic,
// in both `curve_name` and `original_mnemonic`; no values yet and empty
// semantic parameters.
ComputedCurve output_curve(const std::optional<std::string>& output_mnemonic, std::string_view default_mnemonic,
                           std::optional<std::string> unit, std::string description, CurveSemanticType type);

// A log sample is missing when it is NaN.
inline bool is_missing(double v) { return std::isnan(v); }

// The output of a curve of n samples, every entry missing: on huge pages
// where it is large, since each small page's first touch costs more than
// filling it.
inline std::vector<std::optional<double>> missing_samples(std::size_t n) {
  std::vector<std::optional<double>> out;
  quarvel_platform::memory::reserve_large(out, n, quarvel_platform::memory::Prefault::Yes);
  out.resize(n);
  return out;
}

// body(begin, end) over [0, n): in pieces on the default pool when n is
// large. Each position is computed alone, so the pieces give what one pass
// gives.
template <typename Body>
void for_sample_ranges(std::size_t n, Body body) {
  if (n < 2 * quarvel_platform::tuning::kLogSamplesPerTask) {
    body(std::size_t{0}, n);
    return;
  }
  quarvel_platform::parallel::parallel_for(
      quarvel_platform::parallel::Range(0, n, quarvel_platform::tuning::kLogSamplesPerTask),
      [&](const quarvel_platform::parallel::Range& r) { body(r.begin(), r.end()); });
}

// One output entry per position of the shortest input, walking the inputs in
// step: missing when any input sample there is missing, else `f` of the
// samples (a number, or an optional for a sample that cannot be computed).
// `f` is called from several threads at once on a large log.
template <typename F, typename... Values>
std::vector<std::optional<double>> map_samples(F f, const Values&... values) {
  const std::size_t n = std::min({values.size()...});
  std::vector<std::optional<double>> out = missing_samples(n);
  for_sample_ranges(n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if ((is_missing(values[i]) || ...)) continue;
      out[i] = f(values[i]...);
    }
  });
  return out;
}

// A window parameter as a count: rounded half away from zero; NaN or a
// negative result gives 0, and a huge one saturates (never an out-of-range
// cast).
inline std::size_t window_count(double window) {
  const double r = std::round(window);
  if (!(r > 0.0)) return 0;
  constexpr double kLimit = 0x1p62;
  if (r >= kLimit) return static_cast<std::size_t>(1) << 62;
  return static_cast<std::size_t>(r);
}

}  // namespace quarvel_compute::registry::detail
