#pragma once
// What the SEG-Y imports share inside this folder: the SEG-Y layer's
// failures as store errors, checked cell counts, and the grid position of
// every trace from its inline and crossline headers.

#include <cstdint>
#include <optional>
#include <vector>

#include "quarvel_seismic_io/inspect/inspect_error.hpp"
#include "quarvel_seismic_io/reader/read_error.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/ingest/options.hpp"
#include "quarvel_seismic_runtime/segy_export/bundle.hpp"

namespace quarvel_seismic_runtime::ingest {

// Runs `f`, turning InspectError and ReadError into their store error kinds.
template <typename F>
decltype(auto) seis_io(F&& f) {
  try {
    return f();
  } catch (const quarvel_seismic_io::inspect::InspectError& e) {
    throw SeismicStoreError(e);
  } catch (const quarvel_seismic_io::reader::ReadError& e) {
    throw SeismicStoreError(e);
  }
}

// inlines x crosslines x samples; InvalidShape when it overflows.
std::uint64_t checked_cells(const Shape3& shape);

// Room for `n` zeroed floats (zeroing faults the pages in once; no second
// pass prefaults them); Io when the machine cannot hold them.
std::vector<float> float_buffer(std::uint64_t n);

struct GridPosition {
  std::uint64_t inline_index = 0;
  std::uint64_t crossline_index = 0;
};

// The inline and crossline header of every trace, in file order (a header
// field holds at most 32 bits).
struct GridColumns {
  std::vector<std::int32_t> inline_values;
  std::vector<std::int32_t> crossline_values;
  segy_export::GridIndex index;

  std::size_t rows() const { return inline_values.size(); }
  GridPosition position(std::size_t row) const {
    return {index.inline_position(inline_values[row]), index.crossline_position(crossline_values[row])};
  }
};

// The time axes of a store: the report's inline and crossline values and
// the reader's sample times.
metadata::VolumeAxes segy_time_axes(const GeometryReport& report, const quarvel_seismic_io::reader::SegyReader& reader);

GridColumns load_grid_columns(const quarvel_seismic_io::reader::SegyReader& reader, const GeometryReport& report);

}  // namespace quarvel_seismic_runtime::ingest
