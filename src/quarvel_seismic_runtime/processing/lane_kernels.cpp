#include "quarvel_seismic_runtime/processing/lane_kernels.hpp"

#include <algorithm>
#include <cassert>

namespace quarvel_seismic_runtime::compute {

namespace {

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
      const double v = x[l][i];
      s[l] += v * v;
    }
  for (std::size_t l = 0; l < L; ++l) out[l] = s[l];
}

template <std::size_t L>
void square_prefix_f64(const float* const* x, std::size_t n, double* p) {
  double s[L] = {};
  double* out[L];
  for (std::size_t l = 0; l < L; ++l) {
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

// Calls kernel<L> for the lane count, in groups of at most kTraceLanes.
template <template <std::size_t> class K, typename Out>
void by_lanes(std::span<const float* const> traces, std::size_t n, Out* out, std::size_t out_stride_per_lane) {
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
  switch (traces.size()) {
    case 4: square_prefix_f64<4>(traces.data(), n, prefix); break;
    case 3: square_prefix_f64<3>(traces.data(), n, prefix); break;
    case 2: square_prefix_f64<2>(traces.data(), n, prefix); break;
    case 1: square_prefix_f64<1>(traces.data(), n, prefix); break;
    default: assert(false && "at most kTraceLanes traces"); break;
  }
}

}  // namespace quarvel_seismic_runtime::compute
