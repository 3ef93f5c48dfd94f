/*
 * Supplies the shape and the manifest from which a benchmark creates its synthetic offset-gather
 * store. A caller first settles the four sizes, from the environment or its own default, then
 * passes them on to get a manifest with regular axes. No amplitudes are made here; the caller
 * writes those itself, with the stride the manifest reports.
 */
#pragma once
// The generated offset-gather stores the gather benchmarks share.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "quarvel_seismic_runtime/prestack_store/qmgath.hpp"

namespace quarvel_bench {

// [inlines, crosslines, offsets, samples]: QUARVEL_BENCH_GATHER_SHAPE
// ("ni,nx,nt,ns") when set, else the benchmark's own.
inline std::array<std::uint64_t, 4> gather_shape(std::array<std::uint64_t, 4> fallback) {
  if (const char* s = std::getenv("QUARVEL_BENCH_GATHER_SHAPE")) {
    std::array<std::uint64_t, 4> out{};
    // All four numbers must be read, or the override is dropped as a whole: "100,100,60" matches
    // three and yields the fallback, not a half-filled shape.
    if (std::sscanf(s, "%lu,%lu,%lu,%lu", &out[0], &out[1], &out[2], &out[3]) == 4) return out;
  }
  return fallback;
}

// Inlines from 1000, crosslines from 2000, offsets every 50 m, 4 ms samples.
inline quarvel_seismic_runtime::prestack_store::QmgathManifest offset_gather_manifest(
    const std::array<std::uint64_t, 4>& s) {
  namespace metadata = quarvel_seismic_runtime::metadata;
  using namespace quarvel_seismic_runtime::prestack_store;
  metadata::VolumeMetadata v;
  v.store_id = "bench";
  // The volume shape leaves out the offset count s[2]; the offsets reach the manifest as their own
  // axis below.
  v.shape = {s[0], s[1], s[3]};
  v.source.sample_format_code = 5;
  // 4000 microseconds has to agree with the 4 ms step of the time axis below.
  v.source.sample_interval_us = 4000;
  std::vector<double> il(s[0]), xl(s[1]), offsets(s[2]);
  std::vector<float> t(s[3]);
  for (std::size_t i = 0; i < il.size(); ++i) il[i] = static_cast<double>(1000 + i);
  for (std::size_t i = 0; i < xl.size(); ++i) xl[i] = static_cast<double>(2000 + i);
  for (std::size_t i = 0; i < offsets.size(); ++i) offsets[i] = 50.0 * static_cast<double>(i);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = 4.0f * static_cast<float>(i);
  v.axes = metadata::VolumeAxes::from_time_axis(il, xl, t);
  v.created_by = "bench";
  return QmgathManifest::make(std::move(v), SeismicLayout::PreStack3DOffset, GatherAxisKind::Offset,
                              std::move(offsets));
}

}  // namespace quarvel_bench
