#pragma once
// The description of one stored volume, embedded under `volume` in every
// store manifest: kind, store id, source identity, shape, axes and the
// optional export bundle, coordinate reference, spatial placement and lineage.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/coordinate_reference.hpp"
#include "quarvel_seismic/contracts/survey_spatial.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"
#include "quarvel_seismic_runtime/metadata/lineage.hpp"
#include "quarvel_seismic_runtime/metadata/segy_export.hpp"
#include "quarvel_seismic_runtime/metadata/source_identity.hpp"

namespace quarvel_seismic_runtime::metadata {

using quarvel_seismic::contracts::domain::CoordinateReferenceBinding;
using quarvel_seismic::contracts::domain::SurveySpatialDescriptor;
using quarvel_seismic::contracts::models::TimeDepthDomain;

enum class DatasetKind { Source, Derived };

constexpr auto json_enum(DatasetKind*) {
  return quarvel_platform::json::enum_names<DatasetKind>("DatasetKind", {"Source", "Derived"});
}

constexpr TimeDepthDomain default_sample_axis_domain() { return TimeDepthDomain::Time; }
std::string default_sample_axis_unit();
std::string default_sample_axis_unit_for_domain(TimeDepthDomain domain);

struct VolumeAxes {
  std::vector<double> ilines;
  std::vector<double> xlines;
  TimeDepthDomain sample_axis_domain = default_sample_axis_domain();
  std::string sample_axis_unit = default_sample_axis_unit();
  std::vector<float> sample_axis_ms;

  static VolumeAxes from_time_axis(std::vector<double> ilines, std::vector<double> xlines,
                                   std::vector<float> sample_axis_ms);
  static VolumeAxes with_vertical_axis(std::vector<double> ilines, std::vector<double> xlines, TimeDepthDomain domain,
                                       std::string unit, std::vector<float> values);
  friend bool operator==(const VolumeAxes&, const VolumeAxes&) = default;
};

namespace detail {
inline TimeDepthDomain default_domain() { return default_sample_axis_domain(); }
}  // namespace detail

constexpr auto json_record(VolumeAxes*) {
  using namespace quarvel_platform::json;
  using A = VolumeAxes;
  return record<A>("VolumeAxes", field("ilines", &A::ilines), field("xlines", &A::xlines),
                   defaulted("sample_axis_domain", &A::sample_axis_domain, &detail::default_domain),
                   defaulted("sample_axis_unit", &A::sample_axis_unit, &default_sample_axis_unit),
                   field("sample_axis_ms", &A::sample_axis_ms));
}

struct VolumeMetadata {
  DatasetKind kind = DatasetKind::Source;
  std::string store_id;
  SourceIdentity source;
  std::array<std::uint64_t, 3> shape{};
  VolumeAxes axes;
  std::optional<SegyExportDescriptor> segy_export;
  std::optional<CoordinateReferenceBinding> coordinate_reference_binding;
  std::optional<SurveySpatialDescriptor> spatial;
  std::string created_by;
  std::optional<ProcessingLineage> processing_lineage;
  friend bool operator==(const VolumeMetadata&, const VolumeMetadata&) = default;
};

constexpr auto json_record(VolumeMetadata*) {
  using namespace quarvel_platform::json;
  using V = VolumeMetadata;
  return record<V>("VolumeMetadata", field("kind", &V::kind), defaulted("store_id", &V::store_id),
                   field("source", &V::source), field("shape", &V::shape), field("axes", &V::axes),
                   defaulted_skip("segy_export", &V::segy_export),
                   defaulted_skip("coordinate_reference_binding", &V::coordinate_reference_binding),
                   defaulted_skip("spatial", &V::spatial), field("created_by", &V::created_by),
                   defaulted_skip("processing_lineage", &V::processing_lineage));
}

// A new random version-4 UUID in canonical lowercase form.
std::string generate_store_id();

// Fills a blank sample unit with the domain's default; true when it did.
bool normalize_volume_axes(VolumeAxes& axes);

// The first failing check of a vertical axis as a message (empty when the
// axis is sound): length, emptiness, finiteness, strict increase.
std::optional<std::string> validate_vertical_axis(std::span<const float> values, std::size_t expected_len,
                                                  std::string_view axis_name);

}  // namespace quarvel_seismic_runtime::metadata
