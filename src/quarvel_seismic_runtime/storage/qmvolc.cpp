/*
 * Turns the text of a manifest into a checked QmvolcManifest. Inspection loads the file, parses
 * it, upgrades and normalises the result in memory and only then validates it, so the checks see
 * the current form. File and parse failures are rethrown as SeismicStoreError, the type the
 * validators also throw, which leaves callers one error type for these cases.
 */
#include "quarvel_seismic_runtime/storage/qmvolc.hpp"

#include <system_error>

#include <fmt/format.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::storage::qmvolc {

namespace json = quarvel_platform::json;

PostStackStoreEnvelope QmvolcManifest::envelope() const {
  return PostStackStoreEnvelope{volume,          format,      version,    tile_shape,
                                tile_grid_shape, sample_type, endianness, has_occupancy};
}

void validate_qmvolc_amplitude_encoding(const QmvolcAmplitudeEncoding& e) {
  if (!e.lossless) throw SeismicStoreError::message("qmvolc only supports lossless amplitude encoding");
  if (e.codec != "native")
    throw SeismicStoreError::message(fmt::format("unsupported qmvolc codec family: {}", e.codec));
  if (e.compressor != "lz4")
    throw SeismicStoreError::message(fmt::format("unsupported qmvolc compressor: {}", e.compressor));
  // The size test comes first, so an empty list is never indexed; it falls into this branch and is
  // reported as [].
  if (e.filters.size() != 1 || e.filters[0] != "bitshuffle_g8") {
    std::string list = "[";
    for (std::size_t i = 0; i < e.filters.size(); ++i) list += fmt::format("{}\"{}\"", i ? ", " : "", e.filters[i]);
    list += "]";
    throw SeismicStoreError::message("unsupported qmvolc filters: " + list);
  }
}

void validate_manifest(const QmvolcManifest& m) {
  validate_poststack_store_envelope(m.envelope(), "qmvolc");
  // Must pass before the geometry is built, because the expected counts below are computed from
  // these same shapes.
  if (auto problem = TileGeometry::overflow_problem(m.volume.shape, m.tile_shape))
    throw SeismicStoreError::message("qmvolc " + *problem);
  const TileGeometry g = m.tile_geometry();
  if (m.amplitude_tile_sample_count != g.amplitude_tile_len())
    throw SeismicStoreError::message(fmt::format("qmvolc amplitude tile sample count mismatch: expected {}, found {}",
                                                 g.amplitude_tile_len(), m.amplitude_tile_sample_count));
  if (m.tile_count != g.tile_count())
    throw SeismicStoreError::message(
        fmt::format("qmvolc tile count mismatch: expected {}, found {}", g.tile_count(), m.tile_count));
  validate_qmvolc_amplitude_encoding(m.amplitude_encoding);
}

std::pair<QmvolcManifest, bool> inspect_qmvolc_manifest(const std::filesystem::path& path) {
  std::string text;
  try {
    text = quarvel_platform::fs::read_file(path);
  } catch (const std::system_error& e) {
    throw SeismicStoreError::io(e);
  }
  QmvolcManifest m;
  try {
    m = json::from_str<QmvolcManifest>(text);
  } catch (const json::Error& e) {
    throw SeismicStoreError::json(e);
  }
  bool changed = false;
  // The upgrade precedes validate_manifest, which therefore judges version 1 and not the 0 found
  // in the file.
  if (m.version == 0) {
    m.version = 1;
    changed = true;
  }
  // The call is the condition itself, so normalising also runs when the version upgrade has
  // already set changed.
  if (normalize_poststack_volume_metadata(m.volume)) changed = true;
  validate_manifest(m);
  return {std::move(m), changed};
}

}  // namespace quarvel_seismic_runtime::storage::qmvolc
