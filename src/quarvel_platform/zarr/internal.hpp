#pragma once
// What the metadata readers (metadata.hpp) hand to the chunk decoder
// (codecs.hpp) and the region reader (zarr.cpp): the array as read from its
// metadata, and the failures every source of the reader raises.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/zarr/zarr.hpp"

namespace quarvel_platform::zarr::detail {

inline constexpr std::size_t kMaxDimensions = 32;
// A decoded chunk (or shard index) larger than this is refused before any
// buffer is sized for it.
inline constexpr std::uint64_t kMaxChunkBytes = std::uint64_t{1} << 31;

enum class BytesCodecKind : std::uint8_t { Blosc, Zstd, Gzip, Zlib, Crc32c };

// One bytes-to-bytes step, as written in the encoding order.
struct BytesCodec {
  BytesCodecKind kind;
};

// How one chunk is encoded: array-to-array transposes (composed into one
// permutation), the array-to-bytes step (element byte order) and the
// bytes-to-bytes steps in encoding order.
struct ChunkCodecs {
  // Strides, in elements, of each logical chunk dimension in the decoded
  // buffer (C order, Fortran order and transposes are all strides).
  std::vector<std::uint64_t> strides;
  bool big_endian = false;
  std::vector<BytesCodec> bytes_codecs;
};

struct Sharding {
  std::vector<std::uint64_t> inner_chunks;  // divides the shard shape
  ChunkCodecs inner;
  bool index_at_start = false;
  bool index_big_endian = false;
  bool index_crc32c = false;
  std::uint64_t inner_per_shard = 0;      // checked product of shard / inner
  std::vector<std::uint64_t> inner_grid;  // shard / inner per dimension
};

struct ArrayImpl {
  std::filesystem::path dir;  // the array's folder
  std::string path;           // normalised node path
  int zarr_format = 2;
  std::vector<std::uint64_t> shape;
  std::vector<std::uint64_t> chunks;  // outer chunks (shards when sharded)
  DataType type = DataType::Float32;
  std::uint64_t element_size = 4;
  std::uint64_t size = 1;            // elements of the array
  std::uint64_t chunk_elements = 1;  // of one outer chunk
  std::uint8_t fill[8] = {};         // one element, native byte order
  std::optional<std::vector<std::optional<std::string>>> dimension_names;
  // Chunk keys: v2 "0.0" (v3 "v2" encoding) or "c/0/0" (v3 "default").
  bool key_prefix_c = false;
  char separator = '.';
  ChunkCodecs codecs;  // of an outer chunk when not sharded
  std::optional<Sharding> sharding;
  // Rank-0 arrays read as one element of a one-dimensional grid.
  bool scalar = false;

  std::string chunk_key(std::span<const std::uint64_t> coords) const;
  std::vector<std::uint64_t> public_shape() const;
};

// Checked arithmetic; fails with a Metadata error naming `what`.
std::uint64_t checked_mul(std::uint64_t a, std::uint64_t b, const ArrayImpl& arr, const char* what);
std::uint64_t checked_add(std::uint64_t a, std::uint64_t b, const ArrayImpl& arr, const char* what);

// The text of an error of the array at node `path`, and of its chunk `key`
// when there is one.
std::string compose(std::string_view message, const std::string& path, const std::string& key);
[[noreturn]] void fail(const ArrayImpl& a, ErrorKind kind, std::string message, std::string chunk_key = {});

}  // namespace quarvel_platform::zarr::detail
