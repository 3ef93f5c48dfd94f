#pragma once
// Stores for the horizon tests: a small qmvol store written by the store
// writer, with or without a grid transform and a coordinate reference.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "quarvel_seismic_runtime/horizons/coordinate_references.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::testing {

struct StoreSpec {
  std::uint64_t inlines = 5;
  std::uint64_t xlines = 3;
  // Origin (0, 0), inline basis (10, 0), crossline basis (0, 20) unless told otherwise.
  std::optional<horizons::SurveyGridTransform> grid = horizons::SurveyGridTransform{{0, 0}, {10, 0}, {0, 20}};
  std::optional<std::string> crs_id = "EPSG:32631";
};

inline std::filesystem::path write_horizon_test_store(const std::filesystem::path& root, const StoreSpec& spec = {}) {
  auto volume = volume_of_shape(spec.inlines, spec.xlines, 2);
  quarvel_seismic::contracts::domain::SurveySpatialDescriptor spatial;
  spatial.grid_transform = spec.grid;
  if (spec.crs_id) {
    horizons::CoordinateReferenceDescriptor d;
    d.id = spec.crs_id;
    spatial.coordinate_reference = d;
    horizons::CoordinateReferenceBinding b;
    b.detected = d;
    b.effective = d;
    b.source = quarvel_seismic::contracts::domain::CoordinateReferenceSource::Header;
    volume.coordinate_reference_binding = b;
  }
  volume.spatial = spatial;
  auto writer = storage::qmvol::QmvolWriter::create(root, volume, {spec.inlines, spec.xlines, 2}, false);
  writer.finalize();
  return root;
}

inline std::filesystem::path write_text(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace quarvel_seismic_runtime::testing
