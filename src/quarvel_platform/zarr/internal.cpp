/*
 * Turns reader failures into typed exceptions and grid coordinates into chunk keys. A failed check
 * ends in fail, which has compose build the text and then throws an Error carrying the kind, path
 * and key. The checked arithmetic unwraps an optional result and reports overflow through that
 * same route.
 */
#include "quarvel_platform/zarr/internal.hpp"

#include <iterator>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"

namespace quarvel_platform::zarr::detail {

namespace {

// Node "a/b" is shown as "/a/b" and an empty path as "/".
std::string display_path(std::string_view node) { return fmt::format("\"/{}\"", node); }

}  // namespace

std::string compose(std::string_view message, const std::string& path, const std::string& key) {
  if (key.empty()) return fmt::format("zarr array {}: {}", display_path(path), message);
  return fmt::format("zarr array {}, chunk \"{}\": {}", display_path(path), key, message);
}

void fail(const ArrayImpl& a, ErrorKind kind, std::string message, std::string chunk_key) {
  // Composed before chunk_key is moved into the exception below.
  std::string text = compose(message, a.path, chunk_key);
  throw Error(kind, std::move(text), a.path, std::move(chunk_key));
}

std::uint64_t checked_mul(std::uint64_t a, std::uint64_t b, const ArrayImpl& arr, const char* what) {
  const auto r = algo::checked_mul(a, b);
  if (!r) fail(arr, ErrorKind::Metadata, fmt::format("{} overflows 64 bits", what));
  return *r;
}

std::uint64_t checked_add(std::uint64_t a, std::uint64_t b, const ArrayImpl& arr, const char* what) {
  const auto r = algo::checked_add(a, b);
  if (!r) fail(arr, ErrorKind::Metadata, fmt::format("{} overflows 64 bits", what));
  return *r;
}

std::string ArrayImpl::chunk_key(std::span<const std::uint64_t> coords) const {
  std::string key;
  if (key_prefix_c) key = "c";
  // A scalar has one chunk, "c" or "0", whatever coords holds.
  if (scalar) return key_prefix_c ? key : std::string("0");
  for (std::size_t d = 0; d < coords.size(); ++d) {
    // Coordinates {1, 2} give "c/1/2" with the prefix and '/', or "1.2" without it and with '.'.
    if (d > 0 || key_prefix_c) key.push_back(separator);
    fmt::format_to(std::back_inserter(key), "{}", coords[d]);
  }
  return key;
}

std::vector<std::uint64_t> ArrayImpl::public_shape() const { return scalar ? std::vector<std::uint64_t>{} : shape; }

}  // namespace quarvel_platform::zarr::detail
