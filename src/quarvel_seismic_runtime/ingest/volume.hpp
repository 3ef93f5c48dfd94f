#pragma once
// The one entry through which every volume enters a new qmvol store: the
// input is recognised by its extension or by marker files inside a
// directory and handed to the importer of its format (SEG-Y, legacy Zarr
// volume store, MDIO; OpenVDS is recognised and refused).

#include <cstdint>
#include <filesystem>

#include "quarvel_seismic_runtime/ingest/options.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_seismic_runtime::ingest {

enum class VolumeImportFormat : std::uint8_t { SegY, Zarr, Mdio, OpenVds };

store::StoreHandle ingest_volume(const std::filesystem::path& input, const std::filesystem::path& store_root,
                                 IngestOptions options);

// A path naming one of the marker files ("lodewarp.manifest.json",
// "zarr.json", ".zgroup", ".zattrs", ".zmetadata", in any ASCII case)
// stands for its directory; every other path is returned unchanged.
std::filesystem::path normalize_volume_import_path(const std::filesystem::path& path);

// Extension first, then markers on disk; a Message when nothing applies.
VolumeImportFormat detect_volume_import_format(const std::filesystem::path& path);

// A legacy Zarr volume store copied into a new store with a new store id.
store::StoreHandle ingest_zarr_store(const std::filesystem::path& input, const std::filesystem::path& store_root,
                                     IngestOptions options);

}  // namespace quarvel_seismic_runtime::ingest
