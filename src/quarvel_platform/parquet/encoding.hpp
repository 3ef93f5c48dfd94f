#pragma once
// Value and level encodings: the RLE/bit-packed hybrid (definition levels and
// dictionary indices), DELTA_BINARY_PACKED and its byte-array forms. Every
// decoder checks its input bounds and throws parquet::Error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel_platform::parquet {

// Appends the hybrid encoding (bit width 1) of `n` levels, each 0 or 1.
void encode_levels_bw1(const std::uint8_t* levels, std::size_t n, std::string& out);

// Decodes exactly `n` hybrid-encoded values of `bit_width` bits (0 to 32)
// from [data, data + size) into `out`; fails when the runs end too early or
// a value is wider than the bit width allows.
void decode_hybrid(const std::uint8_t* data, std::size_t size, int bit_width, std::size_t n, std::uint32_t* out);
// The same for levels (bit width 0 or 1 only, values 0 or 1).
void decode_levels(const std::uint8_t* data, std::size_t size, int bit_width, std::size_t n, std::uint8_t* out);

// DELTA_BINARY_PACKED: decodes the whole block sequence at `data` (at most
// `max_values` values); returns the values and stores the bytes consumed.
std::vector<std::int64_t> decode_delta_binary_packed(const std::uint8_t* data, std::size_t size, std::size_t max_values,
                                                     std::size_t& consumed);

// Bit width needed for values up to `max_value`.
int bit_width_for(std::uint64_t max_value);

}  // namespace quarvel_platform::parquet
