#pragma once
// The synthetic post-stack volume the store benchmarks write: inline and
// crossline numbers from 1, a 2 ms time axis, IEEE floats.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarvel_seismic_runtime/metadata/volume_metadata.hpp"

namespace quarvel_bench {

inline quarvel_seismic_runtime::metadata::VolumeMetadata synthetic_volume(const std::array<std::uint64_t, 3>& shape) {
  namespace metadata = quarvel_seismic_runtime::metadata;
  metadata::VolumeMetadata v;
  v.store_id = "bench";
  v.shape = shape;
  v.source.sample_format_code = 5;
  std::vector<double> il(shape[0]), xl(shape[1]);
  std::vector<float> t(shape[2]);
  for (std::size_t i = 0; i < il.size(); ++i) il[i] = static_cast<double>(i + 1);
  for (std::size_t i = 0; i < xl.size(); ++i) xl[i] = static_cast<double>(i + 1);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = 2.0f * static_cast<float>(i);
  v.axes = metadata::VolumeAxes::from_time_axis(il, xl, t);
  v.created_by = "bench";
  return v;
}

}  // namespace quarvel_bench
