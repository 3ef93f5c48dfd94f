#pragma once
// The two interfaces every tiled post-stack volume source and sink is used
// through, the tile buffer readers hand out, whole in-memory volumes to and
// from stores, and the envelope both post-stack manifest formats share.
// Failures are thrown as SeismicStoreError.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quarvel_seismic_runtime/metadata/volume_metadata.hpp"
#include "quarvel_seismic_runtime/storage/tile_geometry.hpp"

namespace quarvel_seismic_runtime::storage {

using metadata::VolumeMetadata;

// A tile buffer: a view of memory owned elsewhere (a mapped store; it must
// not outlive the reader that returned it) or a list it owns.
template <typename T>
class StoreBuffer {
 public:
  static StoreBuffer borrowed(std::span<const T> elements) { return StoreBuffer(elements); }
  static StoreBuffer owned(std::vector<T> elements) { return StoreBuffer(std::move(elements)); }

  std::span<const T> as_slice() const {
    if (const auto* v = std::get_if<std::vector<T>>(&data_)) return {v->data(), v->size()};
    return std::get<std::span<const T>>(data_);
  }
  std::size_t size() const { return as_slice().size(); }
  bool is_borrowed() const { return std::holds_alternative<std::span<const T>>(data_); }
  // The owned list is handed over; a borrowed view is copied.
  std::vector<T> into_owned() && {
    if (auto* v = std::get_if<std::vector<T>>(&data_)) return std::move(*v);
    const auto s = std::get<std::span<const T>>(data_);
    return std::vector<T>(s.begin(), s.end());
  }

 private:
  explicit StoreBuffer(std::span<const T> s) : data_(s) {}
  explicit StoreBuffer(std::vector<T> v) : data_(std::move(v)) {}
  std::variant<std::span<const T>, std::vector<T>> data_;
};

// Hands out whole tiles (amplitude_tile_len floats in the trace-major tile
// layout, edge tiles included) in any order. Implementations that allow it
// are read from several threads at once.
class VolumeStoreReader {
 public:
  virtual ~VolumeStoreReader() = default;
  virtual const VolumeMetadata& volume() const = 0;
  virtual const TileGeometry& tile_geometry() const = 0;
  virtual StoreBuffer<float> read_tile(const TileCoord& tile) const = 0;
  // Nothing when the volume has no occupancy; else occupancy_tile_len bytes.
  virtual std::optional<StoreBuffer<std::uint8_t>> read_tile_occupancy(const TileCoord& tile) const = 0;
};

// Accepts whole tiles in any order, then `finalize` once; a writer is used
// by one thread at a time and is spent after `finalize`.
class VolumeStoreWriter {
 public:
  virtual ~VolumeStoreWriter() = default;
  virtual const VolumeMetadata& volume() const = 0;
  virtual const TileGeometry& tile_geometry() const = 0;
  virtual void write_tile(const TileCoord& tile, std::span<const float> amplitudes) = 0;
  virtual void write_tile_occupancy(const TileCoord& tile, std::span<const std::uint8_t> occupancy) = 0;
  virtual void finalize() = 0;
};

// [ni, nx, ns] floats, row-major (sample fastest, then crossline, then inline).
struct DenseVolume {
  Shape3 shape{};
  std::vector<float> values;
  float& at(std::uint64_t i, std::uint64_t x, std::uint64_t s) { return values[(i * shape[1] + x) * shape[2] + s]; }
  float at(std::uint64_t i, std::uint64_t x, std::uint64_t s) const {
    return values[(i * shape[1] + x) * shape[2] + s];
  }
  friend bool operator==(const DenseVolume&, const DenseVolume&) = default;
};

// [ni, nx] occupancy bytes, row-major.
struct DenseOccupancy {
  std::array<std::uint64_t, 2> shape{};
  std::vector<std::uint8_t> values;
  friend bool operator==(const DenseOccupancy&, const DenseOccupancy&) = default;
};

// The three dense operations walk the tiles in storage order and copy only
// the cells inside the volume. They refuse arrays whose shapes differ from
// the geometry's and tiles shorter than the full tile size.
DenseVolume read_dense_volume(const VolumeStoreReader& reader);
std::optional<DenseOccupancy> read_dense_occupancy(const VolumeStoreReader& reader);
void write_dense_volume(VolumeStoreWriter& writer, const DenseVolume& volume,
                        const std::optional<DenseOccupancy>& occupancy);

// The part of a post-stack manifest (qmvol and qmvolc) the formats share.
struct PostStackStoreEnvelope {
  VolumeMetadata volume;
  std::string format;
  std::uint32_t version = 0;
  Shape3 tile_shape{};
  std::array<std::uint64_t, 2> tile_grid_shape{};
  std::string sample_type;
  std::string endianness;
  bool has_occupancy = false;
};

TileGeometry tile_geometry(const PostStackStoreEnvelope& envelope);
// The cache key of the artifact key the volume's lineage records.
std::optional<std::string> parent_artifact_key(const PostStackStoreEnvelope& envelope);
// "{format}@{version}".
std::string store_format_version(const PostStackStoreEnvelope& envelope);
// The eight checks in order; the first failure is thrown as a Message whose
// text begins with `format_name`.
void validate_poststack_store_envelope(const PostStackStoreEnvelope& envelope, std::string_view format_name);
// A blank store id replaced by a fresh one, the source identity and the axes
// normalised; true when anything changed.
bool normalize_poststack_volume_metadata(VolumeMetadata& volume);

}  // namespace quarvel_seismic_runtime::storage
