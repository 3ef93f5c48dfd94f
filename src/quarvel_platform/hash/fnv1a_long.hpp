#pragma once
// FNV-1a 64 (siphash.hpp) over long runs of bytes (a file's contents): the
// same value as fnv1a64, several times faster from the AVX2 level on
// (quarvel_platform/cpu).

#include <cstddef>
#include <cstdint>

#include "quarvel_platform/cpu/level.hpp"
#include "quarvel_platform/hash/siphash.hpp"

namespace quarvel_platform::hash {

std::uint64_t fnv1a64_long(const void* data, std::size_t n, std::uint64_t state = kFnvOffset);
// The form fnv1a64_long runs at the current level: the byte loop at the
// baseline, 256-bit vectors from AVX2 on, 512-bit ones at AVX-512 with VBMI2.
cpu::Level fnv1a64_long_form();

}  // namespace quarvel_platform::hash
