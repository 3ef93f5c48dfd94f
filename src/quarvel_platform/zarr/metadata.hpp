#pragma once
// The array metadata readers: ".zarray" (format 2) and "zarr.json" (format 3)
// read into the array the region reader works from.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quarvel_platform/zarr/internal.hpp"

namespace quarvel_platform::zarr::detail {

// Metadata readers: fill everything but `dir` and `path`.
void read_v2_metadata(ArrayImpl& a, std::string_view text);
void read_v3_metadata(ArrayImpl& a, std::string_view text);

// C-order strides for a shape.
std::vector<std::uint64_t> c_strides(std::span<const std::uint64_t> shape);

}  // namespace quarvel_platform::zarr::detail
