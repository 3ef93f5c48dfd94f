#pragma once
// The frequency-domain trace operations: zero-phase cosine-taper filters,
// constant phase rotation and the analytic-signal attributes (envelope,
// instantaneous phase and frequency, sweetness). A SpectralWorkspace belongs
// to one worker task and one trace length; it holds the buffers, the shared
// FFT plans and the response masks it has built, each keyed by the bit
// patterns of its parameters. All sample arithmetic is single precision.

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarvel_seismic_runtime/processing/fft_plan_cache.hpp"

namespace quarvel_seismic_runtime::processing {

using ResponseMask = std::vector<std::complex<float>>;

enum class SpectralResponseKind : std::uint8_t { Bandpass, Lowpass, Highpass, PhaseRotation, Hilbert };

std::uint32_t encode_frequency_phase_mode();    // zero phase: 0
std::uint32_t encode_frequency_window_shape();  // cosine taper: 0

// Float parameters as their 32-bit patterns, in the variant's field order:
// Bandpass (dt, f1, f2, f3, f4, phase, window), Lowpass (dt, f3, f4, phase,
// window), Highpass (dt, f1, f2, phase, window), PhaseRotation (angle),
// Hilbert (none). Unused fields stay 0.
struct SpectralResponseCacheKey {
  SpectralResponseKind kind = SpectralResponseKind::Hilbert;
  std::array<std::uint32_t, 7> fields{};

  static SpectralResponseCacheKey bandpass(float dt_ms, float f1, float f2, float f3, float f4);
  static SpectralResponseCacheKey lowpass(float dt_ms, float f3, float f4);
  static SpectralResponseCacheKey highpass(float dt_ms, float f1, float f2);
  static SpectralResponseCacheKey phase_rotation(float angle_degrees);
  static SpectralResponseCacheKey hilbert();

  float field(std::size_t i) const;
  friend bool operator==(const SpectralResponseCacheKey&, const SpectralResponseCacheKey&) = default;
};

struct SpectralResponseCacheKeyHash {
  std::size_t operator()(const SpectralResponseCacheKey& k) const;
};

// The n/2 + 1 complex gains of a key for traces of length n.
ResponseMask build_spectral_response_mask(const SpectralResponseCacheKey& key, std::size_t n, std::size_t bins);

// Gains, f being the bin frequency in Hz.
float cosine_ramp(float x, float lo, float hi);
float cosine_taper_lowpass_gain(float f, float f3, float f4);
float cosine_taper_highpass_gain(float f, float f1, float f2);
float cosine_taper_bandpass_gain(float f, float f1, float f2, float f3, float f4);

// Trace utilities.
void remove_trace_mean(std::span<float> samples);
// The single-precision sum in sample order over the count.
float trace_mean(std::span<const float> samples);
void differentiate_trace(std::span<const float> input, std::span<float> output, float dt_seconds);
float wrap_phase_degrees(float degrees);
float trace_sample_interval_seconds(float sample_interval_ms);

class SpectralWorkspace {
 public:
  explicit SpectralWorkspace(std::size_t n);

  std::size_t len() const { return n_; }

  void apply_lowpass(std::span<float> trace, float dt_ms, float f3, float f4);
  void apply_highpass(std::span<float> trace, float dt_ms, float f1, float f2);
  void apply_bandpass(std::span<float> trace, float dt_ms, float f1, float f2, float f3, float f4);
  void apply_phase_rotation(std::span<float> trace, float angle_degrees);
  void apply_envelope(std::span<float> trace);
  void apply_instantaneous_phase(std::span<float> trace);
  void apply_instantaneous_frequency(std::span<float> trace, float dt_ms);
  void apply_sweetness(std::span<float> trace, float dt_ms);

  // A filter over several traces of the workspace's length at once: the
  // sequential means are interleaved, each trace's bits are those of the
  // single-trace call.
  void apply_filter_to_traces(std::span<float* const> traces, std::size_t len, const SpectralResponseCacheKey& key,
                              std::string_view label);

  // Building blocks.
  void validate_trace_len(std::span<const float> trace, std::string_view label) const;
  // The trace (less `mean` when given) into time_buffer, then into spectrum.
  void forward_transform(std::span<const float> trace, bool remove_mean, std::string_view label);
  // spectrum into inverse_output, scaled by 1/n; spectrum is gone afterwards.
  void inverse_transform(std::string_view label);
  std::shared_ptr<const ResponseMask> cached_response_mask(const SpectralResponseCacheKey& key);
  void apply_cached_spectral_response(std::span<float> trace, const SpectralResponseCacheKey& key, bool remove_mean,
                                      std::string_view label);
  // H into inverse_output; the trace is unchanged.
  void compute_hilbert_transform(std::span<const float> trace, std::string_view label);

  std::span<const float> inverse_output() const { return inverse_output_.span(); }

 private:
  void forward_from_time_buffer(std::string_view label);
  void apply_response(const ResponseMask& mask);
  void frequency_attribute(std::span<float> trace, float dt_ms, std::string_view label, bool sweetness);

  std::size_t n_;
  CachedFftPlans plans_;
  FftwBuffer<float> time_buffer_;
  FftwBuffer<float> inverse_output_;
  FftwBuffer<std::complex<float>> spectrum_;
  std::vector<float> quadrature_;
  std::vector<float> trace_derivative_;
  std::vector<float> quadrature_derivative_;
  std::unordered_map<SpectralResponseCacheKey, std::shared_ptr<const ResponseMask>, SpectralResponseCacheKeyHash>
      response_masks_;
  float inverse_scale_;
};

}  // namespace quarvel_seismic_runtime::processing
