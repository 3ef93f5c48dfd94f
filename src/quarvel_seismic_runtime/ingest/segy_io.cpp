#include "quarvel_seismic_runtime/ingest/segy_io.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"

namespace quarvel_seismic_runtime::ingest {

namespace sio = quarvel_seismic_io;

std::uint64_t checked_cells(const Shape3& shape) {
  const auto cells = quarvel_platform::algo::checked_product(shape);
  if (!cells)
    throw SeismicStoreError::invalid_shape(
        fmt::format("volume shape [{}, {}, {}] holds more samples than 64 bits count", shape[0], shape[1], shape[2]));
  return *cells;
}

std::vector<float> float_buffer(std::uint64_t n) {
  if (n > SIZE_MAX / sizeof(float)) throw SeismicStoreError::io(ENOMEM);
  std::vector<float> v;
  try {
    quarvel_platform::memory::reserve_large(v, static_cast<std::size_t>(n), quarvel_platform::memory::Prefault::No);
    v.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    throw SeismicStoreError::io(ENOMEM);
  } catch (const std::length_error&) {
    throw SeismicStoreError::io(ENOMEM);
  }
  return v;
}

metadata::VolumeAxes segy_time_axes(const GeometryReport& report, const sio::reader::SegyReader& reader) {
  return metadata::VolumeAxes::from_time_axis(axis_values(report.inline_values), axis_values(report.crossline_values),
                                              reader.sample_axis_ms());
}

GridColumns load_grid_columns(const sio::reader::SegyReader& reader, const GeometryReport& report) {
  const sio::reader::HeaderField fields[] = {report.inline_field, report.crossline_field};
  sio::reader::HeaderTable table =
      seis_io([&] { return reader.load_trace_headers(fields, sio::reader::TraceSelection::All()); });
  GridColumns g{{}, {}, segy_export::GridIndex(report)};
  // A field is 16 or 32 bits wide: its values fit.
  g.inline_values.assign(table.columns[0].values.begin(), table.columns[0].values.end());
  g.crossline_values.assign(table.columns[1].values.begin(), table.columns[1].values.end());
  return g;
}

}  // namespace quarvel_seismic_runtime::ingest
