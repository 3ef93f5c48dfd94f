/*
 * Defines plain value types, each paired with a constexpr json_record or json_enum overload that
 * gives the JSON codec its member or value names. The overloads take an unnamed pointer that only
 * selects the type. AssetManifest nests the other types, so writing or parsing one manifest works
 * down through their descriptions as well. The quoted names are the stored format: changing one
 * affects package files and catalog rows that already exist, while renaming a C++ member does not.
 */
#pragma once
// The asset manifest "asset_manifest.json": what one asset version is, whose it
// is, where it came from, which files its package holds and how its depths,
// coordinates and units read. Pretty in the package folder, compact in the
// catalog's `manifest_json`; the two read into equal values.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_core/asset/provenance.hpp"
#include "quarvel_compute/functions/execution_manifest.hpp"
#include "quarvel_compute/semantics/semantics.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project/base/well_records.hpp"

namespace quarvel_project::project::inline base {

struct SourceArtifactRef {
  std::string source_path;
  std::string original_filename;
  std::string source_fingerprint;
  // Equality is memberwise and takes in a new member by itself, but JSON does not. A member
  // missing from json_record below would be lost on writing, and the manifest read back would no
  // longer equal the one written.
  friend bool operator==(const SourceArtifactRef&, const SourceArtifactRef&) = default;
};

// Each name is tied to its member by hand. Two strings swapped between members of the same type
// would still compile, so the pairs need care when edited.
constexpr auto json_record(SourceArtifactRef*) {
  using namespace quarvel_platform::json;
  return record<SourceArtifactRef>("SourceArtifactRef", field("source_path", &SourceArtifactRef::source_path),
                                   field("original_filename", &SourceArtifactRef::original_filename),
                                   field("source_fingerprint", &SourceArtifactRef::source_fingerprint));
}

struct BulkDataDescriptor {
  // "/"-separated path inside the package.
  std::string relative_path;
  std::string media_type;
  std::string role;
  friend bool operator==(const BulkDataDescriptor&, const BulkDataDescriptor&) = default;
};

constexpr auto json_record(BulkDataDescriptor*) {
  using namespace quarvel_platform::json;
  return record<BulkDataDescriptor>("BulkDataDescriptor", field("relative_path", &BulkDataDescriptor::relative_path),
                                    field("media_type", &BulkDataDescriptor::media_type),
                                    field("role", &BulkDataDescriptor::role));
}

// The four values are independently optional, so an extent may be wholly empty or know only its
// row count. Nothing here enforces that start comes before stop, as depth or time may also run
// downwards.
struct AssetExtent {
  std::optional<quarvel_core::asset::IndexKind> index_kind;
  std::optional<double> start;  // a value that is not finite is written as null
  std::optional<double> stop;
  std::optional<std::uint64_t> row_count;
  // The doubles compare by value, so an extent whose start is NaN does not equal even its own
  // copy.
  friend bool operator==(const AssetExtent&, const AssetExtent&) = default;
};

constexpr auto json_record(AssetExtent*) {
  using namespace quarvel_platform::json;
  return record<AssetExtent>("AssetExtent", optional("index_kind", &AssetExtent::index_kind),
                             optional("start", &AssetExtent::start), optional("stop", &AssetExtent::stop),
                             optional("row_count", &AssetExtent::row_count));
}

// The order of the enumerators matters: the name list below is matched to it by position.
enum class VerticalDatum { KellyBushing, RotaryTable, GroundLevel, DrillFloor, MeanSeaLevel, Unknown };

// GroundLevel is third in both lists. Inserting or moving a value in only one of them would give
// later values the wrong names in JSON.
constexpr auto json_enum(VerticalDatum*) {
  return quarvel_platform::json::enum_names<VerticalDatum>(
      "VerticalDatum", {"KellyBushing", "RotaryTable", "GroundLevel", "DrillFloor", "MeanSeaLevel", "Unknown"});
}

// Like the datum, this pairs with its names by position, so both lists must change together.
enum class DepthReference { MeasuredDepth, TrueVerticalDepth, TrueVerticalDepthSubsea, Unknown };

constexpr auto json_enum(DepthReference*) {
  return quarvel_platform::json::enum_names<DepthReference>(
      "DepthReference", {"MeasuredDepth", "TrueVerticalDepth", "TrueVerticalDepthSubsea", "Unknown"});
}

// The coordinate reference of an asset (no unit, unlike the seismic descriptor).
struct CoordinateReference {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> geodetic_datum;
  friend bool operator==(const CoordinateReference&, const CoordinateReference&) = default;
};

constexpr auto json_record(CoordinateReference*) {
  using namespace quarvel_platform::json;
  return record<CoordinateReference>("CoordinateReference", optional("id", &CoordinateReference::id),
                                     optional("name", &CoordinateReference::name),
                                     optional("geodetic_datum", &CoordinateReference::geodetic_datum));
}

// The units are free text and not an enum, so this type accepts any spelling and does not convert
// anything. Two manifests that spell the same unit differently compare as different.
struct UnitSystem {
  std::optional<std::string> depth_unit;
  std::optional<std::string> coordinate_unit;
  std::optional<std::string> pressure_unit;
  friend bool operator==(const UnitSystem&, const UnitSystem&) = default;
};

constexpr auto json_record(UnitSystem*) {
  using namespace quarvel_platform::json;
  return record<UnitSystem>("UnitSystem", optional("depth_unit", &UnitSystem::depth_unit),
                            optional("coordinate_unit", &UnitSystem::coordinate_unit),
                            optional("pressure_unit", &UnitSystem::pressure_unit));
}

// Gathers what is needed to interpret an asset's numbers: which well they belong to, where zero
// depth lies and which units apply.
struct AssetReferenceMetadata {
  project::WellIdentifierSet identifiers;
  std::optional<CoordinateReference> coordinate_reference;
  // No datum and VerticalDatum::Unknown are two separate states and compare as different, so code
  // asking whether the datum is known has to look at both.
  std::optional<VerticalDatum> vertical_datum;
  // Not optional, unlike the datum: a missing choice is expressed by Unknown, so a reader can use
  // the value without checking for presence first.
  DepthReference depth_reference = DepthReference::Unknown;
  UnitSystem unit_system;
  friend bool operator==(const AssetReferenceMetadata&, const AssetReferenceMetadata&) = default;
};

// The two optional members are listed with optional and the rest with field. A member whose type
// changes to or from std::optional needs its entry here changed too.
constexpr auto json_record(AssetReferenceMetadata*) {
  using namespace quarvel_platform::json;
  return record<AssetReferenceMetadata>("AssetReferenceMetadata",
                                        field("identifiers", &AssetReferenceMetadata::identifiers),
                                        optional("coordinate_reference", &AssetReferenceMetadata::coordinate_reference),
                                        optional("vertical_datum", &AssetReferenceMetadata::vertical_datum),
                                        field("depth_reference", &AssetReferenceMetadata::depth_reference),
                                        field("unit_system", &AssetReferenceMetadata::unit_system));
}

struct AssetManifest {
  // A default-constructed manifest claims to be a Log, so code building any other kind has to set
  // this.
  AssetKind asset_kind = AssetKind::Log;
  std::string asset_schema_version;
  // This and the storage id have the same type, as do supersedes and derived_from, so the compiler
  // will not notice if they are swapped.
  AssetId logical_asset_id;
  AssetId storage_asset_id;
  WellId well_id;
  WellboreId wellbore_id;
  AssetCollectionId asset_collection_id;
  std::vector<SourceArtifactRef> source_artifacts;
  quarvel_core::asset::Provenance provenance;
  std::vector<quarvel_core::asset::IngestIssue> diagnostics;
  AssetExtent extents;
  std::vector<BulkDataDescriptor> bulk_data_descriptors;
  AssetReferenceMetadata reference_metadata;
  // Whole seconds since the Unix epoch. Zero is the default and cannot be told apart from a real
  // time of 0, as neither timestamp is optional.
  std::uint64_t created_at_unix_seconds = 0;
  std::uint64_t imported_at_unix_seconds = 0;
  std::optional<AssetId> supersedes;
  std::optional<AssetId> derived_from;
  std::vector<quarvel_compute::semantics::CurveSemanticDescriptor> curve_semantics;
  std::optional<quarvel_compute::functions::ComputeExecutionManifest> compute_manifest;
  // Equality goes through every member, the timestamps and nested lists included, and the order
  // within a list counts. Two manifests that differ only in import time are therefore unequal.
  friend bool operator==(const AssetManifest&, const AssetManifest&) = default;
};

// The list has to name all 19 members of the struct. One left out would keep its default after
// parsing, with no error to show it.
constexpr auto json_record(AssetManifest*) {
  using namespace quarvel_platform::json;
  using M = AssetManifest;
  return record<M>(
      "AssetManifest", field("asset_kind", &M::asset_kind), field("asset_schema_version", &M::asset_schema_version),
      field("logical_asset_id", &M::logical_asset_id), field("storage_asset_id", &M::storage_asset_id),
      field("well_id", &M::well_id), field("wellbore_id", &M::wellbore_id),
      field("asset_collection_id", &M::asset_collection_id), field("source_artifacts", &M::source_artifacts),
      field("provenance", &M::provenance), field("diagnostics", &M::diagnostics), field("extents", &M::extents),
      field("bulk_data_descriptors", &M::bulk_data_descriptors), field("reference_metadata", &M::reference_metadata),
      field("created_at_unix_seconds", &M::created_at_unix_seconds),
      field("imported_at_unix_seconds", &M::imported_at_unix_seconds), optional("supersedes", &M::supersedes),
      optional("derived_from", &M::derived_from), defaulted("curve_semantics", &M::curve_semantics),
      optional("compute_manifest", &M::compute_manifest));
}

// The writer appends this name to the folder it is given. Code that looks for the manifest should
// use the constant too, so that both sides stay in step.
inline constexpr const char* kAssetManifestFileName = "asset_manifest.json";

// Writes the manifest pretty-printed (no final newline) to "asset_manifest.json"
// in `folder`, replacing it; the folder is not created. Failures: the
// Serialization kind when it cannot be rendered, the Io kind when not written.
void write_asset_manifest(const std::filesystem::path& folder, const AssetManifest& manifest);

// The compact catalog form, and its reading (JSON errors are thrown as
// quarvel_platform::json::Error for the catalog row reader to wrap).
std::string asset_manifest_compact_json(const AssetManifest& manifest);
// Whitespace between tokens carries no meaning in JSON, so the pretty package form and the compact
// catalog form are both accepted.
AssetManifest parse_asset_manifest(std::string_view text);

}  // namespace quarvel_project::project::inline base
