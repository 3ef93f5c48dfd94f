/*
 * Checks time-depth curves of a well, stores them as a two-file JSON package, reads them back and
 * describes them in an asset manifest. Writing runs the order and finiteness checks before it
 * touches the disk; reading parses the model file and repeats the order check. The summary and the
 * manifest both take their depth range from the first and last sample, so they depend on that
 * order having been checked. The functions share no state, and the manifest's file list has to
 * agree with the names the writer uses.
 */
#include "quarvel_project/project/packages/well_time_depth.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/packages/structured_import.hpp"

namespace quarvel_project::project::inline packages {

using quarvel_seismic::contracts::models::DepthReferenceKind;
using quarvel_seismic::contracts::models::TravelTimeReference;
using quarvel_seismic::contracts::models::WellTimeDepthModel1D;
namespace pa = project_assets;

void validate_well_time_depth_model(const WellTimeDepthModel1D& model) {
  const auto& s = model.samples;
  if (s.empty()) throw quarvel_core::LasError::validation("well time-depth model requires at least one sample");
  for (std::size_t k = 1; k < s.size(); ++k) {
    // Strict comparison lets equal neighbours pass: depths 100, 100, 120 are accepted, while 100,
    // 90 throws. A NaN also passes, because every ordered comparison with it is false; the
    // separate finiteness check catches that before a write.
    if (s[k].depth < s[k - 1].depth)
      throw quarvel_core::LasError::validation("well time-depth model depths must be monotonically increasing");
    if (s[k].time_ms < s[k - 1].time_ms)
      throw quarvel_core::LasError::validation("well time-depth model times must be monotonically increasing");
  }
}

void require_finite_well_time_depth_model(const WellTimeDepthModel1D& model) {
  for (std::size_t k = 0; k < model.samples.size(); ++k) {
    const auto& s = model.samples[k];
    if (!std::isfinite(s.time_ms) || !std::isfinite(s.depth)) {
      // Samples are numbered from one in the message, so a bad value at index 0 is reported as
      // sample 1.
      throw quarvel_core::LasError::validation(
          fmt::format("well time-depth model sample {} has a time or depth that is not a finite number", k + 1));
    }
  }
}

WellTimeDepthModelPackageMetadata well_time_depth_model_package_metadata(const WellTimeDepthModel1D& model) {
  WellTimeDepthModelPackageMetadata m;
  m.schema_version = "0.1.0";
  m.asset_kind = "well_time_depth_model";
  m.id = model.id;
  m.name = model.name;
  m.wellbore_id = model.wellbore_id;
  m.source_kind = model.source_kind;
  m.depth_reference = model.depth_reference;
  m.travel_time_reference = model.travel_time_reference;
  m.sample_count = model.samples.size();
  // The ends stand for the range only when depths are ordered, which is not checked here: 100,
  // 150, 240 gives 100 to 240. Without samples both depths stay unset.
  if (!model.samples.empty()) {
    m.depth_start = static_cast<double>(model.samples.front().depth);
    m.depth_stop = static_cast<double>(model.samples.back().depth);
  }
  return m;
}

void write_well_time_depth_model_package(const std::filesystem::path& folder, const WellTimeDepthModel1D& model) {
  validate_well_time_depth_model(model);
  require_finite_well_time_depth_model(model);
  // Both texts are built before the folder is created, so an exception while serializing also
  // leaves the disk untouched.
  const std::string metadata = quarvel_core::pretty_json(well_time_depth_model_package_metadata(model));
  const std::string body = quarvel_core::pretty_json(model);
  files::create_dirs(folder);
  files::write_bytes(folder / "metadata.json", metadata);
  files::write_bytes(folder / kWellTimeDepthModelFileName, body);
}

WellTimeDepthModel1D read_well_time_depth_model_package(const std::filesystem::path& folder) {
  const std::string text = files::read_bytes(folder / kWellTimeDepthModelFileName);
  WellTimeDepthModel1D model;
  // Only JSON errors are turned into a parse error naming the folder; a failure to read the file
  // happens before this block and passes through unchanged.
  try {
    model = quarvel_platform::json::from_str<WellTimeDepthModel1D>(text);
  } catch (const quarvel_platform::json::Error& e) {
    throw quarvel_core::LasError::parse(
        fmt::format("failed to parse well time-depth model package '{}': {}", path_text(folder), e.what()));
  }
  // Parsing does not establish sample count or order, so a file that is well-formed JSON can still
  // be refused here.
  validate_well_time_depth_model(model);
  return model;
}

pa::DepthReference project_depth_reference_from_model(DepthReferenceKind kind) {
  switch (kind) {
    case DepthReferenceKind::MeasuredDepth: return pa::DepthReference::MeasuredDepth;
    case DepthReferenceKind::TrueVerticalDepth: return pa::DepthReference::TrueVerticalDepth;
    case DepthReferenceKind::TrueVerticalDepthSubsea: return pa::DepthReference::TrueVerticalDepthSubsea;
  }
  // Reached only by a value outside the three named enumerators, which is then treated as measured
  // depth.
  return pa::DepthReference::MeasuredDepth;
}

pa::AssetManifest well_time_depth_model_manifest(const std::filesystem::path& source_path,
                                                 const WellTimeDepthModel1D& model, const WellId& well_id,
                                                 const WellboreId& wellbore_id, const AssetCollectionId& collection_id,
                                                 const AssetId& logical_asset_id, const AssetId& asset_id,
                                                 const WellIdentifierSet& identifiers,
                                                 const std::optional<AssetId>& supersedes) {
  pa::AssetExtent extent;
  extent.index_kind = quarvel_core::asset::IndexKind::Depth;
  // An empty model leaves start and stop as the extent's defaults, with a row count of 0.
  if (!model.samples.empty()) {
    extent.start = static_cast<double>(model.samples.front().depth);
    extent.stop = static_cast<double>(model.samples.back().depth);
  }
  extent.row_count = model.samples.size();
  pa::AssetManifest m = structured_asset_manifest(source_path, "0.1.0", well_id, wellbore_id, collection_id,
                                                  logical_asset_id, asset_id, AssetKind::WellTimeDepthModel, extent,
                                                  identifiers, std::nullopt, supersedes);
  // Publication builds its list of visible files from these relative paths, so a package file
  // missing here would not be copied to the visible folder. It already lists "metadata.json"
  // itself and skips the duplicate.
  m.bulk_data_descriptors = {{"metadata.json", "application/json", "metadata"},
                             {kWellTimeDepthModelFileName, "application/json", "well_time_depth_model"}};
  m.reference_metadata.depth_reference = project_depth_reference_from_model(model.depth_reference);
  m.reference_metadata.unit_system = pa::UnitSystem{std::string("m"), std::nullopt, std::nullopt};
  return m;
}

double display_time_ms(TravelTimeReference model, TravelTimeReference display, double time_ms) {
  if (model == display) return time_ms;
  // The references differ here, so a one-way time of 500 ms is shown as 1000, and 1000 ms going
  // the other way as 500.
  return model == TravelTimeReference::OneWay ? time_ms * 2.0 : time_ms * 0.5;
}

}  // namespace quarvel_project::project::inline packages
