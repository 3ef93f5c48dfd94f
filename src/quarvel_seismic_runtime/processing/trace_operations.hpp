#pragma once
// One trace-local operation applied in place to one trace (or to a few traces
// of equal length at once, with the same bits per trace): the dispatch over
// the twelve operations, the per-task state, and the time-domain operations
// (amplitude scalar, RMS normalisation, RMS AGC, volume arithmetic). The
// frequency-domain ones run in the state's spectral workspace.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "quarvel_platform/cpu/level.hpp"
#include "quarvel_seismic/contracts/processing/trace_local.hpp"
#include "quarvel_seismic_runtime/processing/secondary_inputs.hpp"
#include "quarvel_seismic_runtime/processing/spectral.hpp"

namespace quarvel_seismic_runtime::processing {

using quarvel_seismic::contracts::processing::TraceLocalProcessingOperation;
using quarvel_seismic::contracts::processing::TraceLocalVolumeArithmeticOperator;

// One per worker task, for one trace length. The AGC running sums have room
// for kTraceLanes traces processed together; AGC gains are written straight
// back into the trace (each output sample needs only its own input sample
// once the sums are built).
class TraceComputeState {
 public:
  TraceComputeState(std::size_t trace_len, bool with_spectral_workspace);

  std::size_t trace_len() const { return n_; }
  SpectralWorkspace* spectral() { return spectral_ ? &*spectral_ : nullptr; }

  void apply_agc_rms(std::span<float> trace, float sample_interval_ms, float window_ms);
  // Traces of equal length; each gets the bits of apply_agc_rms.
  void apply_agc_rms_to_traces(std::span<float* const> traces, std::size_t len, float sample_interval_ms,
                               float window_ms);

 private:
  std::size_t n_;
  std::vector<double> agc_energy_prefix_;  // (n + 1) x kTraceLanes, interleaved
  std::optional<SpectralWorkspace> spectral_;
};

// The form of the AGC gains at the current processor level: the baseline's,
// or from AVX2 on four samples at a time.
quarvel_platform::cpu::Level agc_gains_form();

// Window in samples for an AGC window and sample interval: W / dt rounded half
// away from zero, saturated into the unsigned range (NaN and negatives give
// 0), at least 1.
std::size_t agc_window_samples(float window_ms, float sample_interval_ms);

// Every sample times the trace's RMS gain: min(1 / max(rms, 1e-8), 1e6).
void trace_rms_normalize(std::span<float> trace);
void trace_rms_normalize_traces(std::span<float* const> traces, std::size_t len);

void apply_amplitude_scalar(std::span<float> trace, float factor);

// Sample-wise with the secondary trace over the shorter length; a missing
// (dead) secondary trace counts as zeros.
void apply_volume_arithmetic(std::span<float> trace, std::optional<std::span<const float>> secondary,
                             TraceLocalVolumeArithmeticOperator op);

void apply_operation_to_trace(std::span<float> trace, std::size_t trace_index, std::size_t samples_per_trace,
                              TraceComputeState& state, const TraceLocalProcessingOperation& operation,
                              const SecondaryInputs* secondary_inputs, float sample_interval_ms);

// A trace of the block: its samples and its number within the matrix.
struct TraceRef {
  float* samples;
  std::size_t index;
};

// The operation on every trace of the block (all of length `len`), in the
// order of the block; the bits of each trace are those of
// apply_operation_to_trace.
void apply_operation_to_traces(std::span<const TraceRef> traces, std::size_t len, std::size_t samples_per_trace,
                               TraceComputeState& state, const TraceLocalProcessingOperation& operation,
                               const SecondaryInputs* secondary_inputs, float sample_interval_ms);

}  // namespace quarvel_seismic_runtime::processing
