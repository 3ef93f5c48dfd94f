/*
 * Applies one processing operation, in place, to a block of equally long float traces. A single
 * trace enters as a block of one; the dispatcher visits the operation variant and hands the traces
 * on in groups of up to kTraceLanes, or one by one where the work is done per trace. AGC first
 * fills the state's running sums of squares for a group, then scales every sample by the gain of
 * its window, read off as a difference of two sums. Spectral operations need a state built with a
 * spectral workspace, and volume arithmetic needs its secondary matrices loaded beforehand. The
 * state's buffers are overwritten by each call, so concurrent tasks cannot share one.
 */
#include "quarvel_seismic_runtime/processing/trace_operations.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <fmt/format.h>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/lane_kernels.hpp"
#include "quarvel_seismic_runtime/processing/validation.hpp"

namespace quarvel_seismic_runtime::processing {

namespace {

namespace tl = quarvel_seismic::contracts::processing;

// min(1 / max(rms, 1e-8), 1e6); a NaN rms takes the floor, as max(NaN, x)
// gives x.
inline float rms_gain(float rms) {
  // Written as "greater, else floor" so that a NaN, which fails every comparison, ends on the
  // floor. The floor keeps the division away from zero; it is not the final limit, since 1 / 1e-8
  // is 1e8 and the cap then cuts that to 1e6. In effect any rms below about 1e-6 gets the gain
  // 1e6.
  const float floored = rms > 1e-8f ? rms : 1e-8f;
  const float g = 1.0f / floored;
  return g < 1e6f ? g : 1e6f;
}

// x[i] times the RMS gain of the window [a, b) for i in [first, last), the
// window being cut at both ends of the trace.
void agc_gains_edges(const double* p, float* x, std::size_t n, std::size_t h, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t a = i >= h ? i - h : 0;
    // The test compares h with n - i instead of forming i + h + 1 first, so a half width from a
    // saturated window cannot push b past n. With n = 5, h = 1: i = 4 gives h >= 1, so b = 5; i =
    // 3 gives b = 5 by the sum.
    const std::size_t b = h >= n - i ? n : i + h + 1;
    const float rms = static_cast<float>(std::sqrt((p[b] - p[a]) / static_cast<double>(b - a)));
    x[i] = x[i] * rms_gain(rms);
  }
}

// x[k] times the RMS gain of the sums hi[k * hi_step] - lo[k * lo_step] over
// count0 + k * count_step samples, for k in [0, m); a step is 0 or 1. With
// n >= 2h + 1 the head, the interior and the tail of a trace are each one
// such run, so four samples go at once. Division, square root and narrowing
// are exactly rounded in vector form too, and maxps/minps pick like the
// selects of rms_gain (NaN takes the floor): the same bits as the edge loop.
void agc_gains_run_scalar(const double* lo, std::size_t lo_step, const double* hi, std::size_t hi_step, float* x,
                          std::size_t m, double count0, double count_step) {
  // A step of 0 pins that end of the window to one sum, a step of 1 slides it along with k. The
  // divisor is recomputed from k each time, so a run may be split at any k without changing a
  // result.
  for (std::size_t k = 0; k < m; ++k) {
    const double count = count0 + count_step * static_cast<double>(k);
    x[k] = x[k] * rms_gain(static_cast<float>(std::sqrt((hi[k * hi_step] - lo[k * lo_step]) / count)));
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void agc_gains_run_avx2(const double* lo, std::size_t lo_step, const double* hi,
                                                        std::size_t hi_step, float* x, std::size_t m, double count0,
                                                        double count_step) {
  const __m128 floor = _mm_set1_ps(1e-8f), cap = _mm_set1_ps(1e6f), one = _mm_set1_ps(1.0f);
  // The four divisors of samples k to k + 3. They are whole numbers, so adding 4 * count_step per
  // round stays exact for trace lengths and matches the divisor the scalar form computes from k.
  __m256d count = _mm256_setr_pd(count0, count0 + count_step, count0 + 2 * count_step, count0 + 3 * count_step);
  const __m256d count_inc = _mm256_set1_pd(4 * count_step);
  const __m256d lo_fixed = _mm256_set1_pd(lo[0]), hi_fixed = _mm256_set1_pd(hi[0]);
  std::size_t k = 0;
  for (; k + 4 <= m; k += 4) {
    const __m256d l = lo_step ? _mm256_loadu_pd(lo + k) : lo_fixed;
    const __m256d h = hi_step ? _mm256_loadu_pd(hi + k) : hi_fixed;
    const __m128 rms = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_div_pd(_mm256_sub_pd(h, l), count)));
    // The operand order matters: maxps returns its second operand when either one is NaN, so the
    // floor must come second. With the operands swapped a NaN rms would pass into the gain.
    const __m128 g = _mm_min_ps(_mm_div_ps(one, _mm_max_ps(rms, floor)), cap);
    _mm_storeu_ps(x + k, _mm_mul_ps(_mm_loadu_ps(x + k), g));
    count = _mm256_add_pd(count, count_inc);
  }
  // The last zero to three samples. Pointers with step 0 stay put, and the divisor resumes where
  // the vectors stopped: with m = 6 two samples are left, starting at count0 + 4 * count_step.
  agc_gains_run_scalar(lo + k * lo_step, lo_step, hi + k * hi_step, hi_step, x + k, m - k,
                       count0 + count_step * static_cast<double>(k), count_step);
}
#endif

using AgcGainsRun = void (*)(const double*, std::size_t, const double*, std::size_t, float*, std::size_t, double,
                            double);
// The entries share one signature and must give identical bits, so the processor level decides
// speed and not results. A new form has to keep that promise.
constexpr quarvel_platform::cpu::Forms<AgcGainsRun> kAgcGainsRun{
    {quarvel_platform::cpu::Level::Baseline, agc_gains_run_scalar},
#if defined(__x86_64__)
    {quarvel_platform::cpu::Level::Avx2, agc_gains_run_avx2},
#endif
};

void agc_gains_run(const double* lo, std::size_t lo_step, const double* hi, std::size_t hi_step, float* x,
                   std::size_t m, double count0, double count_step) {
  // The vector form reads lo[0] and hi[0] before it looks at m, so an empty run must not get
  // there. Half width 0 makes the head and tail runs empty.
  if (m == 0) return;
  kAgcGainsRun.get()(lo, lo_step, hi, hi_step, x, m, count0, count_step);
}

void agc_apply_gains(const double* p, float* x, std::size_t n, std::size_t h) {
  // h <= (n - 1) / 2 is the same as n >= 2h + 1, which the three runs below rely on. For n = 0 the
  // subtraction wraps to a huge value, hence the separate test; the edge loop then does nothing.
  if (h > (n - 1) / 2 || n == 0) {
    // The window reaches past both ends somewhere: the general loop.
    agc_gains_edges(p, x, n, h, 0, n);
    return;
  }
  const double hd = static_cast<double>(h);
  // With n = 5 and h = 1 the head is sample 0 over 2 samples (p[2] - p[0]), the interior samples 1
  // to 3 over 3 each (p[3] - p[0] onwards), and the tail sample 4 over 2 (p[5] - p[3]). The three
  // runs touch every sample exactly once, which matters because x is scaled in place.
  agc_gains_run(p, 0, p + h + 1, 1, x, h, hd + 1, 1);                      // [0, h): a = 0
  agc_gains_run(p, 1, p + 2 * h + 1, 1, x + h, n - 2 * h, 2 * hd + 1, 0);  // whole windows
  agc_gains_run(p + n - 2 * h, 1, p + n, 0, x + n - h, h, 2 * hd, -1);     // [n - h, n): b = n
}

// Entries from `lanes` on stay null, so users of the array must stop at `lanes`. The caller keeps
// first + lanes within the span.
std::array<float*, kTraceLanes> lane_pointers(std::span<float* const> traces, std::size_t first, std::size_t lanes) {
  std::array<float*, kTraceLanes> p{};
  for (std::size_t l = 0; l < lanes; ++l) p[l] = traces[first + l];
  return p;
}

// Turns a state built without the workspace into a reported failure instead of a null dereference.
// The reference points into the state and lives no longer than it.
SpectralWorkspace& require_spectral(TraceComputeState& state) {
  SpectralWorkspace* ws = state.spectral();
  if (!ws) fail("spectral operation reached a trace state without a spectral workspace");
  return *ws;
}

}  // namespace

quarvel_platform::cpu::Level agc_gains_form() { return kAgcGainsRun.chosen(); }

// Room for n + 1 sums per lane, because the sums start with a leading 0 and p[b] - p[a] needs b up
// to n. The buffer is sized once here and reused for every group.
TraceComputeState::TraceComputeState(std::size_t trace_len, bool with_spectral_workspace)
    : n_(trace_len), agc_energy_prefix_((trace_len + 1) * kTraceLanes, 0.0) {
  if (with_spectral_workspace) spectral_.emplace(trace_len);
}

std::size_t agc_window_samples(float window_ms, float sample_interval_ms) {
  // For 10 ms at 4 ms the quotient 2.5 rounds to 3; for 1 ms at 4 ms it rounds to 0, which the
  // last line raises to 1.
  const float rounded = std::round(window_ms / sample_interval_ms);
  std::size_t w;
  // The negated comparison catches NaN together with zero and negatives. Both range tests must
  // precede the cast, since converting a float outside the range of size_t is undefined; the
  // constant is 2^64, the first value that no longer fits.
  if (!(rounded > 0.0f)) w = 0;
  else if (rounded >= 18446744073709551616.0f) w = std::numeric_limits<std::size_t>::max();
  else w = static_cast<std::size_t>(rounded);
  return std::max<std::size_t>(w, 1);
}

void TraceComputeState::apply_agc_rms(std::span<float> trace, float dt, float window_ms) {
  float* p = trace.data();
  apply_agc_rms_to_traces(std::span<float* const>(&p, 1), trace.size(), dt, window_ms);
}

void TraceComputeState::apply_agc_rms_to_traces(std::span<float* const> traces, std::size_t len, float dt,
                                                float window_ms) {
  // The window is checked first, so it is the failure reported when the interval is bad too. All
  // checks come before the first write, so a rejected call leaves the traces as they were.
  validate_agc_window(window_ms);
  if (!(std::isfinite(dt) && dt > 0.0f))
    fail(fmt::format("sample interval must be finite and > 0 ms, found {}",
                     quarvel_platform::json::plain_decimal_f32(dt)));
  if (len != n_) fail(fmt::format("AGC workspace length mismatch: expected trace length {}, found {}", n_, len));
  // The window reaches h samples to each side of the centre, so its full width is always odd: 3
  // samples give h = 1, and 2 samples give h = 1 as well.
  const std::size_t h = agc_window_samples(window_ms, dt) / 2;
  double* prefix = agc_energy_prefix_.data();
  for (std::size_t first = 0; first < traces.size(); first += kTraceLanes) {
    const std::size_t lanes = std::min(kTraceLanes, traces.size() - first);
    auto x = lane_pointers(traces, first, lanes);
    std::array<const float*, kTraceLanes> in{};
    std::copy_n(x.begin(), lanes, in.begin());
    // The sums must be complete before the gains are written, because the window of sample i looks
    // back over samples already scaled by then. Lane l's sums are the n_ + 1 doubles from l * (n_
    // + 1) on.
    square_prefix_sums_f64(std::span<const float* const>(in.data(), lanes), n_, prefix);
    for (std::size_t l = 0; l < lanes; ++l) agc_apply_gains(prefix + l * (n_ + 1), x[l], n_, h);
  }
}

void trace_rms_normalize(std::span<float> trace) {
  float* p = trace.data();
  trace_rms_normalize_traces(std::span<float* const>(&p, 1), trace.size());
}

void trace_rms_normalize_traces(std::span<float* const> traces, std::size_t len) {
  // At least 1, so that an empty trace divides 0 by 1 and not by 0.
  const double count = static_cast<double>(std::max<std::size_t>(len, 1));
  for (std::size_t first = 0; first < traces.size(); first += kTraceLanes) {
    const std::size_t lanes = std::min(kTraceLanes, traces.size() - first);
    std::array<const float*, kTraceLanes> in{};
    for (std::size_t l = 0; l < lanes; ++l) in[l] = traces[first + l];
    std::array<double, kTraceLanes> energy{};
    sequential_square_sums_f64(std::span<const float* const>(in.data(), lanes), len, energy.data());
    for (std::size_t l = 0; l < lanes; ++l) {
      // One gain for the whole trace. An all-zero trace gets the capped gain 1e6 and stays zero.
      const float gain = rms_gain(static_cast<float>(std::sqrt(energy[l] / count)));
      float* x = traces[first + l];
      for (std::size_t i = 0; i < len; ++i) x[i] = x[i] * gain;
    }
  }
}

void apply_amplitude_scalar(std::span<float> trace, float factor) {
  for (float& x : trace) x = x * factor;
}

void apply_volume_arithmetic(std::span<float> trace, std::optional<std::span<const float>> secondary,
                             TraceLocalVolumeArithmeticOperator op) {
  using Op = TraceLocalVolumeArithmeticOperator;
  // With zeros as the other operand, adding or subtracting changes nothing, so the trace is left
  // alone. Multiply and divide clear the full trace, whatever it held, NaN included.
  if (!secondary) {
    if (op == Op::Multiply || op == Op::Divide) std::fill(trace.begin(), trace.end(), 0.0f);
    return;
  }
  // Samples beyond the shorter length keep their values for every operator.
  const std::size_t n = std::min(trace.size(), secondary->size());
  float* x = trace.data();
  const float* s = secondary->data();
  switch (op) {
    case Op::Add:
      for (std::size_t i = 0; i < n; ++i) x[i] = x[i] + s[i];
      break;
    case Op::Subtract:
      for (std::size_t i = 0; i < n; ++i) x[i] = x[i] - s[i];
      break;
    case Op::Multiply:
      for (std::size_t i = 0; i < n; ++i) x[i] = x[i] * s[i];
      break;
    case Op::Divide:
      // A divisor of magnitude up to and including 1e-8 gives 0 instead of a huge quotient or an
      // infinity. A NaN divisor fails the comparison and so yields NaN.
      for (std::size_t i = 0; i < n; ++i) x[i] = std::fabs(s[i]) <= 1e-8f ? 0.0f : x[i] / s[i];
      break;
  }
}

void apply_operation_to_trace(std::span<float> trace, std::size_t trace_index, std::size_t samples_per_trace,
                              TraceComputeState& state, const TraceLocalProcessingOperation& operation,
                              const SecondaryInputs* secondary_inputs, float sample_interval_ms) {
  const TraceRef ref{trace.data(), trace_index};
  apply_operation_to_traces(std::span<const TraceRef>(&ref, 1), trace.size(), samples_per_trace, state, operation,
                            secondary_inputs, sample_interval_ms);
}

void apply_operation_to_traces(std::span<const TraceRef> traces, std::size_t len, std::size_t samples_per_trace,
                               TraceComputeState& state, const TraceLocalProcessingOperation& operation,
                               const SecondaryInputs* secondary_inputs, float dt) {
  // Returns before the dispatch, so an empty block raises none of the failures below, not even a
  // missing workspace or secondary input.
  if (traces.empty()) return;
  std::array<float*, kTraceLanes> ptr_store{};
  // The pointer array is refilled for each group, so a body must be done with its span when it
  // returns. The last group may hold fewer than kTraceLanes traces.
  auto for_each_group = [&](auto&& body) {
    for (std::size_t first = 0; first < traces.size(); first += kTraceLanes) {
      const std::size_t lanes = std::min(kTraceLanes, traces.size() - first);
      for (std::size_t l = 0; l < lanes; ++l) ptr_store[l] = traces[first + l].samples;
      body(std::span<float* const>(ptr_store.data(), lanes));
    }
  };
  auto each = [&](auto&& body) {
    for (const TraceRef& t : traces) body(std::span<float>(t.samples, len));
  };

  std::visit(
      [&](const auto& op) {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, tl::AmplitudeScalar>) {
          each([&](std::span<float> x) { apply_amplitude_scalar(x, op.factor); });
        } else if constexpr (std::is_same_v<T, tl::TraceRmsNormalize>) {
          for_each_group([&](std::span<float* const> g) { trace_rms_normalize_traces(g, len); });
        } else if constexpr (std::is_same_v<T, tl::AgcRms>) {
          for_each_group([&](std::span<float* const> g) { state.apply_agc_rms_to_traces(g, len, dt, op.window_ms); });
        } else if constexpr (std::is_same_v<T, tl::PhaseRotation>) {
          auto& ws = require_spectral(state);
          each([&](std::span<float> x) { ws.apply_phase_rotation(x, op.angle_degrees); });
        } else if constexpr (std::is_same_v<T, tl::Envelope>) {
          auto& ws = require_spectral(state);
          each([&](std::span<float> x) { ws.apply_envelope(x); });
        } else if constexpr (std::is_same_v<T, tl::InstantaneousPhase>) {
          auto& ws = require_spectral(state);
          each([&](std::span<float> x) { ws.apply_instantaneous_phase(x); });
        } else if constexpr (std::is_same_v<T, tl::InstantaneousFrequency>) {
          auto& ws = require_spectral(state);
          each([&](std::span<float> x) { ws.apply_instantaneous_frequency(x, dt); });
        } else if constexpr (std::is_same_v<T, tl::Sweetness>) {
          auto& ws = require_spectral(state);
          each([&](std::span<float> x) { ws.apply_sweetness(x, dt); });
        } else if constexpr (std::is_same_v<T, tl::LowpassFilter>) {
          auto& ws = require_spectral(state);
          // The key depends on the operation and the interval alone, so one key serves every group
          // of the block.
          const auto key = SpectralResponseCacheKey::lowpass(dt, op.f3_hz, op.f4_hz);
          for_each_group([&](std::span<float* const> g) { ws.apply_filter_to_traces(g, len, key, "lowpass"); });
        } else if constexpr (std::is_same_v<T, tl::HighpassFilter>) {
          auto& ws = require_spectral(state);
          const auto key = SpectralResponseCacheKey::highpass(dt, op.f1_hz, op.f2_hz);
          for_each_group([&](std::span<float* const> g) { ws.apply_filter_to_traces(g, len, key, "highpass"); });
        } else if constexpr (std::is_same_v<T, tl::BandpassFilter>) {
          auto& ws = require_spectral(state);
          const auto key = SpectralResponseCacheKey::bandpass(dt, op.f1_hz, op.f2_hz, op.f3_hz, op.f4_hz);
          for_each_group([&](std::span<float* const> g) { ws.apply_filter_to_traces(g, len, key, "bandpass"); });
        } else {
          // Stops compilation when the variant gains an alternative without a branch above, which
          // would otherwise be handled as volume arithmetic.
          static_assert(std::is_same_v<T, tl::VolumeArithmetic>);
          if (!secondary_inputs) fail("volume arithmetic requires secondary trace matrices");
          // The lookup uses the trimmed path, so the map must be keyed by trimmed paths: "  other
          // " finds the entry "other".
          const std::string_view path = trimmed_secondary_store_path(op.secondary_store_path);
          auto it = secondary_inputs->find(path);
          if (it == secondary_inputs->end())
            fail(fmt::format("volume arithmetic secondary input '{}' was not loaded", path));
          // Slices are fetched trace by trace. If one fails its bounds check, the traces before it
          // in the block have already been changed.
          for (const TraceRef& t : traces)
            apply_volume_arithmetic(std::span<float>(t.samples, len),
                                    it->second.trace_slice(t.index, samples_per_trace), op.operator_);
        }
      },
      operation);
}

}  // namespace quarvel_seismic_runtime::processing
