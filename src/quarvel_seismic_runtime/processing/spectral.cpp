/*
 * Runs each trace through a real FFT, multiplies the bins by a complex response mask, transforms
 * back and writes the result over the trace. A cache key holds the parameters as bit patterns; the
 * mask builder reads them back out of the key, so the key alone describes the response. The
 * filters and the phase rotation share one path: check the length, transform, fetch or build the
 * mask, apply it, invert, copy back. The envelope, phase, frequency and sweetness attributes use
 * the Hilbert mask to get a quadrature trace and combine it with the untouched input sample by
 * sample. The workspace buffers are overwritten by each call and carry no lock, so calls on one
 * workspace must not overlap.
 */
#include "quarvel_seismic_runtime/processing/spectral.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/lane_kernels.hpp"
#include "quarvel_seismic_runtime/processing/validation.hpp"

namespace quarvel_seismic_runtime::processing {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kRadiansPerDegree = kPi / 180.0f;
constexpr float kDegreesPerRadian = 57.2957795130823208767981548141051703f;
constexpr float kTwoPi = 6.2831855f;

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The analytic-signal attributes never remove the mean; the filters always do.
constexpr bool kFiltersRemoveMean = true;

}  // namespace

std::uint32_t encode_frequency_phase_mode() { return 0; }
std::uint32_t encode_frequency_window_shape() { return 0; }

// The slot order here is a contract with build_spectral_response_mask, which reads dt from slot 0
// and the corner frequencies from slot 1 on. Changing the order in one place without the other
// builds a wrong mask with no error.
SpectralResponseCacheKey SpectralResponseCacheKey::bandpass(float dt, float f1, float f2, float f3, float f4) {
  return {SpectralResponseKind::Bandpass,
          {bits(dt), bits(f1), bits(f2), bits(f3), bits(f4), encode_frequency_phase_mode(),
           encode_frequency_window_shape()}};
}
SpectralResponseCacheKey SpectralResponseCacheKey::lowpass(float dt, float f3, float f4) {
  return {SpectralResponseKind::Lowpass,
          {bits(dt), bits(f3), bits(f4), encode_frequency_phase_mode(), encode_frequency_window_shape(), 0, 0}};
}
SpectralResponseCacheKey SpectralResponseCacheKey::highpass(float dt, float f1, float f2) {
  return {SpectralResponseKind::Highpass,
          {bits(dt), bits(f1), bits(f2), encode_frequency_phase_mode(), encode_frequency_window_shape(), 0, 0}};
}
SpectralResponseCacheKey SpectralResponseCacheKey::phase_rotation(float angle) {
  return {SpectralResponseKind::PhaseRotation, {bits(angle), 0, 0, 0, 0, 0, 0}};
}
SpectralResponseCacheKey SpectralResponseCacheKey::hilbert() { return {SpectralResponseKind::Hilbert, {}}; }

// Undoes bits() for one slot. It is meaningful only for slots that were filled from a float, and
// the index is not checked, so it must stay below 7.
float SpectralResponseCacheKey::field(std::size_t i) const { return std::bit_cast<float>(fields[i]); }

// The kind has to go into the hash because lowpass(4, 10, 20) and highpass(4, 10, 20) fill the
// seven slots identically. Each slot is mixed as one whole word, not byte by byte.
std::size_t SpectralResponseCacheKeyHash::operator()(const SpectralResponseCacheKey& k) const {
  // FNV-1a over the variant, then the fields in order.
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](std::uint64_t v) {
    h ^= v;
    h *= 0x100000001b3ull;
  };
  mix(static_cast<std::uint64_t>(k.kind));
  for (std::uint32_t f : k.fields) mix(f);
  return static_cast<std::size_t>(h);
}

// Rises from 0 at lo to 1 at hi along half a cosine. lo may be the larger bound, which gives a
// falling edge: cosine_ramp(35, 40, 30) has t = -5 / -10 = 0.5 and returns 0.5. The clamp holds
// the result at the end values outside the interval.
float cosine_ramp(float x, float lo, float hi) {
  // Coinciding bounds would divide by zero, so they count as a finished ramp.
  if (std::fabs(hi - lo) <= 1e-12f) return 1.0f;
  const float t = std::clamp((x - lo) / (hi - lo), 0.0f, 1.0f);
  return 0.5f - 0.5f * std::cos(kPi * t);
}

float cosine_taper_lowpass_gain(float f, float f3, float f4) {
  if (f <= f3) return 1.0f;
  if (f >= f4) return 0.0f;
  // The bounds are passed in reverse so that the gain is 1 at f3 and falls to 0 at f4.
  return cosine_ramp(f, f4, f3);
}

float cosine_taper_highpass_gain(float f, float f1, float f2) {
  if (f <= f1) return 0.0f;
  if (f >= f2) return 1.0f;
  return cosine_ramp(f, f1, f2);
}

// The zero tests come first, so with f1 == f2 the corner itself is still rejected; f1 = f2 = 0
// therefore removes bin 0 and nothing else at the low end.
float cosine_taper_bandpass_gain(float f, float f1, float f2, float f3, float f4) {
  if (f <= f1) return 0.0f;
  // Written as a negation so that a NaN frequency also gets gain 0.
  if (!(f < f4)) return 0.0f;
  if (f < f2) return cosine_ramp(f, f1, f2);
  if (f <= f3) return 1.0f;
  return cosine_ramp(f, f4, f3);
}

ResponseMask build_spectral_response_mask(const SpectralResponseCacheKey& key, std::size_t n, std::size_t bins) {
  ResponseMask mask(bins, std::complex<float>(1.0f, 0.0f));
  // Only an even length has a bin exactly at the Nyquist frequency, at index n / 2. For n = 8 that
  // is bin 4 of 5; for n = 7 the last bin, 3, is an ordinary one.
  const bool even = n % 2 == 0;
  switch (key.kind) {
    case SpectralResponseKind::Lowpass:
    case SpectralResponseKind::Highpass:
    case SpectralResponseKind::Bandpass: {
      const float dt = key.field(0);
      // Trace duration in seconds, with dt in milliseconds. Bin k lies at k / span_s Hz: 1000
      // samples at 4 ms last 4 s, so bins are 0.25 Hz apart and 20 Hz is bin 80.
      const float span_s = static_cast<float>(std::max<std::size_t>(n, 1)) * dt / 1000.0f;
      for (std::size_t k = 0; k < bins; ++k) {
        const float f = static_cast<float>(k) / span_s;
        float g;
        if (key.kind == SpectralResponseKind::Lowpass) g = cosine_taper_lowpass_gain(f, key.field(1), key.field(2));
        else if (key.kind == SpectralResponseKind::Highpass)
          g = cosine_taper_highpass_gain(f, key.field(1), key.field(2));
        else g = cosine_taper_bandpass_gain(f, key.field(1), key.field(2), key.field(3), key.field(4));
        // A real gain changes amplitudes but leaves the phase of each bin alone.
        mask[k] = {g, 0.0f};
      }
      break;
    }
    case SpectralResponseKind::PhaseRotation: {
      const float angle = key.field(0);
      // Checked while the mask is being built, so an angle whose mask is already cached does not
      // pass through here again.
      validate_phase_rotation_angle(angle);
      const float phi = angle * kRadiansPerDegree;
      const float c = std::cos(phi);
      const float s = std::sin(phi);
      for (std::size_t k = 0; k < bins; ++k) {
        // Bin 0 and the Nyquist bin of a real trace have no imaginary part, so they can take only
        // the real part of the rotation. The other bins are multiplied by cos(phi) + i sin(phi),
        // which turns cos(wt) into cos(wt + phi).
        if (k == 0 || (even && k == n / 2)) mask[k] = {c, 0.0f};
        else mask[k] = {c, s};
      }
      break;
    }
    case SpectralResponseKind::Hilbert:
      for (std::size_t k = 0; k < bins; ++k) {
        // Multiplying by -i delays each frequency by a quarter period, turning a cosine into a
        // sine. The two purely real bins have no quadrature partner and are zeroed.
        if (k == 0 || (even && k == n / 2)) mask[k] = {0.0f, 0.0f};
        else mask[k] = {0.0f, -1.0f};
      }
      break;
  }
  return mask;
}

// Uses the same summing kernel as apply_filter_to_traces, here with a single lane, so that both
// routes add the samples in the same order and round alike.
float trace_mean(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  const float* p = samples.data();
  float sum = 0.0f;
  sequential_sums_f32(std::span<const float* const>(&p, 1), samples.size(), &sum);
  return sum / static_cast<float>(samples.size());
}

void remove_trace_mean(std::span<float> samples) {
  if (samples.empty()) return;
  const float mean = trace_mean(samples);
  for (float& x : samples) x -= mean;
}

// Central differences inside and one-sided differences at both ends, so the end values are less
// accurate. With dt = 1, {0, 1, 4} gives {1, 2, 3}. The spans must not overlap, because in[i - 1]
// is read after out[i - 1] has been written.
void differentiate_trace(std::span<const float> in, std::span<float> out, float dt) {
  if (in.size() != out.size())
    fail(fmt::format("derivative workspace length mismatch: expected {}, found {}", in.size(), out.size()));
  const std::size_t n = in.size();
  if (n == 0) return;
  if (n == 1) {
    out[0] = 0.0f;
    return;
  }
  const float two_dt = 2.0f * dt;
  out[0] = (in[1] - in[0]) / dt;
  for (std::size_t i = 1; i + 1 < n; ++i) out[i] = (in[i + 1] - in[i - 1]) / two_dt;
  out[n - 1] = (in[n - 1] - in[n - 2]) / dt;
}

// Folds an angle into the range from -180 to 180, with 180 itself mapping to -180. For -190, fmod
// gives -10, adding 360 gives 350, and the result is 170.
float wrap_phase_degrees(float a) {
  float r = std::fmod(a + 180.0f, 360.0f);
  // fmod keeps the sign of its first argument, so negative remainders have to be shifted up by one
  // turn.
  if (r < 0.0f) r += 360.0f;
  return r - 180.0f;
}

float trace_sample_interval_seconds(float ms) {
  if (!(std::isfinite(ms) && ms > 0.0f))
    fail(fmt::format("sample interval must be finite and > 0 ms, found {}",
                     quarvel_platform::json::plain_decimal_f32(ms)));
  return ms / 1000.0f;
}

// The buffers are made by the plans, so plans_ has to stay declared ahead of them in the class:
// members are initialised in declaration order. The scale treats length 0 as 1 to avoid dividing
// by zero.
SpectralWorkspace::SpectralWorkspace(std::size_t n)
    : n_(n),
      plans_(cached_fft_plans(n)),
      time_buffer_(plans_.forward_plan->make_input_vec()),
      inverse_output_(plans_.inverse_plan->make_output_vec()),
      spectrum_(plans_.forward_plan->make_output_vec()),
      quadrature_(n, 0.0f),
      trace_derivative_(n, 0.0f),
      quadrature_derivative_(n, 0.0f),
      inverse_scale_(1.0f / static_cast<float>(std::max<std::size_t>(n, 1))) {}

void SpectralWorkspace::validate_trace_len(std::span<const float> trace, std::string_view label) const {
  if (trace.size() != n_)
    fail(fmt::format("{} workspace length mismatch: expected {}, found {}", label, n_, trace.size()));
}

void SpectralWorkspace::forward_from_time_buffer(std::string_view label) {
  if (auto e = plans_.forward_plan->process(time_buffer_.span(), spectrum_.span()))
    fail(fmt::format("{} forward FFT failed: {}", label, *e));
}

// Works on a copy, so the caller's samples stay as they are even when the mean is removed. The
// length is not checked here; callers must run validate_trace_len first, or the copy could run
// past time_buffer_.
void SpectralWorkspace::forward_transform(std::span<const float> trace, bool remove_mean, std::string_view label) {
  std::copy(trace.begin(), trace.end(), time_buffer_.data());
  if (remove_mean) remove_trace_mean(time_buffer_.span());
  forward_from_time_buffer(label);
}

void SpectralWorkspace::inverse_transform(std::string_view label) {
  if (auto e = plans_.inverse_plan->process(spectrum_.span(), inverse_output_.span()))
    fail(fmt::format("{} inverse FFT failed: {}", label, *e));
  // The forward and inverse transforms together multiply by n, which this factor cancels.
  const float scale = inverse_scale_;
  float* out = inverse_output_.data();
  for (std::size_t i = 0; i < n_; ++i) out[i] *= scale;
}

// Masks are kept for the life of the workspace, one for each distinct key. A key is inserted only
// after its mask was built, so a failed build leaves no entry behind.
std::shared_ptr<const ResponseMask> SpectralWorkspace::cached_response_mask(const SpectralResponseCacheKey& key) {
  auto it = response_masks_.find(key);
  if (it != response_masks_.end()) return it->second;
  auto mask = std::make_shared<const ResponseMask>(build_spectral_response_mask(key, n_, n_ / 2 + 1));
  response_masks_.emplace(key, mask);
  return mask;
}

void SpectralWorkspace::apply_response(const ResponseMask& mask) {
  // Written out: std::complex's operator* takes the slow C99 NaN path.
  auto* s = reinterpret_cast<float*>(spectrum_.data());
  const auto* m = reinterpret_cast<const float*>(mask.data());
  const std::size_t bins = std::min(spectrum_.size(), mask.size());
  for (std::size_t k = 0; k < bins; ++k) {
    // Both parts are read before either is stored, because the second result still needs the old
    // real part.
    const float a = s[2 * k], b = s[2 * k + 1];
    const float c = m[2 * k], d = m[2 * k + 1];
    s[2 * k] = a * c - b * d;
    s[2 * k + 1] = a * d + b * c;
  }
}

// The trace is written only in the last step, so a failure in the length check, the mask or either
// transform leaves it unchanged.
void SpectralWorkspace::apply_cached_spectral_response(std::span<float> trace, const SpectralResponseCacheKey& key,
                                                       bool remove_mean, std::string_view label) {
  validate_trace_len(trace, label);
  forward_transform(trace, remove_mean, label);
  const auto mask = cached_response_mask(key);
  apply_response(*mask);
  inverse_transform(label);
  std::copy_n(inverse_output_.data(), n_, trace.data());
}

void SpectralWorkspace::apply_filter_to_traces(std::span<float* const> traces, std::size_t len,
                                               const SpectralResponseCacheKey& key, std::string_view label) {
  // Every length is checked before the first trace is changed. A transform failure later on can
  // still leave earlier traces filtered and the rest not.
  for (float* t : traces) validate_trace_len(std::span<const float>(t, len), label);
  const auto mask = cached_response_mask(key);
  const float count = static_cast<float>(std::max<std::size_t>(n_, 1));
  for (std::size_t first = 0; first < traces.size(); first += kTraceLanes) {
    const std::size_t lanes = std::min(kTraceLanes, traces.size() - first);
    std::array<const float*, kTraceLanes> in{};
    std::array<float, kTraceLanes> sums{};
    for (std::size_t l = 0; l < lanes; ++l) in[l] = traces[first + l];
    // Sums up to kTraceLanes traces together; the transforms below still run one trace at a time
    // because they share the workspace buffers.
    if (n_ > 0) sequential_sums_f32(std::span<const float* const>(in.data(), lanes), n_, sums.data());
    for (std::size_t l = 0; l < lanes; ++l) {
      const float mean = sums[l] / count;
      float* x = traces[first + l];
      float* buf = time_buffer_.data();
      for (std::size_t i = 0; i < n_; ++i) buf[i] = x[i] - mean;
      forward_from_time_buffer(label);
      apply_response(*mask);
      inverse_transform(label);
      std::copy_n(inverse_output_.data(), n_, x);
    }
  }
}

void SpectralWorkspace::compute_hilbert_transform(std::span<const float> trace, std::string_view label) {
  validate_trace_len(trace, label);
  // The mean can stay in, since the Hilbert mask zeroes bin 0 anyway.
  forward_transform(trace, false, label);
  const auto mask = cached_response_mask(SpectralResponseCacheKey::hilbert());
  apply_response(*mask);
  inverse_transform(label);
}

void SpectralWorkspace::apply_lowpass(std::span<float> trace, float dt, float f3, float f4) {
  apply_cached_spectral_response(trace, SpectralResponseCacheKey::lowpass(dt, f3, f4), kFiltersRemoveMean, "lowpass");
}

void SpectralWorkspace::apply_highpass(std::span<float> trace, float dt, float f1, float f2) {
  apply_cached_spectral_response(trace, SpectralResponseCacheKey::highpass(dt, f1, f2), kFiltersRemoveMean, "highpass");
}

void SpectralWorkspace::apply_bandpass(std::span<float> trace, float dt, float f1, float f2, float f3, float f4) {
  apply_cached_spectral_response(trace, SpectralResponseCacheKey::bandpass(dt, f1, f2, f3, f4), kFiltersRemoveMean,
                                 "bandpass");
}

void SpectralWorkspace::apply_phase_rotation(std::span<float> trace, float angle) {
  // The mean is kept and, through bin 0, scaled by the cosine of the angle: at 60 degrees half of
  // it remains.
  apply_cached_spectral_response(trace, SpectralResponseCacheKey::phase_rotation(angle), false, "phase rotation");
}

void SpectralWorkspace::apply_envelope(std::span<float> trace) {
  compute_hilbert_transform(trace, "envelope");
  const float* h = inverse_output_.data();
  // trace still holds the original samples here, as the Hilbert transform wrote only to workspace
  // buffers.
  for (std::size_t i = 0; i < n_; ++i) trace[i] = std::hypot(trace[i], h[i]);
}

void SpectralWorkspace::apply_instantaneous_phase(std::span<float> trace) {
  compute_hilbert_transform(trace, "instantaneous phase");
  const float* h = inverse_output_.data();
  for (std::size_t i = 0; i < n_; ++i) trace[i] = wrap_phase_degrees(std::atan2(h[i], trace[i]) * kDegreesPerRadian);
}

// Differentiates the phase atan2(h, x) without unwrapping it, using (x h' - x' h) / (x² + h²),
// then divides by 2 pi to get Hz. The sample interval is checked before the trace length, so a bad
// interval is the error reported when both are wrong.
void SpectralWorkspace::frequency_attribute(std::span<float> trace, float dt_ms, std::string_view label,
                                            bool sweetness) {
  const float dt = trace_sample_interval_seconds(dt_ms);
  compute_hilbert_transform(trace, label);
  // inverse_output_ is reused for the result below, so the quadrature is moved to a buffer of its
  // own.
  std::copy_n(inverse_output_.data(), n_, quadrature_.data());
  differentiate_trace(trace, trace_derivative_, dt);
  differentiate_trace(quadrature_, quadrature_derivative_, dt);
  const float* h = quadrature_.data();
  const float* dx = trace_derivative_.data();
  const float* dh = quadrature_derivative_.data();
  float* out = inverse_output_.data();
  for (std::size_t i = 0; i < n_; ++i) {
    const float x = trace[i];
    // The small constant makes a zero sample yield 0 instead of 0 / 0. It also pulls very weak
    // samples down: at an envelope of 1e-4 the denominator doubles and the frequency is halved.
    const float f = ((x * dh[i] - dx[i] * h[i]) / (x * x + h[i] * h[i] + 1e-8f)) / kTwoPi;
    if (sweetness) {
      // Frequencies below 1 Hz (and NaN) count as 1 Hz.
      const float floor_f = f > 1.0f ? f : 1.0f;
      // For amplitude 2 at 19.1684 Hz this is 2 / sqrt(19.1684) = 0.456812.
      out[i] = std::hypot(x, h[i]) / std::sqrt(floor_f);
    } else {
      out[i] = f;
    }
  }
  std::copy_n(out, n_, trace.data());
}

void SpectralWorkspace::apply_instantaneous_frequency(std::span<float> trace, float dt_ms) {
  frequency_attribute(trace, dt_ms, "instantaneous frequency", false);
}

void SpectralWorkspace::apply_sweetness(std::span<float> trace, float dt_ms) {
  frequency_attribute(trace, dt_ms, "sweetness", true);
}

}  // namespace quarvel_seismic_runtime::processing
