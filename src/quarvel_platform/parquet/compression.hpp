#pragma once
// Page compression: Snappy raw blocks, zstd frames and gzip streams.

#include <cstddef>
#include <cstdint>
#include <string>

#include "quarvel_platform/parquet/metadata.hpp"

namespace quarvel_platform::parquet {

// Appends the compressed form of [data, data + size) to `out`.
void compress(Codec codec, int level, const char* data, std::size_t size, std::string& out);

// Decompresses a page body that must come out at exactly `expected` bytes
// into `out` (resized to `expected`).
void decompress(Codec codec, const std::uint8_t* data, std::size_t size, std::size_t expected, std::string& out);

const char* codec_name(Codec codec);

}  // namespace quarvel_platform::parquet
