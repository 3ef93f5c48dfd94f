#pragma once
// Time-depth observations of a wellbore kept as JSON payload assets: one
// payload document beside a small "metadata.json" and the asset manifest.
// Check-shot/VSP sets have a record and an import; the pick, well-tie and
// authored-model kinds are known here only by their payload file names.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"

namespace quarvel_project::project::inline packages {

inline constexpr const char* kCheckshotVspObservationSetFileName = "checkshot_vsp_observation_set.json";
inline constexpr const char* kCheckshotVspObservationSetLabel = "checkshot/VSP observation set";

struct WellTimeDepthJsonPackageMetadata {
  std::string schema_version;
  std::string asset_kind;
  std::string payload_filename;
};

constexpr auto json_record(WellTimeDepthJsonPackageMetadata*) {
  using namespace quarvel_platform::json;
  using M = WellTimeDepthJsonPackageMetadata;
  return record<M>("WellTimeDepthJsonPackageMetadata", field("schema_version", &M::schema_version),
                   field("asset_kind", &M::asset_kind), field("payload_filename", &M::payload_filename));
}

// The payload file of a JSON payload kind, none for every other kind.
std::optional<std::string_view> well_time_depth_payload_filename(AssetKind kind);

// Non-decreasing depths, then times, pair by pair ("{label} depths must be
// monotonically increasing"); no minimum number of samples.
void validate_well_time_depth_observation_samples(
    const std::vector<quarvel_seismic::contracts::models::WellTimeDepthObservationSample>& samples,
    std::string_view label);
void validate_checkshot_vsp_observation_set(
    const quarvel_seismic::contracts::models::CheckshotVspObservationSet1D& set);
// Every depth and time finite: the payload writes anything else as null,
// which no reader of the record accepts, so such a set is refused before it
// is stored.
void require_finite_observation_samples(
    const std::vector<quarvel_seismic::contracts::models::WellTimeDepthObservationSample>& samples,
    std::string_view label);

// Creates the folder and writes "metadata.json" and the payload text.
void write_well_time_depth_json_package_text(const std::filesystem::path& folder, std::string_view payload_filename,
                                             std::string_view payload_json);

template <class Payload>
void write_well_time_depth_json_package(const std::filesystem::path& folder, std::string_view payload_filename,
                                        const Payload& payload) {
  write_well_time_depth_json_package_text(folder, payload_filename, quarvel_core::pretty_json(payload));
}

// Checks the set (nothing written when it fails), then writes its package.
void write_checkshot_vsp_observation_set_package(
    const std::filesystem::path& folder, const quarvel_seismic::contracts::models::CheckshotVspObservationSet1D& set);

// Reads the source file for its fingerprint, then refuses a kind without a
// payload file.
project_assets::AssetManifest well_time_depth_json_manifest(const std::filesystem::path& source_path,
                                                            const WellId& well_id, const WellboreId& wellbore_id,
                                                            const AssetCollectionId& collection_id,
                                                            const AssetId& logical_asset_id, const AssetId& asset_id,
                                                            AssetKind kind, const WellIdentifierSet& identifiers,
                                                            const std::optional<AssetId>& supersedes);

}  // namespace quarvel_project::project::inline packages
