/*
 * Builds the extent and the manifest that describe one imported version of an asset, from values
 * the caller already holds. A caller first turns its table extent into an asset extent, then hands
 * it in with the identifiers. One manifest function takes the clock and the fingerprint itself and
 * passes both on to the second, which fills the record. Callers that need a fixed time or already
 * hold a fingerprint enter at the second, and the result is then theirs to adjust before it is
 * stored.
 */
#include "quarvel_project/project/packages/structured_import.hpp"

#include <fmt/format.h>

#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project/packages/supporting_sources.hpp"

namespace quarvel_project::project::inline packages {

namespace fs = std::filesystem;
namespace pa = project_assets;

pa::AssetExtent structured_asset_extent(AssetKind kind, const pa::TableExtent& extent) {
  pa::AssetExtent out;
  switch (kind) {
    // A raw bundle has no index, so index_kind keeps the value that AssetExtent starts with.
    case AssetKind::RawSourceBundle: break;
    case AssetKind::SeismicTraceData: out.index_kind = quarvel_core::asset::IndexKind::Time; break;
    // A kind not named above gets a depth index, including kinds added to the enum later; one
    // indexed differently needs its own case.
    default: out.index_kind = quarvel_core::asset::IndexKind::Depth; break;
  }
  out.start = extent.start;
  out.stop = extent.stop;
  out.row_count = extent.row_count;
  return out;
}

pa::AssetManifest structured_asset_manifest(const fs::path& source_path, const std::string& schema_version,
                                            const WellId& well_id, const WellboreId& wellbore_id,
                                            const AssetCollectionId& collection_id, const AssetId& logical_asset_id,
                                            const AssetId& asset_id, AssetKind kind, const pa::AssetExtent& extent,
                                            const WellIdentifierSet& identifiers,
                                            const std::optional<pa::CoordinateReference>& coordinate_reference,
                                            const std::optional<AssetId>& supersedes) {
  const std::uint64_t now = now_unix_seconds();
  // The whole source is held in memory while it is hashed. A read failure leaves here before any
  // manifest exists.
  return structured_asset_manifest_at(now, source_path, source_fingerprint(files::read_bytes(source_path)),
                                      schema_version, well_id, wellbore_id, collection_id, logical_asset_id, asset_id,
                                      kind, extent, identifiers, coordinate_reference, supersedes);
}

pa::AssetManifest structured_asset_manifest_at(std::uint64_t now, const fs::path& source_path,
                                               const std::string& fingerprint, const std::string& schema_version,
                                               const WellId& well_id, const WellboreId& wellbore_id,
                                               const AssetCollectionId& collection_id, const AssetId& logical_asset_id,
                                               const AssetId& asset_id, AssetKind kind, const pa::AssetExtent& extent,
                                               const WellIdentifierSet& identifiers,
                                               const std::optional<pa::CoordinateReference>& coordinate_reference,
                                               const std::optional<AssetId>& supersedes) {
  pa::AssetManifest m;
  m.asset_kind = kind;
  m.asset_schema_version = schema_version;
  m.logical_asset_id = logical_asset_id;
  m.storage_asset_id = asset_id;
  m.well_id = well_id;
  m.wellbore_id = wellbore_id;
  m.asset_collection_id = collection_id;
  // Provenance has to be filled before the artifact entry below, which copies its path, file name
  // and fingerprint so that the two agree.
  m.provenance = quarvel_core::asset::Provenance::from_path(source_path, fingerprint, now);
  m.source_artifacts.push_back(
      {m.provenance.source_path, m.provenance.original_filename, m.provenance.source_fingerprint});
  m.extents = extent;
  // These are the two files of a table package. A caller with another package layout must replace
  // this list, as the time-depth JSON manifest does.
  m.bulk_data_descriptors = {{"metadata.json", "application/json", "metadata"},
                             {"data.parquet", "application/vnd.apache.parquet", "bulk_data"}};
  m.reference_metadata.identifiers = identifiers;
  m.reference_metadata.coordinate_reference = coordinate_reference;
  // Datum and depth reference start from the defaults of the kind; the caller's coordinate
  // reference does not influence them.
  m.reference_metadata.vertical_datum = pa::vertical_datum_for_kind(kind);
  m.reference_metadata.depth_reference = pa::depth_reference_for_kind(kind);
  // One clock value serves provenance, creation and import, so the three times cannot differ
  // within a new manifest.
  m.created_at_unix_seconds = now;
  m.imported_at_unix_seconds = now;
  m.supersedes = supersedes;
  return m;
}

}  // namespace quarvel_project::project::inline packages
