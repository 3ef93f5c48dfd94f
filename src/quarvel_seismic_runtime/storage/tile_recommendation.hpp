#pragma once
// The tile shape chosen when a store is created with [0, 0, 0]: tiles of
// about `target_mib` MiB, close to square, with little padding.

#include <array>
#include <cstdint>

namespace quarvel_seismic_runtime::storage::qmvol {

std::array<std::uint64_t, 3> recommended_qmvol_tile_shape(const std::array<std::uint64_t, 3>& shape,
                                                          std::uint16_t target_mib);
// 8 MiB for volumes of at least 768 MiB of f32 samples, else 4.
std::uint16_t recommended_default_qmvol_tile_target_mib(const std::array<std::uint64_t, 3>& shape);

}  // namespace quarvel_seismic_runtime::storage::qmvol
