#pragma once
// Sizes of this library's buffers from 64-bit counts (checked sums and
// products are quarvel_platform/algo/checked.hpp).

#include <cstdint>
#include <optional>

namespace quarvel_seismic_io::detail {

// A 64-bit count as a size, when it fits.
inline std::optional<std::size_t> to_size(std::uint64_t v) {
  if (v > SIZE_MAX) return std::nullopt;
  return static_cast<std::size_t>(v);
}

}  // namespace quarvel_seismic_io::detail
