#pragma once
// The asset manifest document is a catalog record and lives in the base
// floor (quarvel_project/project/base/asset_manifest.hpp); the asset floor
// names it as its own, as the package and import code has always done.

#include "quarvel_project/project/base/asset_manifest.hpp"

namespace quarvel_project::project_assets {

using project::SourceArtifactRef;
using project::BulkDataDescriptor;
using project::AssetExtent;
using project::VerticalDatum;
using project::DepthReference;
using project::CoordinateReference;
using project::UnitSystem;
using project::AssetReferenceMetadata;
using project::AssetManifest;
using project::write_asset_manifest;
using project::asset_manifest_compact_json;
using project::parse_asset_manifest;
using project::kAssetManifestFileName;

}  // namespace quarvel_project::project_assets
