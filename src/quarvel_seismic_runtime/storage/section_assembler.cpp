/*
 * Builds planes of samples out of a tiled volume: a section along one inline or crossline, whole
 * or cut to a window, and a slice at one sample. A section read checks its arguments, sizes the
 * plane, then visits the tiles the section crosses and clips each to the window. Traces lie in
 * window order with their samples contiguous. A qmvol reader is asked for just the needed value
 * ranges; other readers hand over a tile buffer to copy from. Tile and plane ranges are checked
 * before section data moves, and a bad one throws.
 */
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

// Never returns, so callers can use it as a guard and go on to use the checked value.
[[noreturn]] void out_of_range(const char* what) {
  throw SeismicStoreError::message(fmt::format("section assembly {} range lies outside its buffer", what));
}

// Which part of one tile's intersection with a section a window of the
// section takes: tile traces [d0, d1) (counted from the intersection's
// first trace) go to window traces from `to`, samples [s0, s1) of each.
struct TileWindow {
  // All ranges are half-open. The sample range is the same for every tile of a window, while d0,
  // d1 and `to` are worked out per tile.
  std::uint64_t d0 = 0, d1 = 0;
  std::uint64_t to = 0;
  std::uint64_t s0 = 0, s1 = 0;
  std::uint64_t samples() const { return s1 - s0; }
};

// The part of `intersection` inside window traces [first, end), or none.
std::optional<TileWindow> tile_window(const SectionTileIntersection& intersection, std::uint64_t first,
                                      std::uint64_t end, std::uint64_t s0, std::uint64_t s1) {
  const std::uint64_t r0 = intersection.trace_range[0], r1 = intersection.trace_range[1];
  // For example, a tile covering traces [64, 128) and a window [100, 300) overlap in [100, 128):
  // that gives d0 = 36, d1 = 64 and `to` = 0. The next tile, [128, 192), gives d0 = 0, d1 = 64 and
  // `to` = 28, directly after the first.
  const std::uint64_t a = std::max(first, r0), b = std::min(end, r1);
  // Equal bounds count as no overlap, which covers ranges that merely touch and an empty window.
  if (a >= b) return std::nullopt;
  return TileWindow{a - r0, b - r0, a - first, s0, s1};
}

// An inline section holds the local inline fixed and d counts crosslines; a crossline section
// swaps the two roles. The result is where the trace's first sample lies in the tile, so callers
// add s0 themselves.
std::uint64_t tile_trace_offset(SectionAxis axis, const TraceMajorTileLayout& layout,
                                const SectionTileIntersection& intersection, std::uint64_t d) {
  const std::uint64_t li = axis == SectionAxis::Inline ? intersection.local_index : d;
  const std::uint64_t lx = axis == SectionAxis::Inline ? d : intersection.local_index;
  return layout.amplitude_trace_offset(li, lx);
}

// Has to swap the axes exactly as tile_trace_offset does, or flags would be attached to the wrong
// traces. There is one flag per trace, so no sample offset is added.
std::uint64_t tile_occupancy_index(SectionAxis axis, const TraceMajorTileLayout& layout,
                                   const SectionTileIntersection& intersection, std::uint64_t d) {
  const std::uint64_t li = axis == SectionAxis::Inline ? intersection.local_index : d;
  const std::uint64_t lx = axis == SectionAxis::Inline ? d : intersection.local_index;
  return layout.occupancy_index(li, lx);
}

// The window's traces of one tile of a qmvol store, read from the file
// straight into the plane: one positional read per run of traces adjacent in
// the tile (a whole inline of a tile is one run when whole traces are
// read). The same checks as copy_tile_into_section, and the map's pages stay
// untouched: a first section in a fresh process would take a fault per page
// of them.
void read_tile_section_positional(const qmvol::QmvolReader& reader, SectionAxis axis,
                                  const TraceMajorTileLayout& layout, const SectionTileIntersection& intersection,
                                  const TileWindow& w, std::span<float> section_amplitudes) {
  const std::uint64_t c = layout.samples();
  const std::uint64_t n = w.samples();
  const std::uint64_t tile_len = reader.tile_geometry().amplitude_tile_len();
  auto tile_offset = [&](std::uint64_t d) {
    const std::uint64_t off = tile_trace_offset(axis, layout, intersection, d) + w.s0;
    // The test of s1 against the trace length is separate because a range running past its own
    // trace can still fit in the tile, where it would pick up values of another trace.
    if (!algo::range_fits<std::uint64_t>(off, n, tile_len) || w.s1 > c) out_of_range("tile");
    return off;
  };
  auto plane_offset = [&](std::uint64_t d) {
    // Plane rows are n samples long, the window's height, not the tile's trace length. With n =
    // 50, window trace 3 starts at element 150.
    const auto dst = algo::checked_mul(w.to + (d - w.d0), n);
    if (!dst) out_of_range("plane");
    if (!algo::range_fits<std::uint64_t>(*dst, n, section_amplitudes.size())) out_of_range("plane");
    return *dst;
  };
  // Moves on by a whole run, so each trace is read once however the runs fall.
  for (std::uint64_t d = w.d0; d < w.d1;) {
    const std::uint64_t off = tile_offset(d);
    const std::uint64_t dst = plane_offset(d);
    // With whole traces of 100 samples at tile offsets 0, 100 and 200, the run grows to 3 and one
    // read fetches 300 values. If the second trace lay at 800 instead, the run would stay at 1.
    std::uint64_t run = 1;
    for (; d + run < w.d1; ++run) {
      const std::uint64_t next = tile_offset(d + run);
      // Called for its bounds check alone; the result isn't needed because rows in the plane
      // always follow one another. Each trace that joins a run has thus been checked before the
      // read.
      plane_offset(d + run);
      // Neighbours in the plane are neighbours in the file only when whole
      // traces are read.
      if (n != c || next != off + run * c) break;
    }
    // A window without samples still passes through the range checks but issues no read.
    if (n > 0)
      reader.read_tile_values(
          intersection.tile, static_cast<std::size_t>(off),
          section_amplitudes.subspan(static_cast<std::size_t>(dst), static_cast<std::size_t>(run * n)));
    d += run;
  }
}

// The window's samples of one tile's traces copied out of its buffers.
void copy_tile_window(SectionAxis axis, const TraceMajorTileLayout& layout, const SectionTileIntersection& intersection,
                      const TileWindow& w, std::span<const float> tile_amplitudes,
                      std::optional<std::span<const std::uint8_t>> tile_occupancy, std::span<float> section_amplitudes,
                      std::optional<std::span<std::uint8_t>> section_occupancy) {
  const std::uint64_t n = w.samples();
  // Needed besides the per-trace check below, which only compares with the whole tile and would
  // let a range cross into a neighbouring trace.
  if (w.s1 > layout.samples()) out_of_range("tile");
  for (std::uint64_t d = w.d0; d < w.d1; ++d) {
    const std::uint64_t off = tile_trace_offset(axis, layout, intersection, d) + w.s0;
    // The row number in the window serves twice: multiplied by n for the amplitudes, and unscaled
    // for the occupancy flag.
    const std::uint64_t t = w.to + (d - w.d0);
    const auto dst = algo::checked_mul(t, n);
    if (!dst) out_of_range("plane");
    if (!algo::range_fits<std::uint64_t>(off, n, tile_amplitudes.size())) out_of_range("tile");
    if (!algo::range_fits<std::uint64_t>(*dst, n, section_amplitudes.size())) out_of_range("plane");
    std::memcpy(section_amplitudes.data() + *dst, tile_amplitudes.data() + off, n * sizeof(float));
    // Flags are copied only when both sides have them; if either is absent the amplitudes are
    // still copied.
    if (tile_occupancy && section_occupancy) {
      const std::uint64_t o = tile_occupancy_index(axis, layout, intersection, d);
      if (o >= tile_occupancy->size()) out_of_range("tile occupancy");
      if (t >= section_occupancy->size()) out_of_range("plane occupancy");
      (*section_occupancy)[t] = (*tile_occupancy)[o];
    }
  }
}

// Serves the path where amplitudes go straight to the plane, so no tile buffer passes through
// copy_tile_window. It maps traces the same way, keeping flags and amplitudes in step.
void copy_tile_occupancy_into_window(SectionAxis axis, const TraceMajorTileLayout& layout,
                                     const SectionTileIntersection& intersection, const TileWindow& w,
                                     std::span<const std::uint8_t> tile_occupancy,
                                     std::span<std::uint8_t> section_occupancy) {
  for (std::uint64_t d = w.d0; d < w.d1; ++d) {
    const std::uint64_t o = tile_occupancy_index(axis, layout, intersection, d);
    const std::uint64_t t = w.to + (d - w.d0);
    if (o >= tile_occupancy.size()) out_of_range("tile occupancy");
    if (t >= section_occupancy.size()) out_of_range("plane occupancy");
    section_occupancy[t] = tile_occupancy[o];
  }
}

}  // namespace
// Accepts 0 to len - 1, where len counts inlines or crosslines according to the axis. An axis of
// length 0 accepts no index.
void validate_section_index(const VolumeMetadata& volume, SectionAxis axis, std::uint64_t index) {
  const std::uint64_t len = axis == SectionAxis::Inline ? volume.shape[0] : volume.shape[1];
  if (index >= len) throw SeismicStoreError::invalid_section_index(index, len);
}

// The first tile answers for the whole store. A SeismicStoreError from the probe counts as no
// occupancy and is not passed on, whereas other exceptions are.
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
  // The window is the full section, so the tile's first trace goes to its own section position and
  // the sample range is the full trace. The destination must therefore be laid out for the whole
  // section, not for a part of it.
  const TileWindow whole{0, intersection.trace_len(), intersection.trace_range[0], 0, layout.samples()};
  copy_tile_window(axis, layout, intersection, whole, tile_amplitudes, tile_occupancy, section_amplitudes,
                   section_occupancy);
}

SectionPlane read_section_plane(const VolumeStoreReader& reader, SectionAxis axis, std::uint64_t index) {
  const VolumeMetadata& volume = reader.volume();
  const Shape3& shape = volume.shape;
  // The window runs over all traces and samples, so index, shape and size checks are left to
  // read_section_window.
  SectionPlane plane =
      read_section_window(reader, axis, index, 0, axis == SectionAxis::Inline ? shape[1] : shape[0], 0, shape[2]);
  // The whole section carries its axes as the volume lists them.
  plane.horizontal_axis = axis == SectionAxis::Inline ? volume.axes.xlines : volume.axes.ilines;
  // Replaces the axis cut to the window: entries beyond the volume's shape, if there are any, are
  // kept here.
  plane.sample_axis = volume.axes.sample_axis_ms;
  return plane;
}

SectionPlane read_section_window(const VolumeStoreReader& reader, SectionAxis axis, std::uint64_t index,
                                 std::uint64_t first_trace, std::uint64_t end_trace, std::uint64_t first_sample,
                                 std::uint64_t end_sample) {
  const VolumeMetadata& volume = reader.volume();
  const TileGeometry& g = reader.tile_geometry();
  validate_section_index(volume, axis, index);
  const auto& shape = volume.shape;
  const auto& axes = volume.axes;
  // Later steps index these axes with positions checked only against the shape, so a shorter axis
  // would be read past its end.
  if (axes.ilines.size() < shape[0] || axes.xlines.size() < shape[1])
    throw SeismicStoreError::message(
        fmt::format("volume axes are shorter than its shape [{}, {}, {}]: {} inline and {} crossline coordinates",
                    shape[0], shape[1], shape[2], axes.ilines.size(), axes.xlines.size()));
  const std::uint64_t section_traces = axis == SectionAxis::Inline ? shape[1] : shape[0];
  // Equal bounds are allowed and give a plane with no traces or no samples.
  if (first_trace > end_trace || end_trace > section_traces || first_sample > end_sample || end_sample > shape[2])
    throw SeismicStoreError::message(
        fmt::format("section window of traces [{}, {}) and samples [{}, {}) lies outside the section of {} traces by "
                    "{} samples",
                    first_trace, end_trace, first_sample, end_sample, section_traces, shape[2]));

  SectionPlane plane;
  plane.axis = axis;
  plane.index = index;
  plane.traces = end_trace - first_trace;
  plane.samples = end_sample - first_sample;
  const auto product = algo::checked_mul(plane.traces, plane.samples);
  // The first test catches overflow of the cell count, the second a count whose size in bytes
  // wouldn't fit in size_t.
  if (!product || *product > SIZE_MAX / sizeof(float))
    throw SeismicStoreError::message(
        fmt::format("section of {} traces by {} samples is too large", plane.traces, plane.samples));
  const std::uint64_t cells = *product;
  // The plane is written whole: its pages fault in with one call.
  quarvel_platform::memory::reserve_prefaulted(plane.amplitudes, static_cast<std::size_t>(cells));
  plane.amplitudes.assign(cells, 0.0f);
  // Flags start at 0, one per window trace, and keep that value where no tile supplies one.
  if (volume_has_occupancy(reader)) plane.occupancy.emplace(plane.traces, 0);

  const auto layout = g.trace_major_layout();
  // Null for every other kind of store, which selects the buffered path below.
  const auto* qmvol_reader = dynamic_cast<const qmvol::QmvolReader*>(&reader);
  for (const TileCoord& tile : g.section_tiles(axis, index)) {
    const auto intersection = g.section_intersection(axis, index, tile);
    // Tiles without a share in the section or in the window are dropped before anything is read
    // from them.
    if (!intersection) continue;
    const auto window = tile_window(*intersection, first_trace, end_trace, first_sample, end_sample);
    if (!window) continue;
    if (qmvol_reader) {
      read_tile_section_positional(*qmvol_reader, axis, layout, *intersection, *window, plane.amplitudes);
      const auto occupancy = reader.read_tile_occupancy(tile);
      // The plane's flags depend on the first tile's probe, the tile's on this read, so both are
      // tested.
      if (occupancy && plane.occupancy)
        copy_tile_occupancy_into_window(axis, layout, *intersection, *window, occupancy->as_slice(), *plane.occupancy);
      continue;
    }
    // Held in a local until the copy is done, because the spans passed on don't own the data they
    // view.
    const StoreBuffer<float> amplitudes = reader.read_tile(tile);
    const auto occupancy = reader.read_tile_occupancy(tile);
    std::optional<std::span<const std::uint8_t>> tile_occ;
    if (occupancy) tile_occ = occupancy->as_slice();
    std::optional<std::span<std::uint8_t>> plane_occ;
    if (plane.occupancy) plane_occ = std::span<std::uint8_t>(*plane.occupancy);
    copy_tile_window(axis, layout, *intersection, *window, amplitudes.as_slice(), tile_occ, plane.amplitudes,
                     plane_occ);
  }

  const auto& horizontal = axis == SectionAxis::Inline ? axes.xlines : axes.ilines;
  // Both ends are within the axis: end_trace was checked against the section's traces, and the
  // axis against the shape.
  plane.horizontal_axis.assign(horizontal.begin() + static_cast<std::ptrdiff_t>(first_trace),
                               horizontal.begin() + static_cast<std::ptrdiff_t>(end_trace));
  plane.coordinate_value = axis == SectionAxis::Inline ? axes.ilines[index] : axes.xlines[index];
  // A sample axis shorter than the volume gives what it has of the window.
  const std::size_t sample_axis = axes.sample_axis_ms.size();
  // Both ends are clamped, so the range stays valid. With 400 axis entries, a window [300, 500)
  // gets 100 coordinates for its 200 samples, and [450, 500) gets none.
  const std::size_t s0 = std::min<std::size_t>(first_sample, sample_axis);
  const std::size_t s1 = std::min<std::size_t>(end_sample, sample_axis);
  plane.sample_axis.assign(axes.sample_axis_ms.begin() + static_cast<std::ptrdiff_t>(s0),
                           axes.sample_axis_ms.begin() + static_cast<std::ptrdiff_t>(s1));
  return plane;
}

// Returns one value per trace, inline after inline: the value at inline i, crossline x is element
// i * shape[1] + x.
std::vector<float> read_sample_slice(const VolumeStoreReader& reader, std::uint64_t sample) {
  const TileGeometry& g = reader.tile_geometry();
  const Shape3& shape = g.shape();
  // Uses the section index error with the number of samples as the length, so the valid range is 0
  // to shape[2] - 1.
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
    // An empty extent must be skipped here, as the subtraction of 1 below would wrap around on
    // unsigned zero.
    if (e.effective_shape[0] == 0 || e.effective_shape[1] == 0) continue;
    // The span runs from the wanted sample of the tile's first trace to that of its last used
    // trace. If those traces start at 0 and 900 and sample is 7, it covers elements 7 to 907,
    // which is 901 values.
    const std::uint64_t first = layout.amplitude_trace_offset(0, 0) + sample;
    const std::uint64_t last =
        layout.amplitude_trace_offset(e.effective_shape[0] - 1, e.effective_shape[1] - 1) + sample;
    // Declared outside the branches so that the tile's data outlives them; base still points into
    // it in the copy loop.
    std::optional<StoreBuffer<float>> buffer;
    const float* base;  // element `first` of the tile
    if (qmvol_reader) {
      // Checked before the buffer is sized and read, so the span can't reach beyond the tile.
      if (last >= g.amplitude_tile_len()) out_of_range("tile");
      span_buffer.resize(static_cast<std::size_t>(last - first + 1));
      qmvol_reader->read_tile_values(t, static_cast<std::size_t>(first), span_buffer);
      base = span_buffer.data();
    } else {
      buffer.emplace(reader.read_tile(t));
      const std::span<const float> tile = buffer->as_slice();
      if (last >= tile.size()) out_of_range("tile");
      // Shifted by first so that base means the same in both branches and one copy loop serves
      // them.
      base = tile.data() + first;
    }
    for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li) {
      // Start of this tile's part of the slice row. With tile origin (4, 8), 10 crosslines in the
      // volume and li = 1, that is element (4 + 1) * 10 + 8 = 58.
      float* row = slice.data() + (e.origin[0] + li) * shape[1] + e.origin[1];
      // The index drops the offset of trace (0, 0) because base already includes it along with the
      // sample. Only effective traces are visited, so padding in an edge tile never reaches the
      // slice.
      for (std::uint64_t lx = 0; lx < e.effective_shape[1]; ++lx)
        row[lx] = base[layout.amplitude_trace_offset(li, lx) - layout.amplitude_trace_offset(0, 0)];
    }
  }
  return slice;
}

}  // namespace quarvel_seismic_runtime::storage::section_assembler
