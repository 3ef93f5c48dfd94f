/*
 * Supplies the store tests with metadata and manifests built in memory, raw float files read back
 * as vectors, and thrown store errors turned into text that can be compared. The manifest fixture
 * takes its volume from the metadata fixture but states its tile and grid numbers by hand, so the
 * two must be changed together. No state is shared between the helpers.
 */
#pragma once
// Fixtures of the store tests: volume metadata of a given shape and a
// scratch folder per test.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/metadata/volume_metadata.hpp"
#include "quarvel_seismic_runtime/storage/qmvolc.hpp"

namespace quarvel_seismic_runtime::testing {

// The axes get one entry per index, so their lengths match the shape and a zero dimension gives an
// empty axis. A shape of [3, 3, 3] gives inlines 100, 101, 102, crosslines 200, 202, 204 and times
// 0, 4, 8; the 4 ms step agrees with the interval of 4000 us.
inline metadata::VolumeMetadata volume_of_shape(std::uint64_t ni, std::uint64_t nx, std::uint64_t ns) {
  metadata::VolumeMetadata v;
  v.kind = metadata::DatasetKind::Source;
  v.store_id = "store-1";
  v.source.source_path = "/data/survey.sgy";
  v.source.sample_format_code = 5;
  v.source.sample_data_fidelity = metadata::segy_sample_data_fidelity(5);
  v.source.samples_per_trace = ns;
  v.source.trace_count = ni * nx;
  v.source.sample_interval_us = 4000;
  v.source.geometry.inline_field = {"INLINE_3D", 189, "I32"};
  v.source.geometry.crossline_field = {"CROSSLINE_3D", 193, "I32"};
  v.shape = {ni, nx, ns};
  std::vector<double> il, xl;
  std::vector<float> t;
  for (std::uint64_t i = 0; i < ni; ++i) il.push_back(100.0 + static_cast<double>(i));
  for (std::uint64_t x = 0; x < nx; ++x) xl.push_back(200.0 + 2.0 * static_cast<double>(x));
  for (std::uint64_t s = 0; s < ns; ++s) t.push_back(4.0f * static_cast<float>(s));
  v.axes = metadata::VolumeAxes::from_time_axis(std::move(il), std::move(xl), std::move(t));
  v.created_by = "quarvel-seismic-runtime-0.1.0";
  return v;
}

// A file of native 32-bit floats.
inline std::vector<float> read_floats(const std::filesystem::path& p) {
  const std::string bytes = quarvel_platform::fs::read_file(p);
  // The division rounds down, so a trailing partial float is dropped: 10 bytes give 2 values.
  std::vector<float> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

// A valid qmvolc manifest: volume [10, 7, 50] in tiles [4, 4, 50], a 3 x 2
// grid of 800-sample tiles, lz4 over bitshuffle, lossless.
inline storage::qmvolc::QmvolcManifest example_qmvolc_manifest() {
  storage::qmvolc::QmvolcManifest m;
  m.format = "qmvolc";
  m.version = 1;
  m.volume = volume_of_shape(10, 7, 50);
  m.tile_shape = {4, 4, 50};
  // 10 / 4 and 7 / 4, both rounded up; the 6 tiles below are their product.
  m.tile_grid_shape = {3, 2};
  m.sample_type = "f32";
  m.endianness = "little";
  m.amplitude_encoding = {"native", "lz4", {"bitshuffle_g8"}, std::nullopt, true};
  m.amplitude_tile_sample_count = 800;
  m.tile_count = 6;
  return m;
}

// The display text of the store error `f` throws, "" when it succeeds.
inline std::string error_of(const std::function<void()>& f) {
  // Other exception types pass through and fail the calling test instead of being reported as
  // store errors.
  try {
    f();
  } catch (const SeismicStoreError& e) {
    return e.text();
  }
  return "";
}

class ScratchDir {
 public:
  ScratchDir() : dir_(quarvel_platform::fs::TempDir::create("quarvel-store-test-")) {}
  const std::filesystem::path& path() const { return dir_.path(); }
  // Joins the name to the folder path only; nothing is created on disk.
  std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }

 private:
  quarvel_platform::fs::TempDir dir_;
};

}  // namespace quarvel_seismic_runtime::testing
