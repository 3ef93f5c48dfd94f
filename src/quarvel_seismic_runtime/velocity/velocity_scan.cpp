/*
 * Turns one stored gather into a semblance panel and, on request, a picked velocity function. The
 * scan reads the gather, optionally runs a pipeline over it in place, builds the axis of trial
 * velocities, fills the panel and picks from it. Panel and picker share one layout, velocity index
 * times sample count plus sample index, so a change to it must be made in both. The kernel and the
 * picker check the lengths they are given themselves, since both can be called without the scan.
 */
#include "quarvel_seismic_runtime/velocity/velocity_scan.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/gathers/gather_processing.hpp"
#include "quarvel_seismic_runtime/gathers/moveout_row.hpp"
#include "quarvel_seismic_runtime/prestack_store/handle.hpp"
#include "quarvel_seismic_runtime/processing/validation.hpp"

namespace quarvel_seismic_runtime::prestack_analysis {

namespace models = quarvel_seismic::contracts::models;
namespace algo = quarvel_platform::algo;
namespace tl = quarvel_seismic::contracts::processing;
namespace gp = gather_processing;
using quarvel_platform::json::plain_decimal_f32;

// Neither square depends on the trial velocity, so they are computed once per gather and reused
// for each velocity. The resizes fit the lengths to the arguments, also when the workspace held
// other sizes before.
void SemblanceWorkspace::prepare(std::span<const float> sample_axis, std::span<const double> offsets) {
  zero_offset_time_squared_s2.resize(sample_axis.size());
  offset_squared_m2.resize(offsets.size());
  for (std::size_t s = 0; s < sample_axis.size(); ++s)
    zero_offset_time_squared_s2[s] = gp::zero_offset_time_squared_s2_of(sample_axis[s]);
  for (std::size_t k = 0; k < offsets.size(); ++k) offset_squared_m2[k] = gp::offset_squared_m2_of(offsets[k]);
}

// From 1500 to 2000 in steps of 300 the end is 2150, so 1500, 1800 and 2100 pass the loop test and
// the last is stored as 2000.
std::vector<float> velocity_scan_axis(float min_v, float max_v, float step) {
  // Bounds are checked before the step and the range, and the tests fix that order. A NaN bound
  // must be refused here, because the comparison min_v > max_v would let it through.
  gp::validate_velocity_function_source(models::ConstantVelocity{min_v});
  gp::validate_velocity_function_source(models::ConstantVelocity{max_v});
  if (!std::isfinite(step) || !(step > 0.0f))
    fail(fmt::format("velocity scan step must be finite and > 0, found {}", plain_decimal_f32(step)));
  if (min_v > max_v)
    fail(fmt::format("velocity scan range must satisfy min <= max, found [{}, {}]", plain_decimal_f32(min_v),
                     plain_decimal_f32(max_v)));
  std::vector<float> velocities;
  const float end = max_v + step * 0.5f;
  // A step too small to move v still ends, at the cap.
  for (float v = min_v; v <= end; v += step) {
    velocities.push_back(std::min(v, max_v));
    // The check follows the push, so 4096 velocities are accepted and the 4097th throws.
    if (velocities.size() > kMaxTrialVelocities)
      fail(fmt::format("velocity scan produced more than {} trial velocities", kMaxTrialVelocities));
  }
  if (velocities.empty()) fail("velocity scan requires at least one trial velocity");
  return velocities;
}

// Semblance is the squared sum of the aligned amplitudes over the trace count times the sum of
// their squares: 1 when the traces agree, near 0 when they cancel. Amplitudes are trace-major.
// Three traces reading 1, 1 and 0 give 2 * 2 / (3 * 2), about 0.67.
std::vector<float> compute_semblance_panel(std::span<const float> amplitudes, std::uint64_t traces,
                                           std::uint64_t samples, std::span<const double> offsets,
                                           std::span<const float> sample_axis, float dt,
                                           std::span<const float> velocities) {
  // An empty result means the product does not fit 64 bits. The message multiplies again in 128
  // bits, so it shows the true product instead of a wrapped one.
  const auto expected = algo::checked_mul(traces, samples);
  if (!expected || *expected != amplitudes.size())
    fail(fmt::format("gather amplitude length mismatch: expected {}, found {}",
                     fmt::format("{}", static_cast<unsigned __int128>(traces) * samples), amplitudes.size()));
  if (offsets.size() != traces)
    fail(fmt::format("gather offset axis mismatch: expected {}, found {}", traces, offsets.size()));
  if (sample_axis.size() != samples)
    fail(fmt::format("gather sample axis mismatch: expected {}, found {}", samples, sample_axis.size()));

  SemblanceWorkspace ws;
  ws.prepare(sample_axis, offsets);
  const std::size_t ns = samples;
  std::vector<float> panel(velocities.size() * ns, 0.0f);
  // Sum and energy of every sample of one trial velocity, accumulated trace
  // after trace: the order of a per-sample loop over traces, with the
  // samples innermost.
  std::vector<float> sum(ns), energy(ns), row(ns);
  const float count = static_cast<float>(traces);
  for (std::size_t i = 0; i < velocities.size(); ++i) {
    const float v = velocities[i];
    const float s2 = 1.0f / (v * v);
    std::fill(sum.begin(), sum.end(), 0.0f);
    std::fill(energy.begin(), energy.end(), 0.0f);
    for (std::size_t k = 0; k < traces; ++k) {
      const std::span<const float> trace = amplitudes.subspan(k * ns, ns);
      const float x2 = ws.offset_squared_m2[k];
      // The buffer is not cleared between traces, so the sums rely on this call writing all ns
      // values.
      gp::interpolate_along_moveout(trace, ws.zero_offset_time_squared_s2, nullptr, s2, x2, dt, row.data());
      for (std::size_t s = 0; s < ns; ++s) {
        const float value = row[s];
        sum[s] += value;
        energy[s] += value * value;
      }
    }
    // From here `row` is the panel's row for this velocity and hides the interpolation buffer of
    // the same name. Samples skipped below keep the panel's initial 0.
    float* row = panel.data() + i * ns;
    for (std::size_t s = 0; s < ns; ++s) {
      const float e = energy[s];
      if (e <= kSemblanceEnergyFloor) continue;
      // By the Cauchy-Schwarz inequality the exact ratio cannot exceed 1; rounding in the 32-bit
      // sums can push it slightly over, which the clamp removes.
      const float semblance = (sum[s] * sum[s]) / (count * e + kSemblanceEnergyFloor);
      row[s] = std::clamp(semblance, 0.0f, 1.0f);
    }
  }
  return panel;
}

void validate_autopick_parameters(const VelocityAutopickParameters& p) {
  if (p.sample_stride == 0) fail("velocity autopick sample_stride must be >= 1");
  if (!std::isfinite(p.min_semblance) || p.min_semblance < 0.0f || p.min_semblance > 1.0f)
    fail(fmt::format("velocity autopick min_semblance must be finite and in [0, 1], found {}",
                     plain_decimal_f32(p.min_semblance)));
  if (p.smoothing_samples < 1 || p.smoothing_samples > kMaxSmoothingSamples)
    fail(fmt::format("velocity autopick smoothing_samples must be in [1, {}], found {}", kMaxSmoothingSamples,
                     p.smoothing_samples));
  // With both bounds set, a non-finite one is reported here together with its partner, so the two
  // checks after this matter only when one bound is set alone.
  if (p.min_time_ms && p.max_time_ms &&
      (!std::isfinite(*p.min_time_ms) || !std::isfinite(*p.max_time_ms) || *p.min_time_ms > *p.max_time_ms))
    fail(fmt::format("velocity autopick time range must be finite and satisfy min <= max, found [{}, {}]",
                     plain_decimal_f32(*p.min_time_ms), plain_decimal_f32(*p.max_time_ms)));
  if (p.min_time_ms && !std::isfinite(*p.min_time_ms))
    fail(fmt::format("velocity autopick min_time_ms must be finite, found {}", plain_decimal_f32(*p.min_time_ms)));
  if (p.max_time_ms && !std::isfinite(*p.max_time_ms))
    fail(fmt::format("velocity autopick max_time_ms must be finite, found {}", plain_decimal_f32(*p.max_time_ms)));
}

// Averages from a copy, so smoothed values do not feed into later ones. The half width is window /
// 2, so an even window acts like the next odd one: 2 and 3 both turn 1500, 1800, 2400 into 1650,
// 1900, 2100.
void smooth_velocity_samples(std::vector<float>& values, std::uint64_t window) {
  const std::size_t n = values.size();
  if (n < 2 || window < 2) return;
  const std::uint64_t h = window / 2;
  const std::vector<float> copy = values;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lo = i > h ? i - h : 0;
    const std::size_t hi = std::min<std::uint64_t>(i + h, n - 1);
    float total = 0.0f;
    for (std::size_t j = lo; j <= hi; ++j) total += copy[j];
    values[i] = total / static_cast<float>(hi - lo + 1);
  }
}

// The three lists grow together, so equal indices belong to one pick, and all stay empty when no
// sample qualifies.
VelocityFunctionEstimate pick_velocity_function(std::span<const float> panel, std::span<const float> velocities,
                                                std::span<const float> axis, const VelocityAutopickParameters& p) {
  validate_autopick_parameters(p);
  if (axis.empty()) fail("velocity autopick requires a non-empty sample axis");
  const std::size_t ns = axis.size();
  const auto expected =
      algo::checked_mul(static_cast<std::uint64_t>(velocities.size()), static_cast<std::uint64_t>(ns));
  if (!expected || *expected != panel.size())
    fail(fmt::format("semblance panel length mismatch: expected {}, found {}",
                     fmt::format("{}", static_cast<unsigned __int128>(velocities.size()) * ns), panel.size()));
  // No velocities and an empty panel agree in length, 0 = 0, so this case needs its own check.
  if (velocities.empty()) fail("velocity autopick requires at least one trial velocity");

  VelocityFunctionEstimate estimate;
  for (std::size_t s = 0; s < ns;) {
    const float t = axis[s];
    const bool outside = (p.min_time_ms && t < *p.min_time_ms) || (p.max_time_ms && t > *p.max_time_ms);
    if (!outside) {
      // The lowest finite float. A NaN never compares greater, so a column of NaN leaves this
      // value, which is below any valid min_semblance and gives no pick.
      float best = -3.4028235e38f;
      std::size_t best_index = 0;
      for (std::size_t i = 0; i < velocities.size(); ++i) {
        const float value = panel[i * ns + s];
        // Strictly greater, so a tie goes to the earliest velocity in the axis.
        if (value > best) {
          best = value;
          best_index = i;
        }
      }
      if (!(best < p.min_semblance)) {
        estimate.times_ms.push_back(t);
        estimate.velocities_m_per_s.push_back(velocities[best_index]);
        estimate.semblance.push_back(best);
      }
    }
    // Tests the remaining distance because s + stride could wrap for a huge stride. With 10
    // samples and stride 4 the loop visits 0, 4 and 8, then stops as 4 >= 2.
    if (p.sample_stride >= ns - s) break;
    s += p.sample_stride;
  }
  // The window counts picks, not samples or milliseconds. Each semblance stays the one found at
  // the velocity before smoothing.
  smooth_velocity_samples(estimate.velocities_m_per_s, p.smoothing_samples);
  return estimate;
}

std::string trace_local_pipeline_label(const TraceLocalProcessingPipeline& pipeline) {
  if (pipeline.name) {
    const std::string_view trimmed = quarvel_platform::text::trim(*pipeline.name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  std::string label;
  for (const auto& op : pipeline.operations()) {
    if (!label.empty()) label += "__";
    label += tl::operator_id(op);
  }
  return label.empty() ? std::string("trace-local") : label;
}

VelocityScanResponse velocity_scan(VelocityScanRequest request) {
  const prestack_store::PrestackStoreHandle handle =
      prestack_store::open_prestack_store(std::filesystem::path(request.store_path));
  prestack_store::GatherPlane gather = handle.read_gather_plane(request.gather);
  // The pipeline is validated against the store's layout before it touches the gather, and it runs
  // first so that the panel describes the processed amplitudes.
  if (request.trace_local_pipeline) {
    processing::validate_processing_pipeline_for_layout(*request.trace_local_pipeline, handle.manifest.layout);
    gp::apply_trace_local_pipeline_to_gather(gather, *request.trace_local_pipeline);
  }
  std::vector<float> velocities =
      velocity_scan_axis(request.min_velocity_m_per_s, request.max_velocity_m_per_s, request.velocity_step_m_per_s);
  const float dt = gp::sample_interval_ms_from_axis(gather.sample_axis);
  std::vector<float> panel = compute_semblance_panel(gather.amplitudes, gather.traces, gather.samples,
                                                     gather.horizontal_axis, gather.sample_axis, dt, velocities);
  VelocityScanResponse response;
  // Picking reads the panel, the velocities and the sample axis, so it must come before the moves
  // below.
  if (request.autopick)
    response.autopicked_velocity_function =
        pick_velocity_function(panel, velocities, gather.sample_axis, *request.autopick);
  response.schema_version = request.schema_version;
  response.gather = std::move(request.gather);
  response.panel.velocities_m_per_s = std::move(velocities);
  response.panel.sample_axis_ms = std::move(gather.sample_axis);
  response.panel.semblance_f32le.values = std::move(panel);
  if (request.trace_local_pipeline)
    response.processing_label = trace_local_pipeline_label(*request.trace_local_pipeline);
  return response;
}

}  // namespace quarvel_seismic_runtime::prestack_analysis
