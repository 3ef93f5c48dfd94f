/*
 * Turns a parsed LAS file, together with ids the caller has already chosen, into curve
 * descriptors, an asset manifest and a collection name. Classification works on package metadata
 * and not on the file itself, so each entry point obtains that metadata first and then goes
 * through one shared helper. The short manifest overload builds the metadata and forwards to the
 * long one. That one combines the file's own facts, the metadata's index unit and columns, and the
 * caller's ids.
 */
#include "quarvel_project/project/packages/log_import.hpp"

#include <fmt/format.h>

#include "quarvel_package/metadata/package_metadata.hpp"
#include "quarvel_package/storage/package.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"

namespace quarvel_project::project::inline packages {

namespace fs = std::filesystem;
using quarvel_compute::semantics::CurveSemanticDescriptor;
using quarvel_core::asset::LasFile;
namespace pa = project_assets;

namespace {

// One descriptor per curve column of the package metadata, index included.
std::vector<CurveSemanticDescriptor> classify_log_curves(const quarvel_package::metadata::PackageMetadata& metadata) {
  // The result keeps the order of curve_columns, so descriptor i belongs to column i. The index
  // column is passed with its flag and not skipped, which keeps the positions aligned.
  std::vector<CurveSemanticDescriptor> out;
  out.reserve(metadata.storage.curve_columns.size());
  for (const auto& column : metadata.storage.curve_columns) {
    out.push_back(quarvel_compute::semantics::derived_curve_descriptor(
        column.name, column.original_mnemonic, column.unit, column.alias.mnemonic, column.is_index));
  }
  return out;
}

}  // namespace

std::vector<CurveSemanticDescriptor> classify_log_curves_from_file(const LasFile& file) {
  return classify_log_curves(quarvel_package::metadata::package_metadata_for(file, 1));
}

std::vector<CurveSemanticDescriptor> classify_log_curves_from_package(const fs::path& package_root) {
  // The metadata is derived afresh from the session's file, so a package is classified by the same
  // route as a loose file.
  auto session = quarvel_package::storage::open_package(package_root);
  return classify_log_curves_from_file(session.file());
}

pa::AssetManifest log_asset_manifest(const LasFile& file, const WellRecord& well, const WellboreId& wellbore_id,
                                     const AssetCollectionRecord& collection, const AssetId& logical_asset_id,
                                     const AssetId& asset_id, const std::optional<AssetId>& supersedes) {
  return log_asset_manifest(file, quarvel_package::metadata::package_metadata_for(file, 1), well, wellbore_id,
                            collection, logical_asset_id, asset_id, supersedes);
}

// The metadata must have been built from this same file. Extents and provenance come from the file
// while the depth unit and curve semantics come from the metadata, and a mismatch between the two
// is not detected.
pa::AssetManifest log_asset_manifest(const LasFile& file, const quarvel_package::metadata::PackageMetadata& metadata,
                                     const WellRecord& well, const WellboreId& wellbore_id,
                                     const AssetCollectionRecord& collection, const AssetId& logical_asset_id,
                                     const AssetId& asset_id, const std::optional<AssetId>& supersedes) {
  const auto info = file.well_info();
  pa::AssetManifest m;
  m.asset_kind = AssetKind::Log;
  m.asset_schema_version = kLogSchemaVersion;
  // Both ids have the type AssetId, so swapping them would still compile: the logical id goes here
  // and the id of this version becomes the storage id.
  m.logical_asset_id = logical_asset_id;
  m.storage_asset_id = asset_id;
  m.well_id = well.id;
  m.wellbore_id = wellbore_id;
  m.asset_collection_id = collection.id;
  m.source_artifacts.push_back(
      {file.provenance.source_path, file.provenance.original_filename, file.provenance.source_fingerprint});
  m.provenance = file.provenance;
  m.diagnostics = file.issues;
  m.extents.index_kind = file.index.kind;
  // Start and stop are taken from the well information, whereas the row count comes from the file
  // object.
  m.extents.start = info.start;
  m.extents.stop = info.stop;
  m.extents.row_count = file.row_count();
  m.bulk_data_descriptors = {{"metadata.json", "application/json", "metadata"},
                             {"curves.parquet", "application/vnd.apache.parquet", "curve_samples"}};
  m.reference_metadata.identifiers = identifiers_from_well_info(info);
  m.reference_metadata.depth_reference = pa::DepthReference::MeasuredDepth;
  m.reference_metadata.unit_system.depth_unit = metadata.storage.index_unit;
  // One clock reading serves both stamps, so the created and imported times are equal.
  const std::uint64_t now = now_unix_seconds();
  m.created_at_unix_seconds = now;
  m.imported_at_unix_seconds = now;
  m.supersedes = supersedes;
  m.curve_semantics = classify_log_curves(metadata);
  return m;
}

std::string log_collection_name(const std::optional<std::string>& given, std::string_view stem_source) {
  if (given) return *given;
  // Without a given name, a source such as "logs/a12.las" gives "a12"; a source that has no stem
  // falls through to the fixed name.
  if (auto stem = quarvel_platform::paths::file_stem(stem_source)) return quarvel_platform::paths::display(*stem);
  return "log";
}

}  // namespace quarvel_project::project::inline packages
