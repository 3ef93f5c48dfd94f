#pragma once
// "lodewarp.manifest.json", the manifest of a legacy Zarr volume store: the
// volume metadata members at its top level, where the amplitude and
// occupancy arrays lie, their chunking, and how the store was derived. The
// system only reads such stores (and writes the manifest back once its
// source identity was normalised).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/metadata/volume_metadata.hpp"

namespace quarvel_seismic_runtime::metadata {

enum class InterpMethod { Linear, Cubic };

constexpr auto json_enum(InterpMethod*) {
  return quarvel_platform::json::enum_names<InterpMethod>("InterpMethod", {"Linear", "Cubic"});
}

enum class CompressionKind { None, BloscLz4, Zstd };

constexpr auto json_enum(CompressionKind*) {
  return quarvel_platform::json::enum_names<CompressionKind>("CompressionKind", {"none", "blosc_lz4", "zstd"});
}

struct DerivedFrom {
  std::string parent_store;
  InterpMethod method = InterpMethod::Linear;
  std::uint8_t scale = 0;
  friend bool operator==(const DerivedFrom&, const DerivedFrom&) = default;
};

constexpr auto json_record(DerivedFrom*) {
  using namespace quarvel_platform::json;
  using D = DerivedFrom;
  return record<D>("DerivedFrom", field("parent_store", &D::parent_store), field("method", &D::method),
                   field("scale", &D::scale));
}

struct StorageLayout {
  CompressionKind compression = CompressionKind::None;
  std::optional<std::array<std::uint64_t, 3>> shard_shape;
  friend bool operator==(const StorageLayout&, const StorageLayout&) = default;
};

constexpr auto json_record(StorageLayout*) {
  using namespace quarvel_platform::json;
  using L = StorageLayout;
  return record<L>("StorageLayout", field("compression", &L::compression), optional("shard_shape", &L::shard_shape));
}

struct StoreManifest {
  std::uint32_t version = 0;
  std::string store_id;
  DatasetKind kind = DatasetKind::Source;
  SourceIdentity source;
  std::array<std::uint64_t, 3> shape{};
  std::array<std::uint64_t, 3> chunk_shape{};
  VolumeAxes axes;
  std::optional<SegyExportDescriptor> segy_export;
  std::optional<CoordinateReferenceBinding> coordinate_reference_binding;
  std::optional<SurveySpatialDescriptor> spatial;
  std::string array_path;
  std::optional<std::string> occupancy_array_path;
  std::string created_by;
  std::optional<DerivedFrom> derived_from;
  std::optional<ProcessingLineage> processing_lineage;
  std::optional<StorageLayout> storage_layout;
  friend bool operator==(const StoreManifest&, const StoreManifest&) = default;
};

constexpr auto json_record(StoreManifest*) {
  using namespace quarvel_platform::json;
  using M = StoreManifest;
  return record<M>(
      "StoreManifest", field("version", &M::version), defaulted("store_id", &M::store_id), field("kind", &M::kind),
      field("source", &M::source), field("shape", &M::shape), field("chunk_shape", &M::chunk_shape),
      field("axes", &M::axes), defaulted_skip("segy_export", &M::segy_export),
      defaulted_skip("coordinate_reference_binding", &M::coordinate_reference_binding),
      defaulted_skip("spatial", &M::spatial), field("array_path", &M::array_path),
      optional("occupancy_array_path", &M::occupancy_array_path), field("created_by", &M::created_by),
      optional("derived_from", &M::derived_from), defaulted_skip("processing_lineage", &M::processing_lineage),
      defaulted_skip("storage_layout", &M::storage_layout));
}

// The manifest from the whole file's text: exactly one JSON value, nothing
// but white space after it. Throws quarvel_platform::json::Error.
StoreManifest read_store_manifest(std::string_view text);

// Pretty-printed, keys in declaration order, no newline at the end. Throws
// quarvel_platform::json::Error.
std::string store_manifest_text(const StoreManifest& manifest);

// The volume metadata members, copied; checks and normalises nothing.
VolumeMetadata volume_metadata_from_store_manifest(const StoreManifest& manifest);

}  // namespace quarvel_seismic_runtime::metadata
