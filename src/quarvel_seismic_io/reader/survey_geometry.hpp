#pragma once
// Survey geometry from trace headers: how the traces fill the grid spanned
// by the distinct inline, crossline and optional third-axis values; the
// survey's stacking state and layout; and, for a complete grid, the cube cell
// of every trace and the whole cube in memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "quarvel_seismic/contracts/trace_data.hpp"
#include "quarvel_seismic_io/reader/geometry.hpp"
#include "quarvel_seismic_io/reader/header_field.hpp"
#include "quarvel_seismic_io/reader/reader.hpp"

namespace quarvel_seismic_io::reader {

struct GeometryOptions {
  std::optional<HeaderField> inline_field;      // absent: the mapping's inline field
  std::optional<HeaderField> crossline_field;   // absent: the mapping's crossline field
  std::optional<HeaderField> third_axis_field;  // absent: a two-axis survey

  HeaderField resolve_inline_field(const HeaderMapping& m) const { return inline_field.value_or(m.inline_3d_field()); }
  HeaderField resolve_crossline_field(const HeaderMapping& m) const {
    return crossline_field.value_or(m.crossline_3d_field());
  }
};

struct GeometryCoordinate {
  std::int64_t inline_ = 0;
  std::int64_t crossline = 0;
  std::optional<std::int64_t> third_axis;
  friend bool operator==(const GeometryCoordinate&, const GeometryCoordinate&) = default;
};

struct GeometryReport {
  std::vector<std::int64_t> inline_values;  // distinct, ascending
  std::vector<std::int64_t> crossline_values;
  std::vector<std::int64_t> third_axis_values;  // empty without a third axis
  // Up to 8 repeated coordinates, in the file order of their first repeat.
  std::vector<GeometryCoordinate> duplicate_examples;
  HeaderField inline_field;
  HeaderField crossline_field;
  std::optional<HeaderField> third_axis_field;
  std::uint64_t observed_trace_count = 0;
  std::uint64_t unique_coordinate_count = 0;
  std::uint64_t expected_trace_count = 0;
  double completeness_ratio = 0.0;
  std::uint64_t missing_bin_count = 0;
  std::uint64_t duplicate_coordinate_count = 0;
  quarvel_seismic::SeismicStackingState stacking_state = quarvel_seismic::SeismicStackingState::Unknown;
  quarvel_seismic::SeismicOrganization organization = quarvel_seismic::SeismicOrganization::Unstructured;
  GeometryClassification classification = GeometryClassification::NonCartesian;
  std::optional<quarvel_seismic::SeismicGatherAxisKind> gather_axis_kind;
  quarvel_seismic::SeismicLayout layout = quarvel_seismic::SeismicLayout::UnstructuredTraceCollection;
};

inline constexpr std::size_t kMaxDuplicateExamples = 8;

struct CubePlan {
  std::vector<std::int64_t> inline_values;
  std::vector<std::int64_t> crossline_values;
  std::vector<std::int64_t> offset_values;
  // Per header-table row (file trace): its cell, (inline index x crosslines
  // + crossline index) x offsets + offset index.
  std::vector<std::size_t> trace_positions;
};

struct SegyCube {
  std::vector<std::int64_t> inline_values;
  std::vector<std::int64_t> crossline_values;
  std::vector<std::int64_t> offset_values;
  std::vector<float> sample_axis_ms;
  std::vector<float> data;  // cell after cell (inline slowest, offset fastest), samples innermost
  std::size_t samples_per_trace = 0;
  std::uint16_t sample_interval_us = 0;
};

GeometryReport analyze_geometry_headers(const HeaderTable& table, const HeaderField& inline_field,
                                        const HeaderField& crossline_field,
                                        const std::optional<HeaderField>& third_axis_field);

// The same for a two-axis survey from the inline and crossline header of
// every trace, one value each in file order (as the import keeps them: a
// header field holds at most 32 bits).
GeometryReport analyze_geometry_columns(std::span<const std::int32_t> inline_values,
                                        std::span<const std::int32_t> crossline_values,
                                        const HeaderField& inline_field, const HeaderField& crossline_field);

std::tuple<quarvel_seismic::SeismicStackingState, quarvel_seismic::SeismicOrganization, quarvel_seismic::SeismicLayout>
classify_survey_layout(std::optional<quarvel_seismic::SeismicGatherAxisKind> gather_axis_kind);

// Offset for the standard offset field (name, start byte and type all
// equal), otherwise Unknown.
quarvel_seismic::SeismicGatherAxisKind classify_gather_axis_kind(const HeaderField& field);

std::vector<std::int64_t> sorted_unique(std::span<const std::int64_t> values);
std::unordered_map<std::int64_t, std::size_t> index_lookup(std::span<const std::int64_t> values);

CubePlan build_cube_plan(const HeaderTable& table, const HeaderField& inline_field, const HeaderField& crossline_field,
                         const HeaderField& offset_field);

// What SegyReader::analyze_geometry gives, from the 240-byte headers of
// every trace already read (read_trace_header_bytes_into).
GeometryReport analyze_geometry_of_header_bytes(std::span<const std::uint8_t> headers, const HeaderMapping& mapping,
                                                Endianness endianness, const GeometryOptions& options);

// Trace i of the file into cell trace_positions[i] of `cube`.
void fill_cube_data_from_reader(const SegyReader& reader, std::span<const std::size_t> trace_positions,
                                std::span<float> cube);

}  // namespace quarvel_seismic_io::reader
