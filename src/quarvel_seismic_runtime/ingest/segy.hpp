#pragma once
// SEG-Y post-stack import into a new qmvol store. The trace headers are
// read once; the path follows the survey's geometry: a complete grid is
// written into the store tile by tile straight from the file
// (ingest/segy_tiles.hpp), a grid with missing traces the same way with a
// fill value and an occupancy mask (ingest/sparse.hpp); pre-stack surveys
// and every other geometry are refused. The store gets the survey's map
// placement and the export bundle of the source's headers, and is returned
// reopened. The in-memory loads below build the same volume in one array.

#include <filesystem>
#include <optional>

#include "quarvel_seismic_runtime/ingest/options.hpp"
#include "quarvel_seismic_runtime/store.hpp"
#include "quarvel_seismic_runtime/storage/volume_store.hpp"

namespace quarvel_seismic_runtime::ingest {

using quarvel_seismic_io::reader::SegyReader;

// A survey loaded into memory: data [inlines, crosslines, samples], and the
// occupancy of a regularized load.
struct SourceVolume {
  metadata::SourceIdentity source;
  metadata::VolumeAxes axes;
  std::optional<metadata::CoordinateReferenceBinding> coordinate_reference_binding;
  std::optional<metadata::SurveySpatialDescriptor> spatial;
  storage::DenseVolume data;
  std::optional<storage::DenseOccupancy> occupancy;
};

store::StoreHandle ingest_segy(const std::filesystem::path& path, const std::filesystem::path& store_root,
                               IngestOptions options);

SourceVolume load_source_volume_with_options(const std::filesystem::path& path, const IngestOptions& options);

SourceVolume load_dense_regular_poststack(const std::filesystem::path& path, const FileSummary& summary,
                                          const SegyReader& reader, const GeometryReport& report,
                                          std::optional<metadata::CoordinateReferenceBinding> binding,
                                          std::optional<metadata::SurveySpatialDescriptor> spatial);

enum class IngestPath { DenseInMemory, StreamedSparse };
// The path of a post-stack survey: a complete grid is loaded whole, a sparse
// one under RegularizeToDense is streamed; every other survey is refused
// with UnsupportedSurveyGeometry.
IngestPath choose_ingest_path(const GeometryReport& report, const SparseSurveyPolicy& policy);

// The file opened and analysed as every SEG-Y import does it.
struct OpenedSurvey {
  FileSummary summary;
  SegyReader reader;
  GeometryReport report;
};
OpenedSurvey open_survey(const std::filesystem::path& path, const IngestOptions& options);

}  // namespace quarvel_seismic_runtime::ingest
