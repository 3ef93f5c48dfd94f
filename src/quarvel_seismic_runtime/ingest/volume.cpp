/*
 * Recognises the format of a volume on disk and brings it into a new store through the matching
 * importer. A path to a marker file is first replaced by its directory, and detection and the Zarr
 * import repeat that step so each can be called on its own. SEG-Y and MDIO are handed on whole,
 * while the Zarr route here reads the dense volume and its occupancy, writes both to a new store,
 * finalizes it and reopens it for the caller.
 */
#include "quarvel_seismic_runtime/ingest/volume.hpp"

#include <array>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/ingest/openvds.hpp"
#include "quarvel_seismic_runtime/ingest/segy.hpp"
#include "quarvel_seismic_runtime/mdio/describe.hpp"
#include "quarvel_seismic_runtime/mdio/reader.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/zarr.hpp"

namespace quarvel_seismic_runtime::ingest {

namespace fs = std::filesystem;
namespace paths = quarvel_platform::paths;
using quarvel_platform::text::ascii_lower;

namespace {

// Entries must be in lower case, because only the candidate file name is lowered before the
// comparison.
constexpr std::array<std::string_view, 5> kMarkerNames = {"lodewarp.manifest.json", "zarr.json", ".zgroup", ".zattrs",
                                                          ".zmetadata"};

}  // namespace

// Works on the text of the path alone, without looking at the disk: data/v/ZARR.JSON gives data/v
// whether or not it exists.
fs::path normalize_volume_import_path(const fs::path& path) {
  const auto name = paths::file_name(path.native());
  if (!name || !quarvel_platform::text::is_valid_utf8(*name)) return path;
  const std::string lower = ascii_lower(*name);
  for (std::string_view marker : kMarkerNames)
    if (lower == marker) {
      // A bare marker name stands for the current directory.
      const auto parent = paths::parent(path.native());
      if (!parent) return path;
      return parent->empty() ? fs::path(".") : fs::path(std::string(*parent));
    }
  return path;
}

VolumeImportFormat detect_volume_import_format(const fs::path& input) {
  const fs::path path = normalize_volume_import_path(input);
  // A known extension decides without any disk access, so a missing LINE.SGY is still reported as
  // SEG-Y and the failure is left to the importer.
  if (const auto ext = paths::extension(path.native()); ext && quarvel_platform::text::is_valid_utf8(*ext)) {
    const std::string e = ascii_lower(*ext);
    if (e == "sgy" || e == "segy") return VolumeImportFormat::SegY;
    if (e == "zarr") return VolumeImportFormat::Zarr;
    if (e == "mdio") return VolumeImportFormat::Mdio;
    if (e == "vds") return VolumeImportFormat::OpenVds;
  }
  // The error_code overloads turn a file system error into a plain no, so detection moves on to
  // the next probe instead of throwing.
  std::error_code ec;
  if (fs::is_directory(path, ec) && fs::exists(path / std::string(storage::zarr::kLegacyManifestName), ec))
    return VolumeImportFormat::Zarr;
  // The order of the probes settles ties: a path that would satisfy both this and the MDIO test is
  // taken as OpenVDS.
  if (looks_like_openvds_path(path)) return VolumeImportFormat::OpenVds;
  if (mdio::looks_like_mdio_path(path)) return VolumeImportFormat::Mdio;
  throw SeismicStoreError::message(fmt::format("unsupported volume import format: {}", paths::display(path.native())));
}

store::StoreHandle ingest_zarr_store(const fs::path& input, const fs::path& store_root, IngestOptions options) {
  const fs::path path = normalize_volume_import_path(input);
  const auto reader = storage::zarr::ZarrVolumeStoreReader::open(path);
  storage::DenseVolume data = storage::read_dense_volume(reader);
  const std::optional<storage::DenseOccupancy> occupancy = storage::read_dense_occupancy(reader);
  metadata::VolumeMetadata volume = reader.volume();
  // The copy is a store of its own, so it gets a fresh id; metadata not overwritten here is
  // carried over from the source.
  volume.store_id = metadata::generate_store_id();
  volume.shape = data.shape;
  volume.created_by = std::string(kCreatedBy);
  // The writer is told up front whether occupancy will follow, which must agree with what is
  // passed to the write below.
  auto writer = storage::qmvol::QmvolWriter::create(
      store_root, std::move(volume), resolve_chunk_shape(options.chunk_shape, data.shape), occupancy.has_value());
  if (options.content_hash) options.content_hash->attach(writer);
  storage::write_dense_volume(writer, data, occupancy);
  writer.finalize();
  // Opened only after finalize, so the handle comes from the finished store.
  return store::open_store(store_root);
}

store::StoreHandle ingest_volume(const fs::path& input, const fs::path& store_root, IngestOptions options) {
  const fs::path path = normalize_volume_import_path(input);
  switch (detect_volume_import_format(path)) {
    case VolumeImportFormat::SegY: return ingest_segy(path, store_root, std::move(options));
    case VolumeImportFormat::Zarr: return ingest_zarr_store(path, store_root, std::move(options));
    case VolumeImportFormat::Mdio: return mdio::ingest_mdio_store(path, store_root, options.chunk_shape, std::nullopt);
    // Yields no handle: should the call return, control leaves the switch and reaches the throw
    // below.
    case VolumeImportFormat::OpenVds: ingest_openvds_store(path, store_root, std::move(options));
  }
  throw SeismicStoreError::message("unsupported volume import format");
}

}  // namespace quarvel_seismic_runtime::ingest
