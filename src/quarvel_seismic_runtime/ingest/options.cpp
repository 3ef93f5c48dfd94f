/*
 * Small rules and record builders that the SEG-Y import paths share, so that a dense, a sparse and
 * an in-memory import describe their source alike. An importer first builds a source identity from
 * the file summary and geometry report, then moves it into the volume metadata together with shape
 * and axes. The functions keep no state between calls.
 */
#include "quarvel_seismic_runtime/ingest/options.hpp"

#include <algorithm>

#include "quarvel_seismic_runtime/storage/tile_recommendation.hpp"

namespace quarvel_seismic_runtime::ingest {

namespace sse = seismic_store_error;

Shape3 resolve_chunk_shape(const Shape3& c, const Shape3& s) {
  // Only three zeros ask for the recommendation; a single zero is an ordinary entry and becomes 1
  // below.
  if (c[0] == 0 && c[1] == 0 && c[2] == 0)
    return storage::qmvol::recommended_qmvol_tile_shape(s,
                                                        storage::qmvol::recommended_default_qmvol_tile_target_mib(s));
  Shape3 r{};
  // A request of {0, 64, 2000} for a volume of {100, 50, 1500} gives {1, 50, 1500}. The inner max
  // on the volume side keeps an entry at 1 even where the volume has an empty axis.
  for (std::size_t k = 0; k < 3; ++k)
    r[k] = std::min(std::max<std::uint64_t>(c[k], 1), std::max<std::uint64_t>(s[k], 1));
  return r;
}

metadata::HeaderFieldSpec header_field_spec(const HeaderField& field) {
  return {std::string(field.name), field.start_byte, std::string(quarvel_seismic_io::reader::name(field.value_type))};
}

std::string_view geometry_classification_label(GeometryClassification c) {
  switch (c) {
    case GeometryClassification::RegularDense: return "regular_dense";
    case GeometryClassification::RegularSparse: return "regular_sparse";
    case GeometryClassification::DuplicateCoordinates: return "duplicate_coordinates";
    case GeometryClassification::NonCartesian: return "non_cartesian";
    case GeometryClassification::AmbiguousMapping: return "ambiguous_mapping";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "non_cartesian";
}

SeismicStoreError unsupported_geometry_error(const GeometryReport& r) {
  return SeismicStoreError(sse::UnsupportedSurveyGeometry{r.classification, r.observed_trace_count,
                                                          r.expected_trace_count, r.missing_bin_count,
                                                          r.duplicate_coordinate_count});
}

std::unordered_map<std::int64_t, std::size_t> index_lookup(std::span<const std::int64_t> values) {
  return quarvel_seismic_io::reader::index_lookup(values);
}

// Sample count and interval are parameters rather than read from the summary, because an assembled
// cube brings its own values for both. An import that filled no missing bins passes nullopt as the
// regularization.
metadata::SourceIdentity build_source_identity(const std::filesystem::path& source_path, const FileSummary& summary,
                                               std::uint64_t samples_per_trace, std::uint16_t sample_interval_us,
                                               const GeometryReport& report,
                                               std::optional<metadata::RegularizationProvenance> regularization) {
  metadata::SourceIdentity s;
  s.source_path = source_path;
  s.file_size = summary.file_size;
  s.trace_count = summary.trace_count;
  s.samples_per_trace = samples_per_trace;
  s.sample_interval_us = sample_interval_us;
  s.sample_format_code = summary.sample_format_code;
  s.sample_data_fidelity = metadata::segy_sample_data_fidelity(summary.sample_format_code);
  s.endianness = summary.endianness.is_little() ? "little" : "big";
  s.revision_raw = summary.revision_raw;
  s.fixed_length_trace_flag_raw = summary.fixed_length_trace_flag_raw;
  s.extended_textual_headers = summary.extended_textual_header_count;
  s.geometry.inline_field = header_field_spec(report.inline_field);
  s.geometry.crossline_field = header_field_spec(report.crossline_field);
  // The third axis stays unset for a two-axis survey, so a reader of the metadata can tell the two
  // apart.
  if (report.third_axis_field) s.geometry.third_axis_field = header_field_spec(*report.third_axis_field);
  s.regularization = std::move(regularization);
  return s;
}

metadata::VolumeMetadata source_volume_metadata(metadata::SourceIdentity source, const Shape3& shape,
                                                metadata::VolumeAxes axes,
                                                std::optional<metadata::CoordinateReferenceBinding> binding,
                                                std::optional<metadata::SurveySpatialDescriptor> spatial) {
  metadata::VolumeMetadata v;
  v.kind = metadata::DatasetKind::Source;
  // The id is generated on each call, so importing the same file twice gives stores with different
  // ids.
  v.store_id = metadata::generate_store_id();
  v.source = std::move(source);
  v.shape = shape;
  v.axes = std::move(axes);
  v.coordinate_reference_binding = std::move(binding);
  v.spatial = std::move(spatial);
  v.created_by = std::string(kCreatedBy);
  return v;
}

// Conversion to double is exact for header numbers up to 2^53 in magnitude.
std::vector<double> axis_values(std::span<const std::int64_t> values) {
  std::vector<double> out(values.size());
  std::transform(values.begin(), values.end(), out.begin(), [](std::int64_t v) { return static_cast<double>(v); });
  return out;
}

}  // namespace quarvel_seismic_runtime::ingest
