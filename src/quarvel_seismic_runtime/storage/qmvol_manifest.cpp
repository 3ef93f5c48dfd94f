/*
 * Builds, checks, reads and rewrites the JSON manifest of a store. Building and validating both
 * derive the layout from TileGeometry, so a stored size counts only when it equals the recomputed
 * one. Loading is inspection followed by a rewrite when inspection changed something. It does not
 * validate, so a caller must still run the validation before relying on the sizes. File and JSON
 * failures are turned into SeismicStoreError.
 */
#include "quarvel_seismic_runtime/storage/qmvol_manifest.hpp"

#include <system_error>

#include <fmt/format.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/fast_read.hpp"
#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::storage::qmvol {

namespace json = quarvel_platform::json;

QmvolManifest QmvolManifest::make(VolumeMetadata volume, const Shape3& tile_shape, bool has_occupancy) {
  normalize_poststack_volume_metadata(volume);
  // The geometry reads the shape here, before `volume` is moved into the manifest below.
  const TileGeometry g(volume.shape, tile_shape);
  QmvolManifest m;
  m.format = "qmvol";
  m.version = kCurrentVersion;
  m.volume = std::move(volume);
  // Taken from the geometry, not from the argument, because the geometry clamps a long sample
  // span: 80 requested on a 50-sample volume is stored as 50.
  m.tile_shape = g.tile_shape();
  m.tile_grid_shape = g.tile_grid_shape();
  m.sample_type = "f32";
  m.endianness = "little";
  m.has_occupancy = has_occupancy;
  m.amplitude_tile_bytes = g.amplitude_tile_bytes();
  if (has_occupancy) m.occupancy_tile_bytes = g.occupancy_tile_bytes();
  return m;
}

PostStackStoreEnvelope QmvolManifest::envelope() const {
  return PostStackStoreEnvelope{volume,          format,      version,    tile_shape,
                                tile_grid_shape, sample_type, endianness, has_occupancy};
}

namespace {

std::string some_or_none(const std::optional<std::uint64_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

}  // namespace

void validate_manifest(const QmvolManifest& m) {
  validate_poststack_store_envelope(m.envelope(), "qmvol");
  // Must come before the size comparisons: a product that wrapped around 64 bits could equal the
  // stored number and pass.
  if (auto problem = TileGeometry::overflow_problem(m.volume.shape, m.tile_shape))
    throw SeismicStoreError::message("qmvol " + *problem);
  const TileGeometry g = m.tile_geometry();
  if (g.amplitude_tile_bytes() != m.amplitude_tile_bytes)
    throw SeismicStoreError::message(fmt::format("qmvol amplitude tile bytes mismatch: expected {}, found {}",
                                                 g.amplitude_tile_bytes(), m.amplitude_tile_bytes));
  // Without occupancy the size must be absent, so a leftover Some(16) is refused just like a wrong
  // number.
  const std::optional<std::uint64_t> expected = m.has_occupancy ? std::optional<std::uint64_t>(g.occupancy_tile_bytes())
                                                                : std::nullopt;
  if (expected != m.occupancy_tile_bytes)
    throw SeismicStoreError::message(fmt::format("qmvol occupancy tile bytes mismatch: expected {}, found {}",
                                                 some_or_none(expected), some_or_none(m.occupancy_tile_bytes)));
}

std::string manifest_text(const QmvolManifest& manifest) {
  try {
    return json::to_pretty(manifest);
  } catch (const json::Error& e) {
    throw SeismicStoreError::json(e);
  }
}

std::pair<QmvolManifest, bool> inspect_qmvol_manifest(const std::filesystem::path& path) {
  std::string text;
  try {
    text = quarvel_platform::fs::read_file(path);
  } catch (const std::system_error& e) {
    throw SeismicStoreError::io(e);
  }
  QmvolManifest m;
  try {
    m = json::from_str_fast<QmvolManifest>(text);
  } catch (const json::Error& e) {
    throw SeismicStoreError::json(e);
  }
  bool changed = false;
  // Lower numbers, 0 included, become 2; a higher one such as 7 is kept as found.
  if (m.version < kCurrentVersion) {
    m.version = kCurrentVersion;
    changed = true;
  }
  // A statement of its own, so the volume is normalised even when the version has already set
  // `changed`.
  if (normalize_poststack_volume_metadata(m.volume)) changed = true;
  return {std::move(m), changed};
}

void rewrite_manifest_file(const std::filesystem::path& path, std::string_view text) {
  try {
    quarvel_platform::fs::write_file_atomic(path, text);
  } catch (const std::system_error& e) {
    throw SeismicStoreError::io(e);
  }
}

QmvolManifest load_qmvol_manifest(const std::filesystem::path& path) {
  auto [manifest, changed] = inspect_qmvol_manifest(path);
  // The text is complete before the file is touched, so a serialisation failure leaves the old
  // manifest in place.
  if (changed) rewrite_manifest_file(path, manifest_text(manifest));
  // A structured binding is not moved implicitly on return; without the move the manifest would be
  // copied.
  return std::move(manifest);
}

}  // namespace quarvel_seismic_runtime::storage::qmvol
