#pragma once
// The parts of a structured row import (tops, well markers, trajectories)
// that do not touch the catalog: the extent and the manifest of a version.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "quarvel_project/project_assets/asset_manifest.hpp"
#include "quarvel_project/project_assets/asset_tables.hpp"
#include "quarvel_project/project_assets/depth_codes.hpp"

namespace quarvel_project::project::inline packages {

// Writes a table package ("metadata.json", "data.parquet") into a folder.
using StructuredPayloadWriter = std::function<void(const std::filesystem::path&)>;
// A depth reference and vertical datum that replace the kind's defaults.
using ReferenceOverride = std::pair<project_assets::DepthReference, std::optional<project_assets::VerticalDatum>>;

// The table extent with the index kind that the asset kind implies.
project_assets::AssetExtent structured_asset_extent(AssetKind kind, const project_assets::TableExtent& extent);

// Reads the source file for its fingerprint (Io kind when it cannot be read).
project_assets::AssetManifest structured_asset_manifest(
    const std::filesystem::path& source_path, const std::string& schema_version, const WellId& well_id,
    const WellboreId& wellbore_id, const AssetCollectionId& collection_id, const AssetId& logical_asset_id,
    const AssetId& asset_id, AssetKind kind, const project_assets::AssetExtent& extent,
    const WellIdentifierSet& identifiers,
    const std::optional<project_assets::CoordinateReference>& coordinate_reference,
    const std::optional<AssetId>& supersedes);
// The same from a fingerprint already taken, at the given time.
project_assets::AssetManifest structured_asset_manifest_at(
    std::uint64_t now, const std::filesystem::path& source_path, const std::string& fingerprint,
    const std::string& schema_version, const WellId& well_id, const WellboreId& wellbore_id,
    const AssetCollectionId& collection_id, const AssetId& logical_asset_id, const AssetId& asset_id, AssetKind kind,
    const project_assets::AssetExtent& extent, const WellIdentifierSet& identifiers,
    const std::optional<project_assets::CoordinateReference>& coordinate_reference,
    const std::optional<AssetId>& supersedes);

}  // namespace quarvel_project::project::inline packages
