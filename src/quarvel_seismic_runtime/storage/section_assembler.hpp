#pragma once
// One inline or crossline section of a post-stack volume, assembled from the
// tiles it crosses: only those tiles are read, one block copy per trace; and
// the slice of one sample across every trace.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarvel_seismic_runtime/storage/volume_store.hpp"

namespace quarvel_seismic_runtime::store {

using storage::SectionAxis;

struct SectionPlane {
  SectionAxis axis = SectionAxis::Inline;
  std::uint64_t index = 0;
  double coordinate_value = 0.0;
  std::uint64_t traces = 0;
  std::uint64_t samples = 0;
  std::vector<double> horizontal_axis;
  std::vector<float> sample_axis;
  std::vector<float> amplitudes;  // traces x samples, trace-major
  std::optional<std::vector<std::uint8_t>> occupancy;
};

}  // namespace quarvel_seismic_runtime::store

namespace quarvel_seismic_runtime::storage::section_assembler {

using store::SectionPlane;

// Refuses an index at or past the axis length (InvalidSectionIndex), and
// axes whose coordinate lists are shorter than the shape (Message).
SectionPlane read_section_plane(const VolumeStoreReader& reader, SectionAxis axis, std::uint64_t index);
// Traces [first_trace, end_trace) of the section, samples [first_sample,
// end_sample) of each: only the tiles and samples of the window are read.
// The plane keeps the section's index and coordinate; its horizontal and
// sample axes, amplitudes and occupancy are the window's. The same refusals
// as read_section_plane, and a window outside the section (Message).
SectionPlane read_section_window(const VolumeStoreReader& reader, SectionAxis axis, std::uint64_t index,
                                 std::uint64_t first_trace, std::uint64_t end_trace, std::uint64_t first_sample,
                                 std::uint64_t end_sample);

// One sample of every trace (a time or depth slice), inline-major: element
// i x nx + x is sample `sample` of the trace at inline index i, crossline
// index x. Refuses a sample at or past the sample count (InvalidSectionIndex).
std::vector<float> read_sample_slice(const VolumeStoreReader& reader, std::uint64_t sample);

void validate_section_index(const VolumeMetadata& volume, SectionAxis axis, std::uint64_t index);
// Whether tile (0, 0) reads with occupancy bytes; a failing read is false.
bool volume_has_occupancy(const VolumeStoreReader& reader);
// Copies the section's traces of one tile into the plane. Tile and plane
// ranges are checked: a short tile or plane is a Message, never a read past
// a buffer.
void copy_tile_into_section(SectionAxis axis, const TraceMajorTileLayout& layout,
                            const SectionTileIntersection& intersection, std::span<const float> tile_amplitudes,
                            std::optional<std::span<const std::uint8_t>> tile_occupancy,
                            std::span<float> section_amplitudes,
                            std::optional<std::span<std::uint8_t>> section_occupancy);

}  // namespace quarvel_seismic_runtime::storage::section_assembler
