#pragma once
// The chunk decoder: a chunk's stored bytes through its bytes-to-bytes
// codecs (Blosc, zstd, gzip, zlib, CRC-32C) to its elements.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quarvel_platform/zarr/internal.hpp"

namespace quarvel_platform::zarr::detail {

// Scratch buffers of one read; one per thread, never shared.
struct DecodeScratch {
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  void* zstd = nullptr;  // ZSTD_DCtx
  DecodeScratch() = default;
  DecodeScratch(const DecodeScratch&) = delete;
  DecodeScratch& operator=(const DecodeScratch&) = delete;
  ~DecodeScratch();
};

// Decodes one chunk's stored bytes through `codecs` to exactly
// `elements * element_size` bytes in native byte order; returns a pointer to
// them (inside the scratch buffers or `input` itself).
const std::uint8_t* decode_chunk(const ArrayImpl& a, const ChunkCodecs& codecs, std::span<const std::uint8_t> input,
                                 std::uint64_t elements, DecodeScratch& scratch, const std::string& key);

}  // namespace quarvel_platform::zarr::detail
