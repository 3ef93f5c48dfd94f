/*
 * Moves whole volumes between tiled stores and row-major arrays, and checks or repairs the
 * metadata that post-stack manifests share. The dense functions take the tile walk and the offsets
 * from the store's TileGeometry, check array and tile lengths up front, and then copy with raw
 * memcpy, so those checks are what bounds the copies. Envelope validation only reads and throws at
 * the first problem, while normalisation edits the metadata in place and reports whether it did.
 */
#include "quarvel_seismic_runtime/storage/volume_store.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/failure.hpp"

namespace quarvel_seismic_runtime::storage {

namespace {

// The product of the extents; an overflow names `what`.
std::uint64_t element_count(std::initializer_list<std::uint64_t> factors, const char* what) {
  const auto r = quarvel_platform::algo::checked_product(factors);
  if (!r) throw SeismicStoreError::message(fmt::format("{} size overflows", what));
  return *r;
}

// Compares the list length as well as the shape, since a DenseVolume can carry a shape that its
// values do not fill. write_dense_volume computes offsets from the geometry alone and relies on
// both.
void require_volume_shape(const TileGeometry& g, const DenseVolume& v) {
  const Shape3& s = g.shape();
  if (v.shape != s || v.values.size() != element_count({s[0], s[1], s[2]}, "dense volume"))
    throw SeismicStoreError::message(
        fmt::format("dense volume shape mismatch: expected [{}, {}, {}] ({} values), found [{}, {}, {}] ({} values)",
                    s[0], s[1], s[2], s[0] * s[1] * s[2], v.shape[0], v.shape[1], v.shape[2], v.values.size()));
}

void require_occupancy_shape(const TileGeometry& g, const DenseOccupancy& o) {
  const Shape3& s = g.shape();
  if (o.shape[0] != s[0] || o.shape[1] != s[1] || o.values.size() != element_count({s[0], s[1]}, "dense occupancy"))
    throw SeismicStoreError::message(
        fmt::format("dense occupancy shape mismatch: expected [{}, {}] ({} values), found [{}, {}] ({} values)", s[0],
                    s[1], s[0] * s[1], o.shape[0], o.shape[1], o.values.size()));
}

// Must run before a tile is copied from: the offsets assume a full-size tile, even at the volume's
// edge, where only part of it is used.
void require_tile_len(std::size_t found, std::uint64_t expected, const char* what) {
  if (found != expected)
    throw SeismicStoreError::message(
        fmt::format("{} tile length mismatch: expected {}, found {}", what, expected, found));
}

}  // namespace

DenseVolume read_dense_volume(const VolumeStoreReader& reader) {
  const TileGeometry& g = reader.tile_geometry();
  const Shape3 shape = g.shape();
  // The element count is checked before anything is allocated or read, so an overflowing shape
  // throws here.
  DenseVolume out{shape, std::vector<float>(element_count({shape[0], shape[1], shape[2]}, "dense volume"), 0.0f)};
  const auto layout = g.trace_major_layout();
  const std::uint64_t ns = shape[2];
  for (const TileCoord& t : g.iter_tiles()) {
    const StoreBuffer<float> tile = reader.read_tile(t);
    const auto data = tile.as_slice();
    require_tile_len(data.size(), g.amplitude_tile_len(), "dense read amplitude");
    const TileExtent e = g.tile_extent(t);
    // Only the effective part of an edge tile is copied; its padding is dropped. Samples are
    // contiguous on both sides, so one memcpy moves a trace. With shape [10, 7, 50] and tiles of
    // [4, 4, 50], tile (2, 1) starts at [8, 4]; its trace (1, 2) is volume trace (9, 6) and lands
    // at (9 * 7 + 6) * 50 = 3450.
    for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li)
      for (std::uint64_t lx = 0; lx < e.effective_shape[1]; ++lx)
        std::memcpy(&out.at(e.origin[0] + li, e.origin[1] + lx, 0), data.data() + layout.amplitude_trace_offset(li, lx),
                    ns * sizeof(float));
  }
  return out;
}

std::optional<DenseOccupancy> read_dense_occupancy(const VolumeStoreReader& reader) {
  const TileGeometry& g = reader.tile_geometry();
  const Shape3 shape = g.shape();
  DenseOccupancy out{{shape[0], shape[1]},
                     std::vector<std::uint8_t>(element_count({shape[0], shape[1]}, "dense occupancy"), 0)};
  const auto layout = g.trace_major_layout();
  // Tells a volume without occupancy from one whose occupancy is all zero. If only some tiles have
  // it, the cells of the others stay 0.
  bool seen = false;
  for (const TileCoord& t : g.iter_tiles()) {
    const auto tile = reader.read_tile_occupancy(t);
    if (!tile) continue;
    seen = true;
    const auto data = tile->as_slice();
    require_tile_len(data.size(), g.occupancy_tile_len(), "dense read occupancy");
    const TileExtent e = g.tile_extent(t);
    // Occupancy holds one byte per trace, so a whole crossline run of the tile is copied at once.
    for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li)
      std::memcpy(&out.values[(e.origin[0] + li) * shape[1] + e.origin[1]], data.data() + layout.occupancy_index(li, 0),
                  e.effective_shape[1]);
  }
  if (!seen) return std::nullopt;
  return out;
}

void write_dense_volume(VolumeStoreWriter& writer, const DenseVolume& volume,
                        const std::optional<DenseOccupancy>& occupancy) {
  const TileGeometry& g = writer.tile_geometry();
  // Both arrays are checked before the first tile is written, so a mismatch leaves the writer
  // untouched.
  require_volume_shape(g, volume);
  if (occupancy) require_occupancy_shape(g, *occupancy);
  const auto layout = g.trace_major_layout();
  const std::uint64_t ns = g.shape()[2];
  const std::uint64_t nx = g.shape()[1];
  // Every tile of the grid is written once. Finalizing stays with the caller, who may still have
  // work to do on the writer.
  for (const TileCoord& t : g.iter_tiles()) {
    const TileExtent e = g.tile_extent(t);
    // A fresh zero tile each time, so edge padding is always zero.
    std::vector<float> tile(g.amplitude_tile_len(), 0.0f);
    for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li)
      for (std::uint64_t lx = 0; lx < e.effective_shape[1]; ++lx)
        std::memcpy(tile.data() + layout.amplitude_trace_offset(li, lx),
                    volume.values.data() + ((e.origin[0] + li) * nx + e.origin[1] + lx) * ns, ns * sizeof(float));
    writer.write_tile(t, tile);
    // Occupancy tiles get the same treatment: full size, zero outside the volume, and written
    // right after the amplitudes of the same tile.
    if (occupancy) {
      std::vector<std::uint8_t> occ(g.occupancy_tile_len(), 0);
      for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li)
        std::memcpy(occ.data() + layout.occupancy_index(li, 0),
                    &occupancy->values[(e.origin[0] + li) * nx + e.origin[1]], e.effective_shape[1]);
      writer.write_tile_occupancy(t, occ);
    }
  }
}

TileGeometry tile_geometry(const PostStackStoreEnvelope& envelope) {
  return TileGeometry(envelope.volume.shape, envelope.tile_shape);
}

// Missing lineage and lineage without an artifact key both give nothing, so a caller cannot tell
// them apart.
std::optional<std::string> parent_artifact_key(const PostStackStoreEnvelope& envelope) {
  const auto& lineage = envelope.volume.processing_lineage;
  if (!lineage || !lineage->artifact_key) return std::nullopt;
  return lineage->artifact_key->cache_key;
}

std::string store_format_version(const PostStackStoreEnvelope& envelope) {
  return fmt::format("{}@{}", envelope.format, envelope.version);
}

// The order decides which message a manifest with several problems produces, so moving a check
// changes what callers see. The marker and version come first, then the identity, the encoding and
// the geometry, with the sample axis last.
void validate_poststack_store_envelope(const PostStackStoreEnvelope& e, std::string_view name) {
  if (e.format != name) fail(fmt::format("unsupported {} format marker: {}", name, e.format));
  if (e.version == 0) fail(fmt::format("{} version must be >= 1", name));
  if (quarvel_platform::text::trim(e.volume.store_id).empty()) fail(fmt::format("{} store_id must not be empty", name));
  if (e.endianness != "little") fail(fmt::format("unsupported {} endianness: {}", name, e.endianness));
  if (e.sample_type != "f32") fail(fmt::format("unsupported {} sample type: {}", name, e.sample_type));
  if (e.tile_shape[2] != e.volume.shape[2]) fail(fmt::format("{} tiles must span the full sample axis", name));
  // The stored grid is redundant: it is recomputed from the volume and tile shapes and must agree.
  // A [10, 7] volume in [4, 4] tiles needs a [3, 2] grid.
  const auto grid = tile_geometry(e).tile_grid_shape();
  if (grid != e.tile_grid_shape)
    fail(fmt::format("{} tile grid shape mismatch: expected [{}, {}], found [{}, {}]", name, grid[0], grid[1],
                     e.tile_grid_shape[0], e.tile_grid_shape[1]));
  // The validator returns its complaint as text instead of throwing; the text is passed on
  // unchanged.
  if (auto problem = metadata::validate_vertical_axis(e.volume.axes.sample_axis_ms, e.volume.shape[2], "sample axis"))
    fail(std::move(*problem));
}

bool normalize_poststack_volume_metadata(VolumeMetadata& volume) {
  bool changed = false;
  if (quarvel_platform::text::trim(volume.store_id).empty()) {
    volume.store_id = metadata::generate_store_id();
    changed = true;
  }
  // Each normaliser is a statement of its own. Joining the calls with || would skip the later ones
  // as soon as one reported a change.
  if (metadata::normalize_source_identity(volume.source)) changed = true;
  if (metadata::normalize_volume_axes(volume.axes)) changed = true;
  return changed;
}

}  // namespace quarvel_seismic_runtime::storage
