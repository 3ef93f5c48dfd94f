#pragma once
// Gathers for the kernel tests: offset gathers in the time domain.

#include <cstdint>
#include <vector>

#include "quarvel_seismic_runtime/prestack_store/handle.hpp"

namespace quarvel_seismic_runtime::testing {

// Zero amplitudes; samples `dt_ms` apart from `first_ms`.
inline prestack_store::GatherPlane offset_gather(std::vector<double> offsets, std::uint64_t samples, float dt_ms,
                                                 float first_ms = 0.0f) {
  prestack_store::GatherPlane g;
  g.label = "gather";
  g.traces = offsets.size();
  g.samples = samples;
  g.horizontal_axis = std::move(offsets);
  for (std::uint64_t s = 0; s < samples; ++s) g.sample_axis.push_back(first_ms + dt_ms * static_cast<float>(s));
  g.amplitudes.assign(g.traces * samples, 0.0f);
  return g;
}

// Every trace holds its sample indices (0, 1, 2, ...).
inline prestack_store::GatherPlane ramp_gather(std::vector<double> offsets, std::uint64_t samples, float dt_ms,
                                               float first_ms = 0.0f) {
  prestack_store::GatherPlane g = offset_gather(std::move(offsets), samples, dt_ms, first_ms);
  for (std::uint64_t k = 0; k < g.traces; ++k)
    for (std::uint64_t s = 0; s < samples; ++s) g.amplitudes[k * samples + s] = static_cast<float>(s);
  return g;
}

}  // namespace quarvel_seismic_runtime::testing
