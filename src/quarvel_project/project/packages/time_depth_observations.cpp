/*
 * Checks time-depth observations and stores them as a package of two JSON files, with a manifest
 * to match. Writing a check-shot set runs the order check, then the finite check, and only then
 * touches the disk. The manifest is built separately: it starts from the general structured
 * manifest and has its file list and units replaced. The payload file name links the two sides,
 * since it names the file on disk, gives the kind in the metadata and appears in the manifest.
 */
#include "quarvel_project/project/packages/time_depth_observations.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quarvel_core/json_text.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project/packages/structured_import.hpp"

namespace quarvel_project::project::inline packages {

namespace pa = project_assets;
using quarvel_core::LasError;
using quarvel_seismic::contracts::models::CheckshotVspObservationSet1D;
using quarvel_seismic::contracts::models::WellTimeDepthObservationSample;

// The names are part of the stored layout: changing one changes where new payloads are written and
// what new manifests point to.
std::optional<std::string_view> well_time_depth_payload_filename(AssetKind kind) {
  switch (kind) {
    case AssetKind::CheckshotVspObservationSet: return kCheckshotVspObservationSetFileName;
    case AssetKind::ManualTimeDepthPickSet: return "manual_time_depth_pick_set.json";
    case AssetKind::WellTieObservationSet: return "well_tie_observation_set.json";
    case AssetKind::WellTimeDepthAuthoredModel: return "well_time_depth_authored_model.json";
    default: return std::nullopt;
  }
}

void validate_well_time_depth_observation_samples(const std::vector<WellTimeDepthObservationSample>& samples,
                                                  std::string_view label) {
  // Starting at 1 lets empty and single-sample sets pass. Equal neighbours pass too: depths 100,
  // 100, 250 are accepted, while 100, 90 is refused.
  for (std::size_t k = 1; k < samples.size(); ++k) {
    // A comparison with NaN is false, so NaN slips through both tests;
    // require_finite_observation_samples exists to catch it.
    if (samples[k].depth_m < samples[k - 1].depth_m)
      throw LasError::validation(fmt::format("{} depths must be monotonically increasing", label));
    if (samples[k].time_ms < samples[k - 1].time_ms)
      throw LasError::validation(fmt::format("{} times must be monotonically increasing", label));
  }
}

void validate_checkshot_vsp_observation_set(const CheckshotVspObservationSet1D& set) {
  validate_well_time_depth_observation_samples(set.samples, kCheckshotVspObservationSetLabel);
}

void require_finite_observation_samples(const std::vector<WellTimeDepthObservationSample>& samples,
                                        std::string_view label) {
  for (std::size_t k = 0; k < samples.size(); ++k) {
    if (!std::isfinite(samples[k].depth_m) || !std::isfinite(samples[k].time_ms)) {
      // The message counts samples from 1, so index 0 is reported as sample 1.
      throw LasError::validation(
          fmt::format("{} sample {} has a depth or time that is not a finite number", label, k + 1));
    }
  }
}

void write_well_time_depth_json_package_text(const std::filesystem::path& folder, std::string_view payload_filename,
                                             std::string_view payload_json) {
  WellTimeDepthJsonPackageMetadata metadata;
  metadata.schema_version = "0.1.0";
  std::string_view kind = payload_filename;
  // The kind is the file name without its ending: "well_tie_observation_set.json" gives
  // "well_tie_observation_set". The size test comes first because the subtraction would wrap on a
  // shorter name; a name without the ending is used whole.
  if (kind.size() >= 5 && kind.substr(kind.size() - 5) == ".json") kind.remove_suffix(5);
  metadata.asset_kind = std::string(kind);
  metadata.payload_filename = std::string(payload_filename);
  // The metadata text is made before the folder is created, so an error at this step leaves the
  // disk as it was.
  const std::string metadata_json = quarvel_core::pretty_json(metadata);
  files::create_dirs(folder);
  files::write_bytes(folder / "metadata.json", metadata_json);
  files::write_bytes(folder / std::filesystem::path(payload_filename), payload_json);
}

void write_checkshot_vsp_observation_set_package(const std::filesystem::path& folder,
                                                 const CheckshotVspObservationSet1D& set) {
  // Both checks are needed, as ordered samples may still hold NaN or an infinity at either end.
  validate_checkshot_vsp_observation_set(set);
  require_finite_observation_samples(set.samples, kCheckshotVspObservationSetLabel);
  write_well_time_depth_json_package(folder, kCheckshotVspObservationSetFileName, set);
}

pa::AssetManifest well_time_depth_json_manifest(const std::filesystem::path& source_path, const WellId& well_id,
                                                const WellboreId& wellbore_id, const AssetCollectionId& collection_id,
                                                const AssetId& logical_asset_id, const AssetId& asset_id,
                                                AssetKind kind, const WellIdentifierSet& identifiers,
                                                const std::optional<AssetId>& supersedes) {
  // Only the index kind is set; start, stop and row count keep their initial values because this
  // function never sees the samples.
  pa::AssetExtent extent;
  extent.index_kind = quarvel_core::asset::IndexKind::Depth;
  pa::AssetManifest m = structured_asset_manifest(source_path, "0.1.0", well_id, wellbore_id, collection_id,
                                                  logical_asset_id, asset_id, kind, extent, identifiers, std::nullopt,
                                                  supersedes);
  const auto payload = well_time_depth_payload_filename(kind);
  if (!payload) {
    throw LasError::validation(
        fmt::format("asset kind '{}' is not supported by the well time-depth json manifest helper", as_str(kind)));
  }
  // Replaces the Parquet entry that the structured manifest put in, since this package holds a
  // JSON payload instead.
  m.bulk_data_descriptors = {{"metadata.json", "application/json", "metadata"},
                             {std::string(*payload), "application/json", "payload"}};
  // Metres are stated for the first unit alone; the other two stay absent.
  m.reference_metadata.unit_system = pa::UnitSystem{std::string("m"), std::nullopt, std::nullopt};
  return m;
}

}  // namespace quarvel_project::project::inline packages
