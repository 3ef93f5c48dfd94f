#pragma once
// Checked unsigned arithmetic for counts, byte ranges and buffer sizes.

#include <cstdint>
#include <optional>

namespace quarvel_seismic_io::detail {

template <typename T>
std::optional<T> checked_mul(T a, T b) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

template <typename T>
std::optional<T> checked_add(T a, T b) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// A 64-bit count as a size, when it fits.
inline std::optional<std::size_t> to_size(std::uint64_t v) {
  if (v > SIZE_MAX) return std::nullopt;
  return static_cast<std::size_t>(v);
}

}  // namespace quarvel_seismic_io::detail
