#pragma once
// Checked integer arithmetic for sizes, counts and offsets that come from
// documents and files: the exact result, or nothing when it does not fit in
// the type. Callers turn nothing into their own error.

#include <concepts>
#include <initializer_list>
#include <optional>

namespace quarvel_platform::algo {

template <std::integral T>
constexpr std::optional<T> checked_add(T a, T b) {
  T r{};
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// [begin, begin + len) lies inside [0, size), the end computed without wrapping.
template <std::integral T>
constexpr bool range_fits(T begin, T len, T size) {
  const auto end = checked_add(begin, len);
  return end && *end <= size;
}

template <std::integral T>
constexpr std::optional<T> checked_mul(T a, T b) {
  T r{};
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// The product of a container's factors in order (1 for none); nothing as
// soon as a partial product overflows, even when a later factor is zero.
template <typename Container>
requires std::integral<typename Container::value_type>
constexpr std::optional<typename Container::value_type> checked_product(const Container& factors) {
  typename Container::value_type p = 1;
  for (const auto& f : factors)
    if (__builtin_mul_overflow(p, f, &p)) return std::nullopt;
  return p;
}

template <std::integral T>
constexpr std::optional<T> checked_product(std::initializer_list<T> factors) {
  return checked_product<std::initializer_list<T>>(factors);
}

}  // namespace quarvel_platform::algo
