#pragma once
// MDIO stores described for import without reading an amplitude: the
// seismic array "/seismic" [inline, crossline, sample] with its dimension
// names, one axis array per dimension, an optional "/trace_mask" and the
// optional projected coordinates "/cdp-x" and "/cdp-y". The description
// yields the metadata of the store to be written, the open arrays and the
// window of the volume to import.
//
// Names, shapes and units come from documents written elsewhere: dimension
// names become array paths and folders, so each must be a plain name, and
// every size is checked before anything is read or allocated.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/value.hpp"
#include "quarvel_platform/zarr/zarr.hpp"
#include "quarvel_seismic_runtime/metadata/volume_metadata.hpp"

namespace quarvel_seismic_runtime::mdio {

namespace pz = ::quarvel_platform::zarr;
using Shape3 = std::array<std::uint64_t, 3>;
using metadata::SampleDataFidelity;
using metadata::SurveySpatialDescriptor;
using metadata::TimeDepthDomain;

// A window of the seismic array asked for by the caller: starts and counts.
struct VolumeSubset {
  std::uint64_t inline_start = 0;
  std::uint64_t inline_count = 0;
  std::uint64_t xline_start = 0;
  std::uint64_t xline_count = 0;
  std::uint64_t sample_start = 0;
  std::uint64_t sample_count = 0;
};
// "VolumeSubset { inline_start: 10, inline_count: 20, ... }"
std::string debug_text(const VolumeSubset& subset);

struct IndexRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive
  std::uint64_t count() const { return end - start; }
  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

struct ResolvedVolumeSubset {
  IndexRange inline_range;
  IndexRange xline_range;
  IndexRange sample_range;
  Shape3 shape() const { return {inline_range.count(), xline_range.count(), sample_range.count()}; }
  friend bool operator==(const ResolvedVolumeSubset&, const ResolvedVolumeSubset&) = default;
};

struct MdioStoreDescriptor {
  metadata::VolumeMetadata volume;
  pz::Array seismic;
  std::optional<pz::Array> trace_mask;
  ResolvedVolumeSubset subset;
};

// An "mdio" extension (any ASCII case), or a directory holding ".zgroup"
// and "seismic/.zarray".
bool looks_like_mdio_path(const std::filesystem::path& path);

MdioStoreDescriptor describe_mdio_store(const std::filesystem::path& root, const std::optional<VolumeSubset>& subset);

// No subset: the whole array. Ends saturate; a count of 0 and an end past
// the shape are refused.
ResolvedVolumeSubset resolve_volume_subset(const std::optional<VolumeSubset>& subset, const Shape3& shape);

// Open failures are a Message holding the reader's text; try_ gives none
// for an array that is not there (the reader's MissingArray).
pz::Array open_array_at_path(const std::filesystem::path& root, std::string_view array_path);
std::optional<pz::Array> try_open_array_at_path(const std::filesystem::path& root, std::string_view array_path);

quarvel_platform::json::Value read_json_object(const std::filesystem::path& path);
// None when the file does not exist.
std::optional<quarvel_platform::json::Value> try_read_json_object(const std::filesystem::path& path);

// "_ARRAY_DIMENSIONS" of a ".zattrs" document.
std::vector<std::string> read_array_dimensions(const std::filesystem::path& zattrs);
// The names the array's own metadata declares (Zarr v3 "dimension_names").
std::array<std::string, 3> array_dimension_names(const pz::Array& array, std::string_view label);
// A dimension name that may become an array path and a folder name: not
// empty, ".", "..", and without "/", "\" or NUL.
void check_dimension_name(std::string_view name);

Shape3 array_shape3(const pz::Array& array, std::string_view label);
std::vector<double> read_axis_values_f64(const pz::Array& array);
std::vector<float> read_axis_values_f32(const pz::Array& array);

// attributes["unitsV1"][key] when it is a string.
std::optional<std::string> axis_unit(const quarvel_platform::json::Value& attributes, std::string_view key);
std::string default_sample_axis_unit(std::string_view dimension_name);
TimeDepthDomain infer_sample_axis_domain(std::string_view dimension_name, std::string_view unit);

// float32, int16 and uint16 samples reach the working store exactly; int32,
// uint32 and float64 are narrowed, and the record says so.
SampleDataFidelity mdio_sample_data_fidelity(std::string_view created_on, pz::DataType seismic_type);
// Microseconds from the first two sample times, only for the unit "ms".
std::uint16_t mdio_sample_interval_us(std::span<const float> samples, std::string_view unit);
metadata::SourceIdentity build_mdio_source_identity(const std::filesystem::path& root, const Shape3& subset_shape,
                                                    std::span<const float> samples, std::string_view unit,
                                                    std::string_view created_on, pz::DataType seismic_type);

// Every entry below the directory, links counted as themselves.
std::uint64_t directory_size_bytes(const std::filesystem::path& path);

// None without both coordinate arrays.
std::optional<SurveySpatialDescriptor> derive_mdio_spatial_descriptor(const std::filesystem::path& root,
                                                                      const ResolvedVolumeSubset& subset);
double retrieve_scalar_f64(const pz::Array& array, std::uint64_t inline_index, std::uint64_t crossline_index);
// [0] below 2, else the distinct {0, n / 2, n - 1}.
std::vector<std::uint64_t> sample_positions(std::uint64_t n);

}  // namespace quarvel_seismic_runtime::mdio
