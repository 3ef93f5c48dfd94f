#pragma once
// What an opened volume or gather store reports about itself: identifiers,
// label, shape, sample interval, fidelity and the geometry of its grid.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/coordinate_reference.hpp"
#include "quarvel_seismic/contracts/fidelity.hpp"
#include "quarvel_seismic/contracts/survey_spatial.hpp"
#include "quarvel_seismic/contracts/trace_data.hpp"

namespace quarvel_seismic::contracts::domain {

using quarvel_seismic::SeismicLayout;

// The identifier of a seismic dataset (its store folder name): a bare JSON
// string; any text, the empty one included.
struct DatasetId {
  std::string text;
  const std::string& as_str() const { return text; }
  friend bool operator==(const DatasetId&, const DatasetId&) = default;
};

void json_write(quarvel_platform::json::Writer& w, const DatasetId& id);
DatasetId json_read(const quarvel_platform::json::Value& v, DatasetId*);
inline std::string json_expected(DatasetId*) { return "a string"; }

enum class GatherAxisKind { Offset, Angle, Azimuth, Shot, Receiver, Cmp, TraceOrdinal, Unknown };

constexpr auto json_enum(GatherAxisKind*) {
  return quarvel_platform::json::enum_names<GatherAxisKind>(
      "GatherAxisKind", {"offset", "angle", "azimuth", "shot", "receiver", "cmp", "trace_ordinal", "unknown"});
}

// "Offset" ... "TraceOrdinal", "Unknown": what messages print.
std::string_view printed_name(GatherAxisKind k);
// The axis label: the JSON string, except "trace" for trace_ordinal and
// "gather" for unknown. The `units` of a gather axis summary and the
// horizontal unit of a gather view.
std::string_view gather_axis_label(GatherAxisKind k);

enum class GeometryProvenanceSummary { Source, Derived, Regularized };

constexpr auto json_enum(GeometryProvenanceSummary*) {
  return quarvel_platform::json::enum_names<GeometryProvenanceSummary>("GeometryProvenanceSummary",
                                                                       {"source", "derived", "regularized"});
}

// Regularised at import wins over derived by processing.
GeometryProvenanceSummary geometry_provenance(bool source_regularized, bool derived_volume);

// `step` is written as null when absent; `regular` is kept as read.
struct AxisSummaryI32 {
  std::uint64_t count = 0;
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::optional<std::int32_t> step;
  bool regular = false;
  friend bool operator==(const AxisSummaryI32&, const AxisSummaryI32&) = default;
};

constexpr auto json_record(AxisSummaryI32*) {
  using namespace quarvel_platform::json;
  using A = AxisSummaryI32;
  return record<A>("AxisSummaryI32", field("count", &A::count), field("first", &A::first), field("last", &A::last),
                   optional("step", &A::step), field("regular", &A::regular));
}

struct AxisSummaryF32 {
  std::uint64_t count = 0;
  float first = 0.0f;
  float last = 0.0f;
  std::optional<float> step;
  bool regular = false;
  std::optional<std::string> units;
  friend bool operator==(const AxisSummaryF32&, const AxisSummaryF32&) = default;
};

constexpr auto json_record(AxisSummaryF32*) {
  using namespace quarvel_platform::json;
  using A = AxisSummaryF32;
  return record<A>("AxisSummaryF32", field("count", &A::count), field("first", &A::first), field("last", &A::last),
                   optional("step", &A::step), field("regular", &A::regular), optional("units", &A::units));
}

// Layout, gather axis kind and gather axis are left out when absent (a
// volume store has none of them).
struct GeometrySummary {
  AxisSummaryI32 inline_axis;
  AxisSummaryI32 xline_axis;
  AxisSummaryF32 sample_axis;
  std::optional<SeismicLayout> layout;
  std::optional<GatherAxisKind> gather_axis_kind;
  std::optional<AxisSummaryF32> gather_axis;
  GeometryProvenanceSummary provenance = GeometryProvenanceSummary::Source;
  friend bool operator==(const GeometrySummary&, const GeometrySummary&) = default;
};

constexpr auto json_record(GeometrySummary*) {
  using namespace quarvel_platform::json;
  using G = GeometrySummary;
  return record<G>("GeometrySummary", field("inline_axis", &G::inline_axis), field("xline_axis", &G::xline_axis),
                   field("sample_axis", &G::sample_axis), optional_skip("layout", &G::layout),
                   optional_skip("gather_axis_kind", &G::gather_axis_kind),
                   optional_skip("gather_axis", &G::gather_axis), field("provenance", &G::provenance));
}

// The family under which fingerprints are computed and compared.
inline constexpr std::string_view kSeismicGridCompareFamily = "seismic-grid:v1";

struct GeometryDescriptor {
  std::string compare_family;
  std::string fingerprint;  // opaque; compared whole within one family
  GeometrySummary summary;
  friend bool operator==(const GeometryDescriptor&, const GeometryDescriptor&) = default;
};

constexpr auto json_record(GeometryDescriptor*) {
  using namespace quarvel_platform::json;
  using G = GeometryDescriptor;
  return record<G>("GeometryDescriptor", field("compare_family", &G::compare_family),
                   field("fingerprint", &G::fingerprint), field("summary", &G::summary));
}

// Whether two stores share a grid: the same compare family, then the same
// fingerprint.
bool same_geometry(const GeometryDescriptor& a, const GeometryDescriptor& b);

struct VolumeDescriptor {
  DatasetId id;
  std::string store_id;
  std::string label;
  std::array<std::uint64_t, 3> shape{};
  std::array<std::uint64_t, 3> chunk_shape{};
  float sample_interval_ms = 0.0f;
  SampleDataFidelity sample_data_fidelity;
  GeometryDescriptor geometry;
  std::optional<CoordinateReferenceBinding> coordinate_reference_binding;
  std::optional<SurveySpatialDescriptor> spatial;
  std::optional<ProcessingLineageSummary> processing_lineage_summary;
  friend bool operator==(const VolumeDescriptor&, const VolumeDescriptor&) = default;
};

constexpr auto json_record(VolumeDescriptor*) {
  using namespace quarvel_platform::json;
  using V = VolumeDescriptor;
  return record<V>("VolumeDescriptor", field("id", &V::id), field("store_id", &V::store_id), field("label", &V::label),
                   field("shape", &V::shape), field("chunk_shape", &V::chunk_shape),
                   field("sample_interval_ms", &V::sample_interval_ms),
                   field("sample_data_fidelity", &V::sample_data_fidelity), field("geometry", &V::geometry),
                   defaulted_skip("coordinate_reference_binding", &V::coordinate_reference_binding),
                   defaulted_skip("spatial", &V::spatial),
                   defaulted_skip("processing_lineage_summary", &V::processing_lineage_summary));
}

// ---- identifier and label rules of the store builders

// The store folder name: the last non-empty piece of the path text split at
// "/" and "\", the whole text when there is none.
DatasetId dataset_id_for_store_path(std::string_view store_path);

// A volume store's label: the folder name up to its last "."; the whole name
// when it has no "." after its first character.
std::string volume_store_label(std::string_view folder_name);

// A gather store's label: the folder name with every trailing ".qmvol"
// removed, then every trailing ".qmgath".
std::string gather_store_label(std::string_view folder_name);

// ---- axis summaries as the store builders make them

// A line number as a 32-bit integer: truncated toward zero, saturating at
// the limits, NaN giving 0.
std::int32_t truncate_line_number(double value);

// Volume store, inline or crossline numbers: first and last rounded half
// away from zero; a step when every neighbouring difference rounds to the
// rounded first difference.
// A line coordinate as a line number: rounded half away from zero, then
// saturated into the i32 range (NaN gives 0).
std::int32_t round_saturating_i32(double coordinate);

AxisSummaryI32 volume_line_axis_summary(std::span<const double> coordinates);
// Volume store, sample axis: regular when every neighbouring difference lies
// within 2^-19 of the first one (bound included).
AxisSummaryF32 volume_sample_axis_summary(std::span<const float> coordinates, std::optional<std::string> units);

// Gather store, inline or crossline numbers: first and last truncated toward
// zero; a step when every difference lies strictly within 1e-9 of the first.
AxisSummaryI32 gather_line_axis_summary(std::span<const double> coordinates);
// Gather store, sample axis: the bound is 1e-6, excluded.
AxisSummaryF32 gather_sample_axis_summary(std::span<const float> coordinates, std::optional<std::string> units);
// Gather store, gather axis: tested in 64 bits strictly within 1e-9, then
// first, last and step narrowed to 32 bits; units are the kind's label.
AxisSummaryF32 gather_axis_summary(std::span<const double> values, GatherAxisKind kind);

// A volume store's sample interval: the sample axis step when its unit is
// exactly "ms" (0 without a step), 0 for any other unit.
float volume_sample_interval_ms(const AxisSummaryF32& sample_axis);
// A gather store's sample interval: the source's microseconds over 1000.
float gather_sample_interval_ms(std::uint16_t sample_interval_us);

}  // namespace quarvel_seismic::contracts::domain
