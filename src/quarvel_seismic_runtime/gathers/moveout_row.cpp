/*
 * Reads one trace along a moveout curve by turning each output sample into an input time and
 * interpolating linearly there. The entry point hands the row to the form chosen for the
 * processor, which returns how many leading samples it wrote, and the scalar loop completes the
 * row from that index. A form may therefore stop early, or return 0, but must have written
 * everything before the index it returns.
 */
#include "quarvel_seismic_runtime/gathers/moveout_row.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstdint>

#include "quarvel_seismic_runtime/gathers/gather_processing.hpp"

namespace quarvel_seismic_runtime::gather_processing {

namespace {

void row_scalar(std::span<const float> trace, const float* q, std::size_t from, std::size_t to, const float* s2p,
                float s2, float x2, float dt, float* out) {
  for (std::size_t s = from; s < to; ++s)
    out[s] =
        linear_interpolate_trace_sample(trace, nmo_input_time_ms_from_precomputed(q[s], x2, s2p ? s2p[s] : s2), dt);
}

using MoveoutRow = std::size_t (*)(std::span<const float>, const float*, std::size_t, const float*, float, float,
                                   float, float*);

// The baseline leaves every sample to the scalar loop.
std::size_t row_none(std::span<const float>, const float*, std::size_t, const float*, float, float, float, float*) {
  return 0;
}

#if defined(__x86_64__)
// Eight samples at a time. Lanes outside the trace (a negative or NaN time,
// or a position at or past n) read index 0 and are zeroed; 32-bit indices
// and the comparison with n in 32 bits are exact because n <= 2^24.
__attribute__((target("avx2"))) std::size_t row_avx2(std::span<const float> trace, const float* q, std::size_t ns,
                                                     const float* s2p, float s2, float x2, float dt, float* out) {
  const std::size_t n = trace.size();
  const __m256 thousand = _mm256_set1_ps(1000.0f);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 vdt = _mm256_set1_ps(dt);
  const __m256 vn = _mm256_set1_ps(static_cast<float>(n));
  const __m256 vx2 = _mm256_set1_ps(x2);
  const __m256 vs2 = _mm256_set1_ps(s2);
  const __m256i last = _mm256_set1_epi32(static_cast<int>(n - 1));
  const __m256i one_i = _mm256_set1_epi32(1);
  const float* base = trace.data();
  std::size_t s = 0;
  // Only whole groups of eight: 251 samples make 31 groups, so 248 is returned and the scalar loop
  // does the last 3.
  for (; s + 8 <= ns; s += 8) {
    const __m256 slow = s2p ? _mm256_loadu_ps(s2p + s) : vs2;
    const __m256 t =
        _mm256_mul_ps(thousand, _mm256_sqrt_ps(_mm256_add_ps(_mm256_loadu_ps(q + s), _mm256_mul_ps(vx2, slow))));
    const __m256 p = _mm256_div_ps(t, vdt);
    // Both comparisons are ordered, so they are false for NaN and such a lane counts as outside.
    const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(t, zero, _CMP_GE_OQ), _mm256_cmp_ps(p, vn, _CMP_LT_OQ));
    // The mask turns outside lanes into position 0.0 before the integer conversion, which keeps
    // both gathers within the trace.
    const __m256 position = _mm256_and_ps(p, inside);
    const __m256i i = _mm256_cvttps_epi32(position);
    const __m256 f = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(position, _mm256_cvtepi32_ps(i)), zero), one);
    // At position 2.25, i is 2, f is 0.25 and j is 3. At the last sample j is held at i, so
    // nothing past the end is read.
    const __m256i j = _mm256_min_epi32(_mm256_add_epi32(i, one_i), last);
    const __m256 v0 = _mm256_i32gather_ps(base, i, 4);
    const __m256 v1 = _mm256_i32gather_ps(base, j, 4);
    __m256 r = _mm256_add_ps(_mm256_mul_ps(v0, _mm256_sub_ps(one, f)), _mm256_mul_ps(v1, f));
    // On the last index the sample itself is taken, since v0 * (1 - f) + v0 * f could round
    // differently or turn an infinity into NaN.
    r = _mm256_blendv_ps(r, v0, _mm256_castsi256_ps(_mm256_cmpeq_epi32(i, last)));
    _mm256_storeu_ps(out + s, _mm256_and_ps(r, inside));
  }
  return s;
}
#endif

constexpr quarvel_platform::cpu::Forms<MoveoutRow> kMoveoutRow{
    {quarvel_platform::cpu::Level::Baseline, row_none},
#if defined(__x86_64__)
    {quarvel_platform::cpu::Level::Avx2, row_avx2},
#endif
};

}  // namespace

quarvel_platform::cpu::Level moveout_row_form() { return kMoveoutRow.chosen(); }

void interpolate_along_moveout(std::span<const float> trace, std::span<const float> q, const float* s2p, float s2,
                               float x2, float dt, float* out) {
  const std::size_t ns = q.size();
  std::size_t done = 0;
  // The vector form needs a last index n - 1, so an empty trace is kept from it. A NaN interval
  // fails dt > 0. Whatever is refused here leaves `done` at 0, and the scalar loop computes the
  // whole row.
  if (!trace.empty() && trace.size() <= (std::size_t{1} << 24) && dt > 0.0f && std::isfinite(dt))
    done = kMoveoutRow.get()(trace, q.data(), ns, s2p, s2, x2, dt, out);
  row_scalar(trace, q.data(), done, ns, s2p, s2, x2, dt, out);
}

}  // namespace quarvel_seismic_runtime::gather_processing
