#pragma once
// A read-only Zarr array reader over a directory store, for format versions 2
// (".zarray") and 3 ("zarr.json").
//
//   auto store = zarr::Store::open("/data/survey.mdio");
//   zarr::Array a = store.open_array("/seismic");      // "seismic" is the same node
//   std::vector<float> v = a.read<float>({{0, 10}, {5, 6}, {0, a.shape()[2]}});
//
// Regions are one half-open range per dimension and come back as one flat
// list in row-major order of the region (last dimension fastest). Each chunk
// a read touches is decoded once; a missing chunk reads as the fill value.
// A read names its element type, and it must be the array's own: a float32
// array read as double is an error naming both types.
//
// Every size the metadata declares is checked before it is trusted: shapes,
// chunk counts and regions use checked arithmetic, a decoded chunk must be
// exactly its element count times the element size, and shard index entries
// must lie inside their shard.
//
// An opened Array is immutable and may be read from several threads at once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <initializer_list>
#include <vector>

#include "quarvel_platform/memory/huge_pages.hpp"

namespace quarvel_platform::zarr {

enum class DataType : std::uint8_t {
  Bool,
  Int8,
  Int16,
  Int32,
  Int64,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  Float32,
  Float64,
};

// The Zarr v3 names: "bool", "int8" … "uint64", "float32", "float64".
std::string_view data_type_name(DataType t);
std::size_t data_type_size(DataType t);

enum class ErrorKind : std::uint8_t {
  MissingArray,  // neither "zarr.json" nor ".zarray" at the node
  InvalidPath,   // a node path with "..", ".", an empty segment or NUL
  Metadata,      // metadata that is malformed or declares impossible sizes
  Unsupported,   // a data type, codec, filter or grid this reader does not read
  Io,            // the file system refused a read
  Decode,        // chunk bytes that do not decode to the declared chunk
  Type,          // a read into another element type than the array's
  Region,        // a region outside the array or of the wrong rank
};

// Every failure of the reader. The message names the array's node path and,
// for chunk failures, the chunk key; a missing array's message contains
// "metadata is missing".
class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, std::string message, std::string array_path = {}, std::string chunk_key = {});
  ErrorKind kind() const { return kind_; }
  const std::string& array_path() const { return array_path_; }
  const std::string& chunk_key() const { return chunk_key_; }

 private:
  ErrorKind kind_;
  std::string array_path_;
  std::string chunk_key_;
};

// A node path within the store, without its one optional leading "/":
// "/seismic" and "seismic" give "seismic", "" and "/" give "" (the root).
// "..", "." or empty segments and NUL are refused (InvalidPath).
std::string normalize_node_path(std::string_view path);

// One half-open index range [start, end).
struct Range {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

namespace detail {
struct ArrayImpl;
template <typename T>
constexpr DataType data_type_of();
}  // namespace detail

class Array {
 public:
  const std::vector<std::uint64_t>& shape() const;
  // The chunk shape (for a sharded v3 array, the inner chunk shape).
  const std::vector<std::uint64_t>& chunks() const;
  DataType data_type() const;
  std::string_view data_type_name() const { return zarr::data_type_name(data_type()); }
  // v3 "dimension_names" (an entry may be null); none for v2 or when absent.
  const std::optional<std::vector<std::optional<std::string>>>& dimension_names() const;
  // The node path as opened, normalised ("seismic").
  const std::string& path() const;
  int zarr_format() const;
  // Product of the shape (checked when the array was opened).
  std::uint64_t size() const;

  // The region's elements into `out`, which must hold exactly as many
  // elements of `type` as the region has. Bool elements come out as one
  // byte each, 1 for true and 0 for false.
  void read_into(std::span<const Range> region, DataType type, void* out, std::size_t out_elements) const;

  template <typename T>
  std::vector<T> read(std::span<const Range> region) const {
    check_type(detail::data_type_of<T>());
    const std::uint64_t n = region_size(region);
    std::vector<T> out;
    // Large outputs fault in as huge pages, in one call.
    memory::reserve_large(out, n, memory::Prefault::Yes);
    out.resize(n);
    read_into(region, detail::data_type_of<T>(), out.data(), out.size());
    return out;
  }
  template <typename T>
  std::vector<T> read(std::initializer_list<Range> region) const {
    return read<T>(std::span<const Range>(region.begin(), region.size()));
  }
  template <typename T>
  std::vector<T> read_all() const {
    return read<T>(std::span<const Range>(whole_region()));
  }
  // Bool arrays, one byte per element.
  std::vector<std::uint8_t> read_bool(std::span<const Range> region) const;
  std::vector<std::uint8_t> read_bool(std::initializer_list<Range> region) const {
    return read_bool(std::span<const Range>(region.begin(), region.size()));
  }

  // Fails (Type) unless the array holds elements of `type`.
  void check_type(DataType type) const;
  // The element count of a region, after checking it against the array.
  std::uint64_t region_size(std::span<const Range> region) const;
  std::vector<Range> whole_region() const;

 private:
  friend class Store;
  explicit Array(std::shared_ptr<const detail::ArrayImpl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const detail::ArrayImpl> impl_;
};

// A directory holding a Zarr hierarchy.
class Store {
 public:
  // Fails (Io) unless the root is a directory.
  static Store open(const std::filesystem::path& root);
  const std::filesystem::path& root() const { return root_; }

  // The array at a node path; MissingArray when no array metadata is there.
  Array open_array(std::string_view node_path) const;
  // None when the array is missing; every other failure still throws.
  std::optional<Array> try_open_array(std::string_view node_path) const;

 private:
  explicit Store(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
};

namespace detail {
template <typename T>
constexpr DataType data_type_of() {
  if constexpr (std::is_same_v<T, std::int8_t>) return DataType::Int8;
  else if constexpr (std::is_same_v<T, std::int16_t>) return DataType::Int16;
  else if constexpr (std::is_same_v<T, std::int32_t>) return DataType::Int32;
  else if constexpr (std::is_same_v<T, std::int64_t>) return DataType::Int64;
  else if constexpr (std::is_same_v<T, std::uint8_t>) return DataType::UInt8;
  else if constexpr (std::is_same_v<T, std::uint16_t>) return DataType::UInt16;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return DataType::UInt32;
  else if constexpr (std::is_same_v<T, std::uint64_t>) return DataType::UInt64;
  else if constexpr (std::is_same_v<T, float>) return DataType::Float32;
  else if constexpr (std::is_same_v<T, double>) return DataType::Float64;
  else static_assert(sizeof(T) == 0, "no Zarr element type for this C++ type (bool: use read_bool)");
}
}  // namespace detail

}  // namespace quarvel_platform::zarr
