#pragma once
// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78), the checksum of
// Zarr's crc32c codec. Uses the SSE4.2 instruction where the processor has it.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarvel_platform::hash {

// Continues a running CRC: crc32c(b, crc32c(a)) == crc32c(a + b); start at 0.
std::uint32_t crc32c(const void* data, std::size_t n, std::uint32_t crc = 0);
inline std::uint32_t crc32c(std::string_view s, std::uint32_t crc = 0) { return crc32c(s.data(), s.size(), crc); }

}  // namespace quarvel_platform::hash
