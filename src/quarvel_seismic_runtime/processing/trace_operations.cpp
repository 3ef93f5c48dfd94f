#include "quarvel_seismic_runtime/processing/trace_operations.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_seismic_runtime/processing/failure.hpp"
#include "quarvel_seismic_runtime/processing/lane_kernels.hpp"
#include "quarvel_seismic_runtime/processing/validation.hpp"

namespace quarvel_seismic_runtime::compute {

namespace {

namespace tl = quarvel_seismic::contracts::processing;

// min(1 / max(rms, 1e-8), 1e6); a NaN rms takes the floor, as max(NaN, x)
// gives x.
inline float rms_gain(float rms) {
  const float floored = rms > 1e-8f ? rms : 1e-8f;
  const float g = 1.0f / floored;
  return g < 1e6f ? g : 1e6f;
}

template <std::size_t L>
void agc_apply_gains(const double* p, float* const* x, std::size_t n, std::size_t h) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a = i >= h ? i - h : 0;
    const std::size_t b = h >= n - i ? n : i + h + 1;
    const double count = static_cast<double>(b - a);
    const double* pa = p + a * L;
    const double* pb = p + b * L;
    for (std::size_t l = 0; l < L; ++l) {
      const float rms = static_cast<float>(std::sqrt((pb[l] - pa[l]) / count));
      x[l][i] = x[l][i] * rms_gain(rms);
    }
  }
}

std::array<float*, kTraceLanes> lane_pointers(std::span<float* const> traces, std::size_t first, std::size_t lanes) {
  std::array<float*, kTraceLanes> p{};
  for (std::size_t l = 0; l < lanes; ++l) p[l] = traces[first + l];
  return p;
}

SpectralWorkspace& require_spectral(TraceComputeState& state) {
  SpectralWorkspace* ws = state.spectral();
  if (!ws) fail("spectral operation reached a trace state without a spectral workspace");
  return *ws;
}

}  // namespace

TraceComputeState::TraceComputeState(std::size_t trace_len, bool with_spectral_workspace)
    : n_(trace_len), agc_energy_prefix_((trace_len + 1) * kTraceLanes, 0.0) {
  if (with_spectral_workspace) spectral_.emplace(trace_len);
}

std::size_t agc_window_samples(float window_ms, float sample_interval_ms) {
  const float rounded = std::round(window_ms / sample_interval_ms);
  std::size_t w;
  if (!(rounded > 0.0f))
    w = 0;
  else if (rounded >= 18446744073709551616.0f)
    w = std::numeric_limits<std::size_t>::max();
  else
    w = static_cast<std::size_t>(rounded);
  return std::max<std::size_t>(w, 1);
}

void TraceComputeState::apply_agc_rms(std::span<float> trace, float dt, float window_ms) {
  float* p = trace.data();
  apply_agc_rms_to_traces(std::span<float* const>(&p, 1), trace.size(), dt, window_ms);
}

void TraceComputeState::apply_agc_rms_to_traces(std::span<float* const> traces, std::size_t len, float dt,
                                                float window_ms) {
  validate_agc_window(window_ms);
  if (!(std::isfinite(dt) && dt > 0.0f))
    fail(fmt::format("sample interval must be finite and > 0 ms, found {}",
                     quarvel_platform::json::plain_decimal_f32(dt)));
  if (len != n_) fail(fmt::format("AGC workspace length mismatch: expected trace length {}, found {}", n_, len));
  const std::size_t h = agc_window_samples(window_ms, dt) / 2;
  double* prefix = agc_energy_prefix_.data();
  for (std::size_t first = 0; first < traces.size(); first += kTraceLanes) {
    const std::size_t lanes = std::min(kTraceLanes, traces.size() - first);
    auto x = lane_pointers(traces, first, lanes);
    std::array<const float*, kTraceLanes> in{};
    std::copy_n(x.begin(), lanes, in.begin());
    square_prefix_sums_f64(std::span<const float* const>(in.data(), lanes), n_, prefix);
    switch (lanes) {
      case 4: agc_apply_gains<4>(prefix, x.data(), n_, h); break;
      case 3: agc_apply_gains<3>(prefix, x.data(), n_, h); break;
      case 2: agc_apply_gains<2>(prefix, x.data(), n_, h); break;
      default: agc_apply_gains<1>(prefix, x.data(), n_, h); break;
    }
  }
}

void trace_rms_normalize(std::span<float> trace) {
  float* p = trace.data();
  trace_rms_normalize_traces(std::span<float* const>(&p, 1), trace.size());
}

void trace_rms_normalize_traces(std::span<float* const> traces, std::size_t len) {
  const double count = static_cast<double>(std::max<std::size_t>(len, 1));
  for (std::size_t first = 0; first < traces.size(); first += kTraceLanes) {
    const std::size_t lanes = std::min(kTraceLanes, traces.size() - first);
    std::array<const float*, kTraceLanes> in{};
    for (std::size_t l = 0; l < lanes; ++l) in[l] = traces[first + l];
    std::array<double, kTraceLanes> energy{};
    sequential_square_sums_f64(std::span<const float* const>(in.data(), lanes), len, energy.data());
    for (std::size_t l = 0; l < lanes; ++l) {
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
  if (!secondary) {
    if (op == Op::Multiply || op == Op::Divide) std::fill(trace.begin(), trace.end(), 0.0f);
    return;
  }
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
  if (traces.empty()) return;
  std::array<float*, kTraceLanes> ptr_store{};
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
          static_assert(std::is_same_v<T, tl::VolumeArithmetic>);
          if (!secondary_inputs) fail("volume arithmetic requires secondary trace matrices");
          const std::string_view path = trimmed_secondary_store_path(op.secondary_store_path);
          auto it = secondary_inputs->find(path);
          if (it == secondary_inputs->end()) fail(fmt::format("volume arithmetic secondary input '{}' was not loaded", path));
          for (const TraceRef& t : traces)
            apply_volume_arithmetic(std::span<float>(t.samples, len), it->second.trace_slice(t.index, samples_per_trace),
                                    op.operator_);
        }
      },
      operation);
}

}  // namespace quarvel_seismic_runtime::compute
