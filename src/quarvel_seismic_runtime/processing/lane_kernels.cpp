/*
 * Computes plain sums, sums of squares and running sums of squares for several traces side by
 * side. The lanes never mix, and within a lane samples are added strictly in order, so a trace
 * gets the same bits whatever traces accompany it. The two total functions accept any number of
 * traces and split them into groups, while the running sums take a single group and, for four
 * traces, pick a form by processor level.
 */
#include "quarvel_seismic_runtime/processing/lane_kernels.hpp"

#include <algorithm>
#include <cassert>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quarvel_seismic_runtime::processing {

namespace {

// The inner loop runs over lanes, so consecutive additions belong to different chains and need not
// wait for each other. The order within a chain must stay: in single precision 16777216 + 1 + 1
// gives 16777216, but adding the two ones first gives 16777218.
template <std::size_t L>
void sums_f32(const float* const* x, std::size_t n, float* out) {
  float s[L] = {};
  for (std::size_t i = 0; i < n; ++i)
#pragma GCC unroll 4
    for (std::size_t l = 0; l < L; ++l) s[l] += x[l][i];
  for (std::size_t l = 0; l < L; ++l) out[l] = s[l];
}

template <std::size_t L>
void square_sums_f64(const float* const* x, std::size_t n, double* out) {
  double s[L] = {};
  for (std::size_t i = 0; i < n; ++i)
#pragma GCC unroll 4
    for (std::size_t l = 0; l < L; ++l) {
      // Widening comes before squaring: the square of a 24-bit significand fits in a double's 53
      // bits, so the product is exact and only the additions round.
      const double v = x[l][i];
      s[l] += v * v;
    }
  for (std::size_t l = 0; l < L; ++l) out[l] = s[l];
}

// Each run starts with 0, so a window's energy is a difference of two entries. Samples 1, 2, 3
// give 0, 1, 5, 14, and the last two samples have 14 - 1 = 13.
template <std::size_t L>
void square_prefix_f64(const float* const* x, std::size_t n, double* p) {
  double s[L] = {};
  double* out[L];
  for (std::size_t l = 0; l < L; ++l) {
    // Runs lie n + 1 apart: with n = 3, the second trace starts at p[4].
    out[l] = p + l * (n + 1);
    out[l][0] = 0.0;
  }
  for (std::size_t i = 0; i < n; ++i)
#pragma GCC unroll 4
    for (std::size_t l = 0; l < L; ++l) {
      const double v = x[l][i];
      s[l] += v * v;
      out[l][i + 1] = s[l];
    }
}

#if defined(__x86_64__)
// Four traces at once: four samples of each are transposed so that one
// vector holds sample i of every trace; each lane then adds its squares in
// sample order exactly as the scalar loop does, and the running sums are
// transposed back into each trace's run.
__attribute__((target("avx2"))) void square_prefix4_avx2(const float* const* x, std::size_t n, double* p) {
  double* out[4];
  for (std::size_t l = 0; l < 4; ++l) {
    out[l] = p + l * (n + 1);
    out[l][0] = 0.0;
  }
  __m256d s = _mm256_setzero_pd();
  std::size_t i = 0;
  // Whole blocks of four only; with n = 10 the blocks start at 0 and 4, and the scalar loop below
  // takes samples 8 and 9.
  for (; i + 4 <= n; i += 4) {
    __m128 r0 = _mm_loadu_ps(x[0] + i), r1 = _mm_loadu_ps(x[1] + i), r2 = _mm_loadu_ps(x[2] + i),
           r3 = _mm_loadu_ps(x[3] + i);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    __m256d v = _mm256_cvtps_pd(r0);
    // s carries on while s0 keeps the sums after this sample. The four steps depend on each other
    // and cannot be merged without changing the rounding.
    const __m256d s0 = s = _mm256_add_pd(s, _mm256_mul_pd(v, v));
    v = _mm256_cvtps_pd(r1);
    const __m256d s1 = s = _mm256_add_pd(s, _mm256_mul_pd(v, v));
    v = _mm256_cvtps_pd(r2);
    const __m256d s2 = s = _mm256_add_pd(s, _mm256_mul_pd(v, v));
    v = _mm256_cvtps_pd(r3);
    const __m256d s3 = s = _mm256_add_pd(s, _mm256_mul_pd(v, v));
    // Unpacking works within 128-bit halves: t0 holds traces 0 and 2 after the first two samples,
    // t1 traces 1 and 3. The permutes then join low halves (0x20) for traces 0 and 1, high halves
    // (0x31) for traces 2 and 3.
    const __m256d t0 = _mm256_unpacklo_pd(s0, s1), t1 = _mm256_unpackhi_pd(s0, s1);
    const __m256d t2 = _mm256_unpacklo_pd(s2, s3), t3 = _mm256_unpackhi_pd(s2, s3);
    // The shift by one skips the leading 0. The last entry written is i + 4, at most n, so a store
    // stays inside its own run.
    _mm256_storeu_pd(out[0] + i + 1, _mm256_permute2f128_pd(t0, t2, 0x20));
    _mm256_storeu_pd(out[1] + i + 1, _mm256_permute2f128_pd(t1, t3, 0x20));
    _mm256_storeu_pd(out[2] + i + 1, _mm256_permute2f128_pd(t0, t2, 0x31));
    _mm256_storeu_pd(out[3] + i + 1, _mm256_permute2f128_pd(t1, t3, 0x31));
  }
  // The tail continues from the vector's sums; the aligned store requires the 32-byte alignment.
  alignas(32) double sums[4];
  _mm256_store_pd(sums, s);
  for (; i < n; ++i)
    for (std::size_t l = 0; l < 4; ++l) {
      const double v = x[l][i];
      sums[l] += v * v;
      out[l][i + 1] = sums[l];
    }
}
#endif

using SquarePrefix4 = void (*)(const float* const*, std::size_t, double*);
// Both forms must give identical bits, or results would depend on the processor.
constexpr quarvel_platform::cpu::Forms<SquarePrefix4> kSquarePrefix4{
    {quarvel_platform::cpu::Level::Baseline, square_prefix_f64<4>},
#if defined(__x86_64__)
    {quarvel_platform::cpu::Level::Avx2, square_prefix4_avx2},
#endif
};

// Calls kernel<L> for the lane count, in groups of at most kTraceLanes.
template <template <std::size_t> class K, typename Out>
void by_lanes(std::span<const float* const> traces, std::size_t n, Out* out, std::size_t out_stride_per_lane) {
  // Six traces run as a group of four and then one of two, the second writing from out + 4 *
  // stride. No traces means no call and no output.
  std::size_t done = 0;
  while (done < traces.size()) {
    const std::size_t l = std::min(kTraceLanes, traces.size() - done);
    const float* const* x = traces.data() + done;
    Out* o = out + done * out_stride_per_lane;
    switch (l) {
      case 4: K<4>::run(x, n, o); break;
      case 3: K<3>::run(x, n, o); break;
      case 2: K<2>::run(x, n, o); break;
      default: K<1>::run(x, n, o); break;
    }
    done += l;
  }
}

// A function template cannot be passed as a template template argument, so these structs wrap the
// kernels for by_lanes.
template <std::size_t L>
struct SumsF32 {
  static void run(const float* const* x, std::size_t n, float* o) { sums_f32<L>(x, n, o); }
};
template <std::size_t L>
struct SquareSumsF64 {
  static void run(const float* const* x, std::size_t n, double* o) { square_sums_f64<L>(x, n, o); }
};

}  // namespace

void sequential_sums_f32(std::span<const float* const> traces, std::size_t n, float* sums) {
  by_lanes<SumsF32>(traces, n, sums, 1);
}

void sequential_square_sums_f64(std::span<const float* const> traces, std::size_t n, double* sums) {
  by_lanes<SquareSumsF64>(traces, n, sums, 1);
}

void square_prefix_sums_f64(std::span<const float* const> traces, std::size_t n, double* prefix) {
  // The caller must pass one to four traces, as nothing is split here. For other counts the
  // assertion fires or, with assertions disabled, prefix stays unwritten.
  switch (traces.size()) {
    case 4: kSquarePrefix4.get()(traces.data(), n, prefix); break;
    case 3: square_prefix_f64<3>(traces.data(), n, prefix); break;
    case 2: square_prefix_f64<2>(traces.data(), n, prefix); break;
    case 1: square_prefix_f64<1>(traces.data(), n, prefix); break;
    default: assert(false && "at most kTraceLanes traces"); break;
  }
}

// Concerns calls with four traces only; fewer use the scalar template at any level.
quarvel_platform::cpu::Level square_prefix_form() { return kSquarePrefix4.chosen(); }

}  // namespace quarvel_seismic_runtime::processing
