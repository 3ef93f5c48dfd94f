#pragma once
// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78), the checksum of
// Zarr's crc32c codec.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarvel_platform/cpu/level.hpp"

namespace quarvel_platform::hash {

// Continues a running CRC: crc32c(b, crc32c(a)) == crc32c(a + b); start at 0.
std::uint32_t crc32c(const void* data, std::size_t n, std::uint32_t crc = 0);
inline std::uint32_t crc32c(std::string_view s, std::uint32_t crc = 0) { return crc32c(s.data(), s.size(), crc); }

// The form crc32c runs at the current level: tables at the baseline, the
// SSE4.2 instruction from AVX2 on.
cpu::Level crc32c_form();

}  // namespace quarvel_platform::hash
