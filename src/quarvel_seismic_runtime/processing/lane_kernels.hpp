#pragma once
// Sequential sums over several traces at once. Each trace's sum runs in
// sample order exactly as a one-trace loop would (same bits), but the
// independent chains of up to kTraceLanes traces overlap, hiding the latency
// of each addition.

#include <cstddef>
#include <span>

#include "quarvel_platform/cpu/level.hpp"

namespace quarvel_seismic_runtime::processing {

inline constexpr std::size_t kTraceLanes = 4;

// sums[l] = ((x_l[0] + x_l[1]) + x_l[2]) + ... in single precision.
void sequential_sums_f32(std::span<const float* const> traces, std::size_t n, float* sums);

// sums[l] = sum of double(x_l[i])^2 in sample order, in double precision.
void sequential_square_sums_f64(std::span<const float* const> traces, std::size_t n, double* sums);

// prefix[l * (n + 1) + i] = sum of double(x_l[j])^2 for j < i, for i in
// [0, n]: one run of n + 1 running sums per trace.
void square_prefix_sums_f64(std::span<const float* const> traces, std::size_t n, double* prefix);
// The form of the running sums of four traces at the current processor
// level: the baseline's, or from AVX2 on four samples of the four at once.
quarvel_platform::cpu::Level square_prefix_form();

}  // namespace quarvel_seismic_runtime::processing
