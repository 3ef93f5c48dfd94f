#pragma once
// Well time-depth models as assets: the model checks, the package form (a
// summary "metadata.json" beside "well_time_depth_model.json"), its reader,
// the asset manifest of a model version and the display time conversion.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"

namespace quarvel_project::project::inline packages {

inline constexpr const char* kWellTimeDepthModelFileName = "well_time_depth_model.json";

// The summary a model package carries for people and listings; never read back.
struct WellTimeDepthModelPackageMetadata {
  std::string schema_version;
  std::string asset_kind;
  std::string id;
  std::string name;
  std::optional<std::string> wellbore_id;
  quarvel_seismic::contracts::models::TimeDepthTransformSourceKind source_kind{};
  quarvel_seismic::contracts::models::DepthReferenceKind depth_reference{};
  quarvel_seismic::contracts::models::TravelTimeReference travel_time_reference{};
  std::uint64_t sample_count = 0;
  std::optional<double> depth_start;  // a depth that is not finite is written as null
  std::optional<double> depth_stop;
};

constexpr auto json_record(WellTimeDepthModelPackageMetadata*) {
  using namespace quarvel_platform::json;
  using M = WellTimeDepthModelPackageMetadata;
  return record<M>("WellTimeDepthModelPackageMetadata", field("schema_version", &M::schema_version),
                   field("asset_kind", &M::asset_kind), field("id", &M::id), field("name", &M::name),
                   optional("wellbore_id", &M::wellbore_id), field("source_kind", &M::source_kind),
                   field("depth_reference", &M::depth_reference),
                   field("travel_time_reference", &M::travel_time_reference), field("sample_count", &M::sample_count),
                   optional("depth_start", &M::depth_start), optional("depth_stop", &M::depth_stop));
}

// Non-decreasing depths, then times, pair by pair; at least one sample.
void validate_well_time_depth_model(const quarvel_seismic::contracts::models::WellTimeDepthModel1D& model);
// Every time and depth finite: the model file writes anything else as null,
// which its reader refuses, so such a model is refused before it is stored.
void require_finite_well_time_depth_model(const quarvel_seismic::contracts::models::WellTimeDepthModel1D& model);

WellTimeDepthModelPackageMetadata well_time_depth_model_package_metadata(
    const quarvel_seismic::contracts::models::WellTimeDepthModel1D& model);
// Checks the model (nothing written when it fails), creates the folder and
// writes "metadata.json" and the model file.
void write_well_time_depth_model_package(const std::filesystem::path& folder,
                                         const quarvel_seismic::contracts::models::WellTimeDepthModel1D& model);
// "well_time_depth_model.json" of a package folder, parsed and checked.
quarvel_seismic::contracts::models::WellTimeDepthModel1D read_well_time_depth_model_package(
    const std::filesystem::path& folder);

project_assets::DepthReference project_depth_reference_from_model(
    quarvel_seismic::contracts::models::DepthReferenceKind kind);

// Reads the source file for its fingerprint (Io kind when it cannot be read).
project_assets::AssetManifest well_time_depth_model_manifest(
    const std::filesystem::path& source_path, const quarvel_seismic::contracts::models::WellTimeDepthModel1D& model,
    const WellId& well_id, const WellboreId& wellbore_id, const AssetCollectionId& collection_id,
    const AssetId& logical_asset_id, const AssetId& asset_id, const WellIdentifierSet& identifiers,
    const std::optional<AssetId>& supersedes);

double display_time_ms(quarvel_seismic::contracts::models::TravelTimeReference model,
                       quarvel_seismic::contracts::models::TravelTimeReference display, double time_ms);

}  // namespace quarvel_project::project::inline packages
