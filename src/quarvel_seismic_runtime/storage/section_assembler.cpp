#include "quarvel_seismic_runtime/storage/section_assembler.hpp"

#include <cstring>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

namespace quarvel_seismic_runtime::storage::section_assembler {

namespace algo = quarvel_platform::algo;

namespace {

[[noreturn]] void out_of_range(const char* what) {
  throw SeismicStoreError::message(fmt::format("section assembly {} range lies outside its buffer", what));
}

// [begin, begin + len) inside a buffer of `size` elements.
bool fits(std::uint64_t begin, std::uint64_t len, std::uint64_t size) {
  const auto end = algo::checked_add(begin, len);
  return end && *end <= size;
}

// The section's traces of one tile of a qmvol store, read from the file
// straight into the plane: one positional read per run of traces adjacent in
// the tile (a whole inline of a tile is one run). The same checks as
// copy_tile_into_section, and the map's pages stay untouched: a first
// section in a fresh process would take a fault per page of them.
void read_tile_section_positional(const qmvol::QmvolReader& reader, SectionAxis axis,
                                  const TraceMajorTileLayout& layout, const SectionTileIntersection& intersection,
                                  std::span<float> section_amplitudes) {
  const std::uint64_t c = layout.samples();
  const std::uint64_t tile_len = reader.tile_geometry().amplitude_tile_len();
  const std::uint64_t start = intersection.trace_range[0];
  const std::uint64_t len = intersection.trace_len();
  auto tile_offset = [&](std::uint64_t d) {
    const std::uint64_t li = axis == SectionAxis::Inline ? intersection.local_index : d;
    const std::uint64_t lx = axis == SectionAxis::Inline ? d : intersection.local_index;
    return layout.amplitude_trace_offset(li, lx);
  };
  auto plane_offset = [&](std::uint64_t d) {
    const auto dst = algo::checked_mul(start + d, c);
    if (!dst) out_of_range("plane");
    if (!fits(*dst, c, section_amplitudes.size())) out_of_range("plane");
    return *dst;
  };
  for (std::uint64_t d = 0; d < len;) {
    const std::uint64_t off = tile_offset(d);
    if (!fits(off, c, tile_len)) out_of_range("tile");
    const std::uint64_t dst = plane_offset(d);
    std::uint64_t run = 1;
    for (; d + run < len; ++run) {
      const std::uint64_t next = tile_offset(d + run);
      if (!fits(next, c, tile_len)) out_of_range("tile");
      plane_offset(d + run);
      if (next != off + run * c) break;
    }
    if (c > 0)
      reader.read_tile_values(
          intersection.tile, static_cast<std::size_t>(off),
          section_amplitudes.subspan(static_cast<std::size_t>(dst), static_cast<std::size_t>(run * c)));
    d += run;
  }
}

void copy_tile_occupancy_into_section(SectionAxis axis, const TraceMajorTileLayout& layout,
                                      const SectionTileIntersection& intersection,
                                      std::span<const std::uint8_t> tile_occupancy,
                                      std::span<std::uint8_t> section_occupancy) {
  for (std::uint64_t d = 0; d < intersection.trace_len(); ++d) {
    const std::uint64_t li = axis == SectionAxis::Inline ? intersection.local_index : d;
    const std::uint64_t lx = axis == SectionAxis::Inline ? d : intersection.local_index;
    const std::uint64_t o = layout.occupancy_index(li, lx);
    const std::uint64_t t = intersection.trace_range[0] + d;
    if (o >= tile_occupancy.size()) out_of_range("tile occupancy");
    if (t >= section_occupancy.size()) out_of_range("plane occupancy");
    section_occupancy[t] = tile_occupancy[o];
  }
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
    const auto dst = algo::checked_mul(t, c);
    if (!dst) out_of_range("plane");
    if (!fits(off, c, tile_amplitudes.size())) out_of_range("tile");
    if (!fits(*dst, c, section_amplitudes.size())) out_of_range("plane");
    std::memcpy(section_amplitudes.data() + *dst, tile_amplitudes.data() + off, c * sizeof(float));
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
    throw SeismicStoreError::message(
        fmt::format("volume axes are shorter than its shape [{}, {}, {}]: {} inline and {} crossline coordinates",
                    shape[0], shape[1], shape[2], axes.ilines.size(), axes.xlines.size()));

  SectionPlane plane;
  plane.axis = axis;
  plane.index = index;
  plane.traces = axis == SectionAxis::Inline ? shape[1] : shape[0];
  plane.samples = shape[2];
  const auto product = algo::checked_mul(plane.traces, plane.samples);
  if (!product || *product > SIZE_MAX / sizeof(float))
    throw SeismicStoreError::message(
        fmt::format("section of {} traces by {} samples is too large", plane.traces, plane.samples));
  const std::uint64_t cells = *product;
  // The plane is written whole: its pages fault in with one call.
  quarvel_platform::memory::reserve_prefaulted(plane.amplitudes, static_cast<std::size_t>(cells));
  plane.amplitudes.assign(cells, 0.0f);
  if (volume_has_occupancy(reader)) plane.occupancy.emplace(plane.traces, 0);

  const auto layout = g.trace_major_layout();
  const auto* qmvol_reader = dynamic_cast<const qmvol::QmvolReader*>(&reader);
  for (const TileCoord& tile : g.section_tiles(axis, index)) {
    const auto intersection = g.section_intersection(axis, index, tile);
    if (!intersection) continue;
    if (qmvol_reader) {
      read_tile_section_positional(*qmvol_reader, axis, layout, *intersection, plane.amplitudes);
      const auto occupancy = reader.read_tile_occupancy(tile);
      if (occupancy && plane.occupancy)
        copy_tile_occupancy_into_section(axis, layout, *intersection, occupancy->as_slice(), *plane.occupancy);
      continue;
    }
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

std::vector<float> read_sample_slice(const VolumeStoreReader& reader, std::uint64_t sample) {
  const TileGeometry& g = reader.tile_geometry();
  const Shape3& shape = g.shape();
  if (sample >= shape[2]) throw SeismicStoreError::invalid_section_index(sample, shape[2]);
  const auto product = algo::checked_mul(shape[0], shape[1]);
  if (!product || *product > SIZE_MAX / sizeof(float))
    throw SeismicStoreError::message(
        fmt::format("slice of {} inlines by {} crosslines is too large", shape[0], shape[1]));
  const std::uint64_t cells = *product;
  namespace mem = quarvel_platform::memory;
  std::vector<float> slice;
  mem::reserve_prefaulted(slice, static_cast<std::size_t>(cells));
  slice.resize(static_cast<std::size_t>(cells));
  const auto layout = g.trace_major_layout();
  // A slice takes one sample of every trace, so every page of a store whose
  // traces are shorter than a page: from a qmvol file, positional reads of
  // each tile's span into one reused buffer copy those pages faster than a
  // mapping takes them in, even populated ahead.
  const auto* qmvol_reader = dynamic_cast<const qmvol::QmvolReader*>(&reader);
  std::vector<float> span_buffer;
  if (qmvol_reader)
    mem::reserve_large(span_buffer, static_cast<std::size_t>(g.amplitude_tile_len()), mem::Prefault::Yes);
  for (const TileCoord& t : g.iter_tiles()) {
    const TileExtent e = g.tile_extent(t);
    if (e.effective_shape[0] == 0 || e.effective_shape[1] == 0) continue;
    const std::uint64_t first = layout.amplitude_trace_offset(0, 0) + sample;
    const std::uint64_t last =
        layout.amplitude_trace_offset(e.effective_shape[0] - 1, e.effective_shape[1] - 1) + sample;
    std::optional<StoreBuffer<float>> buffer;
    const float* base;  // element `first` of the tile
    if (qmvol_reader) {
      if (last >= g.amplitude_tile_len()) out_of_range("tile");
      span_buffer.resize(static_cast<std::size_t>(last - first + 1));
      qmvol_reader->read_tile_values(t, static_cast<std::size_t>(first), span_buffer);
      base = span_buffer.data();
    } else {
      buffer.emplace(reader.read_tile(t));
      const std::span<const float> tile = buffer->as_slice();
      if (last >= tile.size()) out_of_range("tile");
      base = tile.data() + first;
    }
    for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li) {
      float* row = slice.data() + (e.origin[0] + li) * shape[1] + e.origin[1];
      for (std::uint64_t lx = 0; lx < e.effective_shape[1]; ++lx)
        row[lx] = base[layout.amplitude_trace_offset(li, lx) - layout.amplitude_trace_offset(0, 0)];
    }
  }
  return slice;
}

}  // namespace quarvel_seismic_runtime::storage::section_assembler
