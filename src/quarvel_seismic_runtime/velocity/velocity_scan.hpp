#pragma once
// Semblance velocity analysis of one prestack offset gather: for every sample
// and every trial stacking velocity, how coherently the traces line up along
// that velocity's moveout hyperbola, and optionally a velocity function
// picked at the best semblance and smoothed along the picks. The scan and the
// panel run on the calling thread (only a trace-local prefix uses the compute
// pool); sums are 32-bit, in trace order. Reads the store, writes nothing.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quarvel_seismic/contracts/processing/trace_local_pipeline.hpp"
#include "quarvel_seismic/contracts/velocity.hpp"
#include "quarvel_seismic/contracts/velocity_scan.hpp"
#include "quarvel_seismic_runtime/gathers/gather_processing.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_seismic_runtime::prestack_analysis {

using quarvel_seismic::contracts::operations::VelocityAutopickParameters;
using quarvel_seismic::contracts::operations::VelocityFunctionEstimate;
using quarvel_seismic::contracts::operations::VelocityScanRequest;
using quarvel_seismic::contracts::operations::VelocityScanResponse;
using quarvel_seismic::contracts::processing::TraceLocalProcessingPipeline;
using store::f32_vec_to_le_bytes;

inline constexpr std::size_t kMaxTrialVelocities = 4096;
// Energy at or below which a semblance is 0; also added to its denominator.
inline constexpr float kSemblanceEnergyFloor = 1e-12f;
inline constexpr std::uint64_t kMaxSmoothingSamples = 1024;

struct SemblanceWorkspace {
  // Per sample: (max(t0, 0) / 1000)^2 in s^2.
  std::vector<float> zero_offset_time_squared_s2;
  // Per trace: x^2 in m^2, x rounded to 32 bits first.
  std::vector<float> offset_squared_m2;

  void prepare(std::span<const float> sample_axis, std::span<const double> offsets);
};

// Consumes the request; the first failure ends the scan.
VelocityScanResponse velocity_scan(VelocityScanRequest request);

// From the minimum in steps of `step` while within half a step of the
// maximum, each capped at the maximum; at most 4096.
std::vector<float> velocity_scan_axis(float min_velocity_m_per_s, float max_velocity_m_per_s, float step_m_per_s);

// Trial velocities x samples, velocity-major.
std::vector<float> compute_semblance_panel(std::span<const float> amplitudes, std::uint64_t traces,
                                           std::uint64_t samples, std::span<const double> offsets,
                                           std::span<const float> sample_axis, float sample_interval_ms,
                                           std::span<const float> velocities_m_per_s);

// The moveout time of the NMO correction.
inline float semblance_input_time_ms(float zero_offset_time_squared_s2, float offset_squared_m2,
                                     float slowness_squared) {
  return gather_processing::nmo_input_time_ms_from_precomputed(zero_offset_time_squared_s2, offset_squared_m2,
                                                               slowness_squared);
}

VelocityFunctionEstimate pick_velocity_function(std::span<const float> panel, std::span<const float> velocities_m_per_s,
                                                std::span<const float> sample_axis,
                                                const VelocityAutopickParameters& parameters);
void validate_autopick_parameters(const VelocityAutopickParameters& parameters);
// Centred moving average along the list, the window shrinking at the ends.
void smooth_velocity_samples(std::vector<float>& velocities, std::uint64_t window);

// The trimmed name; else the operator ids joined by "__"; else "trace-local".
std::string trace_local_pipeline_label(const TraceLocalProcessingPipeline& pipeline);

}  // namespace quarvel_seismic_runtime::prestack_analysis
