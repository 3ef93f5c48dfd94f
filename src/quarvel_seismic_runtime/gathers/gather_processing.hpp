#pragma once
// Processing of one prestack offset gather in memory, in the time domain: an
// optional trace-local prefix (run on the compute pool), then normal-moveout
// correction, stretch mute and offset mute on the calling thread. Offsets are
// metres, sample times milliseconds, and a time t is read at the fractional
// position t / dt counted from the trace's first sample, which stands for
// 0 ms whatever the first axis value is. All arithmetic is 32-bit, in the
// order written here, so the results are reproducible to the bit. Every
// failure is a message-kind SeismicStoreError; nothing reads or writes files.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarvel_seismic/contracts/processing/pipeline_spec.hpp"
#include "quarvel_seismic/contracts/trace_data.hpp"
#include "quarvel_seismic/contracts/velocity.hpp"
#include "quarvel_seismic_runtime/prestack_store/handle.hpp"

namespace quarvel_seismic_runtime::gather_processing {

using prestack_store::GatherPlane;
using quarvel_seismic::SeismicLayout;
using quarvel_seismic::contracts::models::VelocityFunctionSource;
using quarvel_seismic::contracts::processing::GatherProcessingOperation;
using quarvel_seismic::contracts::processing::GatherProcessingPipeline;
using quarvel_seismic::contracts::processing::TraceLocalProcessingPipeline;

inline constexpr float kMinimumVelocityMPerS = 1.0f;
inline constexpr float kMaxStretchRatioLimit = 100.0f;
// Two velocity-model times this close (inclusive) count as one.
inline constexpr float kVelocityTimeToleranceMs = 0.001f;
// Floor of the zero-offset time in the stretch ratio.
inline constexpr float kStretchTimeFloorMs = 0.001f;
// The layout apply_gather_processing_pipeline validates for.
inline constexpr SeismicLayout kGatherPipelineLayout = SeismicLayout::PreStack3DOffset;

// Reused by every operation of one pipeline application, so nothing is
// allocated per trace or sample.
struct GatherKernelWorkspace {
  // The amplitudes as they were before the current NMO correction.
  std::vector<float> source_amplitudes;
  // Per sample: (max(t0, 0) / 1000)^2 in s^2.
  std::vector<float> zero_offset_time_squared_s2;
  // Per sample: 1 / v(t0)^2 in s^2/m^2.
  std::vector<float> slowness_squared;
  // Per trace: x^2 in m^2, x rounded to 32 bits first.
  std::vector<float> offset_squared_m2;

  // Fails only where velocity_at_time_ms fails (the first failing sample).
  void prepare_nmo_terms(std::span<const float> sample_axis, std::span<const double> offsets,
                         const VelocityFunctionSource& velocity_model);
  void copy_source_amplitudes(std::span<const float> amplitudes);
};

// ---- pipelines
void apply_gather_processing_pipeline(GatherPlane& gather, const GatherProcessingPipeline& pipeline);
// For the layout pre_stack3_d_offset.
void validate_gather_processing_pipeline(const GatherProcessingPipeline& pipeline);
void validate_gather_processing_pipeline_for_layout(const GatherProcessingPipeline& pipeline, SeismicLayout layout);
// Validates the gather and derives the interval, then runs the prefix's
// operations over every trace on the compute pool.
void apply_trace_local_pipeline_to_gather(GatherPlane& gather, const TraceLocalProcessingPipeline& pipeline);

// ---- checks
void validate_offset_gather(const GatherPlane& gather);
// |axis[1] - axis[0]|; later spacing is not looked at.
float sample_interval_ms_from_axis(std::span<const float> sample_axis);
void validate_velocity_function_source(const VelocityFunctionSource& velocity_model);
// Finite and at least 1 m/s; `label` opens the message.
void validate_velocity_value(float velocity_m_per_s, std::string_view label);
void validate_max_stretch_ratio(float max_stretch_ratio);
void validate_offset_range(std::optional<float> min_offset, std::optional<float> max_offset);

// The model taken as validated; an asset reference cannot be evaluated.
float velocity_at_time_ms(const VelocityFunctionSource& velocity_model, float time_ms);

// ---- operations (each on the amplitudes the previous one left)
void apply_gather_processing_operation(GatherPlane& gather, const GatherProcessingOperation& operation,
                                       GatherKernelWorkspace& workspace, float sample_interval_ms);
void apply_nmo_correction(GatherPlane& gather, const VelocityFunctionSource& velocity_model,
                          GatherKernelWorkspace& workspace, float sample_interval_ms);
void apply_stretch_mute(GatherPlane& gather, const VelocityFunctionSource& velocity_model,
                        GatherKernelWorkspace& workspace, float max_stretch_ratio);
void apply_offset_mute(GatherPlane& gather, std::optional<float> min_offset, std::optional<float> max_offset);

// The prepared moveout terms: (max(t0, 0) / 1000)^2 (maxNum: a NaN time
// counts as 0) and the square of the offset rounded to 32 bits.
inline float zero_offset_time_squared_s2_of(float t0_ms) {
  const float seconds = __builtin_fmaxf(t0_ms, 0.0f) / 1000.0f;
  return seconds * seconds;
}
inline float offset_squared_m2_of(double offset_m) {
  const float x = static_cast<float>(offset_m);
  return x * x;
}

// 1000 * sqrt(q + x^2 * s^2) ms from the prepared terms of one sample and trace.
inline float nmo_input_time_ms_from_precomputed(float zero_offset_time_squared_s2, float offset_squared_m2,
                                                float slowness_squared) {
  return 1000.0f * __builtin_sqrtf(zero_offset_time_squared_s2 + offset_squared_m2 * slowness_squared);
}

// The trace at `time_ms`, linear between neighbours, position time_ms / dt
// from the first sample: 0 for a negative or non-finite time and from
// n * dt on; the last sample for times in [(n - 1) * dt, n * dt).
inline float linear_interpolate_trace_sample(std::span<const float> trace, float time_ms, float sample_interval_ms) {
  const std::size_t n = trace.size();
  if (n == 0 || !(time_ms >= 0.0f) || time_ms == __builtin_inff()) return 0.0f;
  const float position = time_ms / sample_interval_ms;
  if (!(position >= 0.0f)) [[unlikely]] {
    // An interval not above 0: the index saturates at 0.
    if (n == 1) return trace[0];
    const float f = position < 0.0f ? 0.0f : (position > 1.0f ? 1.0f : position);
    return trace[0] * (1.0f - f) + trace[1] * f;
  }
  // Compared in 64 bits: a position beyond every index saturates.
  if (!(static_cast<double>(position) < static_cast<double>(n))) return 0.0f;
  // Truncation is the floor here; the index converts back exactly.
  const std::size_t i = static_cast<std::size_t>(position);
  if (i + 1 >= n) return trace[i];
  float f = position - static_cast<float>(i);
  f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  return trace[i] * (1.0f - f) + trace[i + 1] * f;
}

inline float interpolate_trace_sample(std::span<const float> trace, float time_ms, float sample_interval_ms) {
  return linear_interpolate_trace_sample(trace, time_ms, sample_interval_ms);
}

}  // namespace quarvel_seismic_runtime::gather_processing
