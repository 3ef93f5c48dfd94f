#pragma once
// The inner loop of the NMO correction and the semblance scan: one trace read
// along a moveout curve at every output sample. Each output value has the
// bits of linear_interpolate_trace_sample at nmo_input_time_ms_from_precomputed
// (the vector form does the same IEEE operations lane by lane, without fused
// multiply-adds).

#include <cstddef>
#include <span>

#include "quarvel_platform/cpu/level.hpp"

namespace quarvel_seismic_runtime::gather_processing {

// out[s] = trace at 1000 * sqrt(q[s] + x2 * s2[s]) ms for s < q.size(), with
// s2[s] = slowness_squared_per_sample[s] when given, else slowness_squared.
void interpolate_along_moveout(std::span<const float> trace, std::span<const float> zero_offset_time_squared_s2,
                               const float* slowness_squared_per_sample, float slowness_squared,
                               float offset_squared_m2, float sample_interval_ms, float* out);

// The form of the row loop at the current processor level: the baseline's
// (one sample at a time), or from AVX2 on eight at a time.
quarvel_platform::cpu::Level moveout_row_form();

}  // namespace quarvel_seismic_runtime::gather_processing
