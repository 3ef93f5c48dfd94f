#include "quarvel_seismic_runtime/storage/section_assembler.hpp"

#include <cstring>

#include <fmt/format.h>

#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::storage::section_assembler {

namespace {

[[noreturn]] void out_of_range(const char* what) {
  throw SeismicStoreError::message(fmt::format("section assembly {} range lies outside its buffer", what));
}

// [begin, begin + len) inside a buffer of `size` elements.
bool fits(std::uint64_t begin, std::uint64_t len, std::uint64_t size) {
  std::uint64_t end;
  return !__builtin_add_overflow(begin, len, &end) && end <= size;
}

}  // namespace

void validate_section_index(const VolumeMetadata& volume, SectionAxis axis, std::uint64_t index) {
  const std::uint64_t len = axis == SectionAxis::Inline ? volume.shape[0] : volume.shape[1];
  if (index >= len) throw SeismicStoreError::invalid_section_index(index, len);
}

bool volume_has_occupancy(const VolumeStoreReader& reader) {
  try {
    return reader.read_tile_occupancy(TileCoord{0, 0}).has_value();
  } catch (const SeismicStoreError&) {
    return false;
  }
}

void copy_tile_into_section(SectionAxis axis, const TraceMajorTileLayout& layout,
                            const SectionTileIntersection& intersection, std::span<const float> tile_amplitudes,
                            std::optional<std::span<const std::uint8_t>> tile_occupancy,
                            std::span<float> section_amplitudes,
                            std::optional<std::span<std::uint8_t>> section_occupancy) {
  const std::uint64_t c = layout.samples();
  const std::uint64_t start = intersection.trace_range[0];
  for (std::uint64_t d = 0; d < intersection.trace_len(); ++d) {
    const std::uint64_t li = axis == SectionAxis::Inline ? intersection.local_index : d;
    const std::uint64_t lx = axis == SectionAxis::Inline ? d : intersection.local_index;
    const std::uint64_t off = layout.amplitude_trace_offset(li, lx);
    const std::uint64_t t = start + d;
    std::uint64_t dst;
    if (__builtin_mul_overflow(t, c, &dst)) out_of_range("plane");
    if (!fits(off, c, tile_amplitudes.size())) out_of_range("tile");
    if (!fits(dst, c, section_amplitudes.size())) out_of_range("plane");
    std::memcpy(section_amplitudes.data() + dst, tile_amplitudes.data() + off, c * sizeof(float));
    if (tile_occupancy && section_occupancy) {
      const std::uint64_t o = layout.occupancy_index(li, lx);
      if (o >= tile_occupancy->size()) out_of_range("tile occupancy");
      if (t >= section_occupancy->size()) out_of_range("plane occupancy");
      (*section_occupancy)[t] = (*tile_occupancy)[o];
    }
  }
}

SectionPlane read_section_plane(const VolumeStoreReader& reader, SectionAxis axis, std::uint64_t index) {
  const VolumeMetadata& volume = reader.volume();
  const TileGeometry& g = reader.tile_geometry();
  validate_section_index(volume, axis, index);
  const auto& shape = volume.shape;
  const auto& axes = volume.axes;
  if (axes.ilines.size() < shape[0] || axes.xlines.size() < shape[1])
    throw SeismicStoreError::message(fmt::format(
        "volume axes are shorter than its shape [{}, {}, {}]: {} inline and {} crossline coordinates", shape[0],
        shape[1], shape[2], axes.ilines.size(), axes.xlines.size()));

  SectionPlane plane;
  plane.axis = axis;
  plane.index = index;
  plane.traces = axis == SectionAxis::Inline ? shape[1] : shape[0];
  plane.samples = shape[2];
  std::uint64_t cells;
  if (__builtin_mul_overflow(plane.traces, plane.samples, &cells) || cells > SIZE_MAX / sizeof(float))
    throw SeismicStoreError::message(
        fmt::format("section of {} traces by {} samples is too large", plane.traces, plane.samples));
  plane.amplitudes.assign(cells, 0.0f);
  if (volume_has_occupancy(reader)) plane.occupancy.emplace(plane.traces, 0);

  const auto layout = g.trace_major_layout();
  for (const TileCoord& tile : g.section_tiles(axis, index)) {
    const auto intersection = g.section_intersection(axis, index, tile);
    if (!intersection) continue;
    const StoreBuffer<float> amplitudes = reader.read_tile(tile);
    const auto occupancy = reader.read_tile_occupancy(tile);
    std::optional<std::span<const std::uint8_t>> tile_occ;
    if (occupancy) tile_occ = occupancy->as_slice();
    std::optional<std::span<std::uint8_t>> plane_occ;
    if (plane.occupancy) plane_occ = std::span<std::uint8_t>(*plane.occupancy);
    copy_tile_into_section(axis, layout, *intersection, amplitudes.as_slice(), tile_occ, plane.amplitudes, plane_occ);
  }

  if (axis == SectionAxis::Inline) {
    plane.horizontal_axis = axes.xlines;
    plane.coordinate_value = axes.ilines[index];
  } else {
    plane.horizontal_axis = axes.ilines;
    plane.coordinate_value = axes.xlines[index];
  }
  plane.sample_axis = axes.sample_axis_ms;
  return plane;
}

}  // namespace quarvel_seismic_runtime::storage::section_assembler
