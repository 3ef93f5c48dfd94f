#pragma once
// Version-4 UUIDs from the kernel's random source.

#include <array>
#include <cstdint>
#include <string>

namespace quarvel_platform::hash {

// 16 random bytes with the version (4) and variant (10xx) bits set.
std::array<std::uint8_t, 16> uuid_v4_bytes();
// Lowercase hyphenated text: xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx.
std::string uuid_v4();
std::string format_uuid(const std::array<std::uint8_t, 16>& bytes);

}  // namespace quarvel_platform::hash
