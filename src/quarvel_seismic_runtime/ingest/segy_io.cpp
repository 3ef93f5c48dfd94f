#include "quarvel_seismic_runtime/ingest/segy_io.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_seismic_runtime/ingest/spatial.hpp"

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

ImportHeaders read_import_headers(const sio::reader::SegyReader& reader, const HeaderField& inline_field,
                                  const HeaderField& crossline_field) {
  ImportHeaders h{read_survey_trace_headers(reader), reader.summary().endianness, std::nullopt};
  const auto fields = spatial_header_fields(reader.header_mapping(), inline_field, crossline_field);
  if (std::all_of(fields.begin(), fields.end(), [](const HeaderField& f) { return f.is_valid(); }))
    h.columns = seis_io([&] { return sio::reader::header_table_from_header_bytes(h.span(), fields, h.endianness); });
  return h;
}

namespace {

bool columns_fit(const std::optional<sio::reader::HeaderTable>& columns, const HeaderMapping& mapping,
                 const GeometryReport& report) {
  if (!columns || columns->columns.size() != 6) return false;
  const auto fields = spatial_header_fields(mapping, report.inline_field, report.crossline_field);
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (!(columns->columns[k].field == fields[k])) return false;
  return true;
}

}  // namespace

metadata::SurveySpatialDescriptor ImportHeaders::spatial(const HeaderMapping& mapping,
                                                         const GeometryReport& report) const {
  return seis_io([&] {
    if (columns_fit(columns, mapping, report)) return derive_survey_spatial_descriptor_from_table(*columns, report);
    return derive_survey_spatial_descriptor_from_headers(span(), endianness, mapping, report);
  });
}

GridColumns ImportHeaders::take_grid(const GeometryReport& report) {
  if (columns && columns->columns.size() >= 2 && columns->columns[0].field == report.inline_field &&
      columns->columns[1].field == report.crossline_field) {
    GridColumns g{std::move(columns->columns[0].values), std::move(columns->columns[1].values),
                  segy_export::GridIndex(report)};
    columns.reset();
    return g;
  }
  return grid_columns_from_headers(bytes, endianness, report);
}

metadata::VolumeAxes segy_time_axes(const GeometryReport& report, const sio::reader::SegyReader& reader) {
  return metadata::VolumeAxes::from_time_axis(axis_values(report.inline_values), axis_values(report.crossline_values),
                                              reader.sample_axis_ms());
}

GridColumns load_grid_columns(const sio::reader::SegyReader& reader, const GeometryReport& report) {
  const sio::reader::HeaderField fields[] = {report.inline_field, report.crossline_field};
  sio::reader::HeaderTable table =
      seis_io([&] { return reader.load_trace_headers(fields, sio::reader::TraceSelection::All()); });
  return GridColumns{std::move(table.columns[0].values), std::move(table.columns[1].values),
                     segy_export::GridIndex(report)};
}

GridColumns grid_columns_from_headers(std::string_view headers, sio::inspect::Endianness endianness,
                                      const GeometryReport& report) {
  const sio::reader::HeaderField fields[] = {report.inline_field, report.crossline_field};
  sio::reader::HeaderTable table =
      seis_io([&] { return sio::reader::header_table_from_header_bytes(header_bytes(headers), fields, endianness); });
  return GridColumns{std::move(table.columns[0].values), std::move(table.columns[1].values),
                     segy_export::GridIndex(report)};
}

std::span<const std::uint8_t> header_bytes(std::string_view headers) {
  return {reinterpret_cast<const std::uint8_t*>(headers.data()), headers.size()};
}

std::string read_survey_trace_headers(const sio::reader::SegyReader& reader) {
  const FileSummary& s = reader.summary();
  const auto product =
      quarvel_platform::algo::checked_mul(s.trace_count, std::uint64_t{sio::reader::kTraceHeaderBytes});
  if (!product || *product > SIZE_MAX) throw SeismicStoreError::io(ENOMEM);
  const std::uint64_t bytes = *product;
  std::string out;
  try {
    quarvel_platform::memory::reserve_large(out, static_cast<std::size_t>(bytes),
                                            quarvel_platform::memory::Prefault::No);
    out.resize(static_cast<std::size_t>(bytes));
  } catch (const std::bad_alloc&) {
    throw SeismicStoreError::io(ENOMEM);
  } catch (const std::length_error&) {
    throw SeismicStoreError::io(ENOMEM);
  }
  seis_io([&] {
    sio::reader::read_trace_header_bytes_into(reader.file(), s,
                                              {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  });
  return out;
}

}  // namespace quarvel_seismic_runtime::ingest
