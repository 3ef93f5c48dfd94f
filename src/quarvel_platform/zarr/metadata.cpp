// Reading ".zarray" (v2) and "zarr.json" (v3) into one array description.

#include "quarvel_platform/zarr/metadata.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "quarvel_platform/json/value.hpp"

namespace quarvel_platform::zarr::detail {
namespace {

using json::NumberKind;
using json::Value;

// For metadata that is malformed or contradicts itself; unsupported is for what this reader does
// not handle. Both throw, so the checks below run on without an else.
[[noreturn]] void bad(const ArrayImpl& a, std::string message) { fail(a, ErrorKind::Metadata, std::move(message)); }
[[noreturn]] void unsupported(const ArrayImpl& a, std::string message) {
  fail(a, ErrorKind::Unsupported, std::move(message));
}

Value parse_document(const ArrayImpl& a, std::string_view text, const char* file) {
  try {
    return json::parse(text);
  } catch (const json::Error& e) {
    // Rethrown as the reader's own error, so a caller sees the array path and the file name beside
    // the parser's message.
    bad(a, fmt::format("{} is not valid JSON: {}", file, e.what()));
  }
}

// A null `v` means the member was missing, so callers can pass the result of a lookup straight in.
// Zero extents pass here, and finish_shape later refuses them for chunks. An empty list is valid
// and gives rank 0.
std::vector<std::uint64_t> read_extents(const ArrayImpl& a, const Value* v, const char* key) {
  if (!v) bad(a, fmt::format("metadata has no `{}`", key));
  if (!v->is_array()) bad(a, fmt::format("`{}` must be a list of non-negative integers", key));
  // Checked before the loop, so an overlong list is refused without being copied.
  if (v->items().size() > kMaxDimensions)
    unsupported(a, fmt::format("`{}` has {} dimensions; at most {} are read", key, v->items().size(), kMaxDimensions));
  std::vector<std::uint64_t> out;
  for (const Value& e : v->items()) {
    if (!e.is_number() || e.number_kind() != NumberKind::PosInt)
      bad(a, fmt::format("`{}` must be a list of non-negative integers", key));
    out.push_back(e.as_u64_raw());
  }
  return out;
}

// The v3 form of an extension point: a bare name or {"name", "configuration"}.
struct Named {
  std::string name;
  // Points into the parsed document, so a Named must not outlive the Value it was read from. Null
  // when the configuration is absent or null.
  const Value* configuration = nullptr;
};

Named read_named(const ArrayImpl& a, const Value& v, const char* what) {
  if (v.is_string()) return {v.as_string(), nullptr};
  if (!v.is_object()) bad(a, fmt::format("{} must be a name or an object with a name", what));
  const Value* name = v.find("name");
  if (!name || !name->is_string()) bad(a, fmt::format("{} has no name", what));
  const Value* conf = v.find("configuration");
  if (conf && !conf->is_object() && !conf->is_null())
    bad(a, fmt::format("{} `{}` has a configuration that is not an object", what, name->as_string()));
  return {name->as_string(), conf && conf->is_object() ? conf : nullptr};
}

// Gives null both for a missing configuration and for a missing member, so callers test once for
// either.
const Value* conf_member(const Named& n, std::string_view key) {
  return n.configuration ? n.configuration->find(key) : nullptr;
}

// Needs shape, chunks and type to be set. It must run before codecs and strides are read: they
// rely on element_size and on the overflow check of the chunk's element count. An extent of 0 in
// the shape is accepted and makes size 0.
void finish_shape(ArrayImpl& a) {
  if (a.shape.size() != a.chunks.size())
    bad(a, fmt::format("chunks have {} dimensions, the shape {}", a.chunks.size(), a.shape.size()));
  for (std::size_t d = 0; d < a.chunks.size(); ++d)
    if (a.chunks[d] == 0) bad(a, fmt::format("chunk extent {} is 0", d));
  // Rank 0 becomes a one-element, one-dimensional grid, so the products below need no special
  // case. The flag keeps the real rank known, since the shape no longer shows it.
  if (a.shape.empty()) {
    a.scalar = true;
    a.shape = {1};
    a.chunks = {1};
  }
  a.element_size = data_type_size(a.type);
  a.size = 1;
  for (auto s : a.shape) a.size = checked_mul(a.size, s, a, "the array's element count");
  // The product is dropped; the call is made for its overflow error.
  checked_mul(a.size, a.element_size, a, "the array's byte size");
  a.chunk_elements = 1;
  for (auto c : a.chunks) a.chunk_elements = checked_mul(a.chunk_elements, c, a, "a chunk's element count");
}

// The multiplication is checked before the comparison, so a wrapped product cannot slip under the
// limit. The limit itself is allowed: 2^28 elements of 8 bytes make exactly 2^31 and pass, one
// more element fails.
void check_decoded_size(const ArrayImpl& a, std::uint64_t elements, const char* what) {
  std::uint64_t bytes = checked_mul(elements, a.element_size, a, what);
  if (bytes > kMaxChunkBytes)
    unsupported(a, fmt::format("{} of {} bytes exceeds the reader's limit of {} bytes", what, bytes, kMaxChunkBytes));
}

// The first dimension varies fastest: shape {2, 3, 4} gives {1, 2, 6}.
std::vector<std::uint64_t> f_strides(std::span<const std::uint64_t> shape) {
  std::vector<std::uint64_t> s(shape.size());
  std::uint64_t acc = 1;
  for (std::size_t d = 0; d < shape.size(); ++d) {
    s[d] = acc;
    acc *= shape[d];  // bounded by the checked chunk element count
  }
  return s;
}

// Copies the object's own bytes, which gives native byte order. T must be as wide as the array's
// element, and at most the 8 bytes that fill holds.
template <typename T>
void put(std::uint8_t* fill, T v) {
  std::memcpy(fill, &v, sizeof v);
}

// The fill value: numbers, "NaN", "Infinity", "-Infinity", v3 hex floats
// ("0x7fc00000"), booleans; null gives 0.
void read_fill(ArrayImpl& a, const Value* v) {
  // Cleared first so that a null fill is zero and the bytes after a short element stay zero.
  std::memset(a.fill, 0, sizeof a.fill);
  if (!v || v->is_null()) return;
  // Does not return, because bad throws. The branches below depend on that and carry on as if the
  // value were valid.
  auto refuse = [&] {
    std::string shown = v->is_string() ? fmt::format("\"{}\"", v->as_string()) : json::describe_unexpected(*v);
    bad(a, fmt::format("fill_value {} is not a {} value", shown, data_type_name(a.type)));
  };
  // Besides true and false, the integers 0 and 1 are accepted; 2 is refused.
  if (a.type == DataType::Bool) {
    if (v->is_bool()) a.fill[0] = v->as_bool() ? 1 : 0;
    else if (v->is_number() && v->number_kind() == NumberKind::PosInt && v->as_u64_raw() <= 1)
      a.fill[0] = static_cast<std::uint8_t>(v->as_u64_raw());
    else refuse();
    return;
  }
  bool is_float = a.type == DataType::Float32 || a.type == DataType::Float64;
  if (is_float) {
    double d = 0;
    if (v->is_number()) {
      d = v->as_f64();
    } else if (v->is_string()) {
      const std::string& s = v->as_string();
      if (s == "NaN") d = std::numeric_limits<double>::quiet_NaN();
      else if (s == "Infinity") d = std::numeric_limits<double>::infinity();
      else if (s == "-Infinity") d = -std::numeric_limits<double>::infinity();
      else if (a.zarr_format == 3 && s.size() == 2 + 2 * a.element_size && (s[0] == '0') &&
               (s[1] == 'x' || s[1] == 'X')) {
        // The length test above demands "0x" and two digits per byte, 10 characters for Float32
        // and 18 for Float64, so the digits fit in `bits`. The first digit ends up most
        // significant: "0x3f800000" becomes the Float32 bit pattern of 1.0.
        std::uint64_t bits = 0;
        for (std::size_t i = 2; i < s.size(); ++i) {
          char c = s[i];
          int h = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
          if (h < 0) refuse();
          bits = bits << 4 | static_cast<std::uint64_t>(h);
        }
        // The bits are stored as an integer of the element's width, without a floating-point
        // conversion, so a particular NaN pattern is kept.
        if (a.type == DataType::Float32) put(a.fill, static_cast<std::uint32_t>(bits));
        else put(a.fill, bits);
        // The element is already in place; going on would overwrite it with `d`, which is still 0.
        return;
      } else {
        refuse();
      }
    } else {
      refuse();
    }
    if (a.type == DataType::Float32) put(a.fill, static_cast<float>(d));
    else put(a.fill, d);
    return;
  }
  // Integers: exact values in the type's range.
  if (!v->is_number() || v->number_kind() == NumberKind::Float) refuse();
  // The sign picks which of the two raw readings below is used: `i` for negative numbers, `u` for
  // the rest.
  bool negative = v->number_kind() == NumberKind::NegInt;
  std::int64_t i = v->as_i64_raw();
  std::uint64_t u = v->as_u64_raw();
  // One bound is enough once the sign is known. For Int8, -129 fails against lo and 200 fails
  // against hi. Comparing `u` unsigned also catches values above the Int64 maximum, such as 2^63,
  // before they are cast to a signed type.
  auto fits_signed = [&](std::int64_t lo, std::int64_t hi) {
    return negative ? i >= lo : u <= static_cast<std::uint64_t>(hi);
  };
  switch (a.type) {
    // clang-format off
    case DataType::Int8: if (!fits_signed(INT8_MIN, INT8_MAX)) refuse(); put(a.fill, static_cast<std::int8_t>(negative ? i : static_cast<std::int64_t>(u))); break;
    case DataType::Int16: if (!fits_signed(INT16_MIN, INT16_MAX)) refuse(); put(a.fill, static_cast<std::int16_t>(negative ? i : static_cast<std::int64_t>(u))); break;
    case DataType::Int32: if (!fits_signed(INT32_MIN, INT32_MAX)) refuse(); put(a.fill, static_cast<std::int32_t>(negative ? i : static_cast<std::int64_t>(u))); break;
    case DataType::Int64: if (!fits_signed(INT64_MIN, INT64_MAX)) refuse(); put(a.fill, negative ? i : static_cast<std::int64_t>(u)); break;
    // clang-format on
    case DataType::UInt8:
      // 255 is stored, while 256 and -1 are refused rather than wrapped.
      if (negative || u > UINT8_MAX) refuse();
      put(a.fill, static_cast<std::uint8_t>(u));
      break;
    case DataType::UInt16:
      if (negative || u > UINT16_MAX) refuse();
      put(a.fill, static_cast<std::uint16_t>(u));
      break;
    case DataType::UInt32:
      if (negative || u > UINT32_MAX) refuse();
      put(a.fill, static_cast<std::uint32_t>(u));
      break;
    case DataType::UInt64:
      // No upper bound is needed, as `u` already has the element's width.
      if (negative) refuse();
      put(a.fill, u);
      break;
    default: refuse();
  }
}

// ---- v2 ----

struct V2Type {
  // The dtype without its leading byte-order character, so "<f4" is looked up as "f4".
  const char* code;
  DataType type;
};
constexpr V2Type kV2Types[] = {
    {"b1", DataType::Bool},   {"i1", DataType::Int8},    {"i2", DataType::Int16},   {"i4", DataType::Int32},
    {"i8", DataType::Int64},  {"u1", DataType::UInt8},   {"u2", DataType::UInt16},  {"u4", DataType::UInt32},
    {"u8", DataType::UInt64}, {"f4", DataType::Float32}, {"f8", DataType::Float64},
};

// Sets the element type and byte order together: ">i2" gives Int16 with big_endian set, "<f4"
// gives Float32 without it. A dtype that is not a string is taken as structured and refused.
void read_v2_dtype(ArrayImpl& a, const Value* v) {
  if (!v) bad(a, "metadata has no `dtype`");
  if (!v->is_string()) unsupported(a, "structured dtypes are not read");
  const std::string& s = v->as_string();
  if (s.size() == 3 && (s[0] == '<' || s[0] == '>' || s[0] == '|')) {
    for (const auto& t : kV2Types) {
      if (s.compare(1, 2, t.code) != 0) continue;
      a.type = t.type;
      std::size_t size = data_type_size(t.type);
      // '|' states no byte order, which is acceptable for one-byte types alone. In reverse, a
      // one-byte type may carry '<' or '>', and the order is dropped: ">u1" leaves big_endian
      // false.
      if (s[0] == '|' && size != 1) bad(a, fmt::format("dtype `{}` needs a byte order", s));
      a.codecs.big_endian = s[0] == '>' && size > 1;
      return;
    }
  }
  unsupported(a, fmt::format("unsupported dtype `{}`", s));
}

// A missing or null compressor leaves bytes_codecs empty, meaning the chunk is stored as plain
// elements. Otherwise exactly one step is added. Just the `id` is read here.
void read_v2_compressor(ArrayImpl& a, const Value* v) {
  if (!v || v->is_null()) return;
  if (!v->is_object()) bad(a, "`compressor` must be null or an object");
  const Value* id = v->find("id");
  if (!id || !id->is_string()) bad(a, "`compressor` has no `id`");
  const std::string& name = id->as_string();
  if (name == "blosc") a.codecs.bytes_codecs.push_back({BytesCodecKind::Blosc});
  else if (name == "zstd") a.codecs.bytes_codecs.push_back({BytesCodecKind::Zstd});
  else if (name == "zlib") a.codecs.bytes_codecs.push_back({BytesCodecKind::Zlib});
  else if (name == "gzip") a.codecs.bytes_codecs.push_back({BytesCodecKind::Gzip});
  else unsupported(a, fmt::format("unsupported compressor `{}`", name));
}

void read_v2_filters(ArrayImpl& a, const Value* v) {
  if (!v || v->is_null()) return;
  if (!v->is_array()) bad(a, "`filters` must be null or a list");
  // An empty list means the same as null. A list with entries is refused whatever they are, and
  // the first one is named in the error, or "?" when it has no usable `id`.
  if (v->items().empty()) return;
  const Value& f = v->items().front();
  const Value* id = f.is_object() ? f.find("id") : nullptr;
  unsupported(a, fmt::format("unsupported filter `{}`", id && id->is_string() ? id->as_string() : std::string("?")));
}

// ---- v3 ----

struct V3Codecs {
  bool have_array_to_bytes = false;
};

void read_v3_data_type(ArrayImpl& a, const Value* v) {
  if (!v) bad(a, "metadata has no `data_type`");
  Named n = read_named(a, *v, "`data_type`");
  // Matches against data_type_name, so the accepted spellings are the ones that error messages
  // print.
  for (DataType t : {DataType::Bool, DataType::Int8, DataType::Int16, DataType::Int32, DataType::Int64, DataType::UInt8,
                     DataType::UInt16, DataType::UInt32, DataType::UInt64, DataType::Float32, DataType::Float64}) {
    if (n.name == data_type_name(t)) {
      a.type = t;
      return;
    }
  }
  unsupported(a, fmt::format("unsupported data type `{}`", n.name));
}

// Relies on element_size, so finish_shape must have run. A missing `endian` is an error for
// multi-byte elements and harmless for one-byte ones.
bool read_endian(const ArrayImpl& a, const Named& n, const char* what) {
  const Value* e = conf_member(n, "endian");
  if (!e || e->is_null()) {
    if (a.element_size > 1) bad(a, fmt::format("{} codec has no `endian` for {}", what, data_type_name(a.type)));
    return false;
  }
  if (!e->is_string() || (e->as_string() != "little" && e->as_string() != "big"))
    bad(a, fmt::format("{} codec `endian` must be \"little\" or \"big\"", what));
  // One-byte elements report false even for "big", since they have no bytes to swap.
  return e->as_string() == "big" && a.element_size > 1;
}

// Returns a permutation in which entry i names the input dimension that becomes output dimension
// i. "C" is the identity and "F" the reversal, {2, 1, 0} for rank 3.
std::vector<std::size_t> read_transpose_order(const ArrayImpl& a, const Named& n, std::size_t rank) {
  const Value* o = conf_member(n, "order");
  std::vector<std::size_t> order(rank);
  if (o && o->is_string() && (o->as_string() == "C" || o->as_string() == "F")) {
    for (std::size_t i = 0; i < rank; ++i) order[i] = o->as_string() == "C" ? i : rank - 1 - i;
    return order;
  }
  if (!o || !o->is_array() || o->items().size() != rank) bad(a, "transpose `order` must list every dimension once");
  // With exactly `rank` entries, each in range and none repeated, the list must be a full
  // permutation. The range test comes before the lookup in `seen`, which would otherwise be
  // indexed past its end.
  std::vector<bool> seen(rank, false);
  for (std::size_t i = 0; i < rank; ++i) {
    const Value& e = o->items()[i];
    if (!e.is_number() || e.number_kind() != NumberKind::PosInt || e.as_u64_raw() >= rank || seen[e.as_u64_raw()])
      bad(a, "transpose `order` must list every dimension once");
    seen[e.as_u64_raw()] = true;
    order[i] = static_cast<std::size_t>(e.as_u64_raw());
  }
  return order;
}

// Declared ahead because the two functions call each other: a shard has its own codec list. The
// inside_shard flag stops this after one level.
void read_sharding(ArrayImpl& a, const Named& n, std::span<const std::uint64_t> shard_shape);

// One codec list for chunks of `chunk_shape`. Sharding is allowed only at
// the top level.
void read_v3_codecs(ArrayImpl& a, const Value* list, std::span<const std::uint64_t> chunk_shape, ChunkCodecs& out,
                    bool inside_shard) {
  if (!list || !list->is_array()) bad(a, "`codecs` must be a list");
  std::size_t rank = chunk_shape.size();
  // Some writers leave the list empty for plain little-endian elements.
  if (list->items().empty()) {
    // Leaves big_endian and bytes_codecs at their defaults, and skips the check for an
    // array-to-bytes codec at the end.
    out.strides = c_strides(chunk_shape);
    return;
  }
  std::vector<std::vector<std::size_t>> transposes;
  // Marks the point where the list turns from arrays to bytes. Transposes must come before it,
  // byte codecs after it, and exactly one codec may set it.
  bool have_array_to_bytes = false;
  bool sharded = false;
  for (const Value& item : list->items()) {
    Named n = read_named(a, item, "a codec");
    if (n.name == "transpose") {
      if (have_array_to_bytes) bad(a, "transpose follows the array-to-bytes codec");
      transposes.push_back(read_transpose_order(a, n, rank));
    } else if (n.name == "bytes") {
      if (have_array_to_bytes) bad(a, "more than one array-to-bytes codec");
      out.big_endian = read_endian(a, n, "bytes");
      have_array_to_bytes = true;
    } else if (n.name == "sharding_indexed") {
      if (have_array_to_bytes) bad(a, "more than one array-to-bytes codec");
      if (inside_shard) unsupported(a, "nested sharding is not supported");
      // Transposes are folded into the strides of one decoded buffer, and a shard is not decoded
      // as a single buffer but as separate inner chunks.
      if (!transposes.empty()) unsupported(a, "a transpose before sharding_indexed is not supported");
      // The result goes into a.sharding rather than `out`, whose bytes_codecs stays empty for a
      // sharded array.
      read_sharding(a, n, chunk_shape);
      have_array_to_bytes = true;
      sharded = true;
    } else if (n.name == "blosc" || n.name == "zstd" || n.name == "gzip" || n.name == "crc32c") {
      if (!have_array_to_bytes) bad(a, fmt::format("codec `{}` comes before the array-to-bytes codec", n.name));
      // Such a codec would wrap the shard as a whole, index included, so inner chunks could not be
      // located in the stored bytes.
      if (sharded) unsupported(a, fmt::format("codec `{}` over whole shards is not supported", n.name));
      BytesCodecKind k = n.name == "blosc"  ? BytesCodecKind::Blosc
                         : n.name == "zstd" ? BytesCodecKind::Zstd
                         : n.name == "gzip" ? BytesCodecKind::Gzip
                                            : BytesCodecKind::Crc32c;
      out.bytes_codecs.push_back({k});
    } else {
      unsupported(a, fmt::format("unsupported codec `{}`", n.name));
    }
  }
  if (!have_array_to_bytes) bad(a, "`codecs` has no array-to-bytes codec");
  // Strides: C order of the shape after every transpose, carried back.
  std::vector<std::vector<std::uint64_t>> shapes{std::vector<std::uint64_t>(chunk_shape.begin(), chunk_shape.end())};
  // Dimension i after a transpose is dimension p[i] before it. A chunk {2, 3, 4} with order {2, 0,
  // 1} is stored as {4, 2, 3}, whose C strides are {6, 3, 1}.
  for (const auto& p : transposes) {
    std::vector<std::uint64_t> next(rank);
    for (std::size_t i = 0; i < rank; ++i) next[i] = shapes.back()[p[i]];
    shapes.push_back(std::move(next));
  }
  std::vector<std::uint64_t> strides = c_strides(shapes.back());
  // Undone from last to first, because each step maps strides back to the shape before it. In the
  // example, strides {6, 3, 1} return to dimensions 2, 0 and 1 and give {3, 1, 6}, so element (i,
  // j, k) lies at 3i + j + 6k.
  for (auto it = transposes.rbegin(); it != transposes.rend(); ++it) {
    std::vector<std::uint64_t> prev(rank);
    for (std::size_t i = 0; i < rank; ++i) prev[(*it)[i]] = strides[i];
    strides = std::move(prev);
  }
  out.strides = std::move(strides);
}

// Collects everything in a local Sharding and assigns it to the array at the end, so a failure
// part way leaves a.sharding unset.
void read_sharding(ArrayImpl& a, const Named& n, std::span<const std::uint64_t> shard_shape) {
  Sharding s;
  s.inner_chunks = read_extents(a, conf_member(n, "chunk_shape"), "chunk_shape");
  if (s.inner_chunks.size() != shard_shape.size())
    bad(a,
        fmt::format("sharding chunk_shape has {} dimensions, the shard {}", s.inner_chunks.size(), shard_shape.size()));
  s.inner_per_shard = 1;
  std::uint64_t inner_elements = 1;
  for (std::size_t d = 0; d < shard_shape.size(); ++d) {
    // The zero test comes first to keep the remainder from dividing by zero. A shard {64, 64} with
    // inner chunks {32, 16} gives the grid {2, 4}, so 8 inner chunks of 512 elements.
    if (s.inner_chunks[d] == 0 || shard_shape[d] % s.inner_chunks[d] != 0)
      bad(a,
          fmt::format("inner chunk extent {} does not divide the shard extent {}", s.inner_chunks[d], shard_shape[d]));
    s.inner_grid.push_back(shard_shape[d] / s.inner_chunks[d]);
    s.inner_per_shard = checked_mul(s.inner_per_shard, s.inner_grid.back(), a, "a shard's chunk count");
    inner_elements = checked_mul(inner_elements, s.inner_chunks[d], a, "an inner chunk's element count");
  }
  // Done before the inner codecs are read, whose stride products are not checked themselves.
  check_decoded_size(a, inner_elements, "an inner chunk");
  // The index takes 16 bytes per inner chunk, 128 bytes for 8 of them. The limit therefore allows
  // at most 2^27 inner chunks in a shard.
  std::uint64_t index_bytes = checked_mul(s.inner_per_shard, 16, a, "a shard index's size");
  if (index_bytes > kMaxChunkBytes)
    unsupported(a, fmt::format("a shard index of {} bytes exceeds the reader's limit", index_bytes));
  // Passing true makes a further sharding_indexed in this list fail as nested.
  read_v3_codecs(a, conf_member(n, "codecs"), s.inner_chunks, s.inner, true);

  const Value* ic = conf_member(n, "index_codecs");
  if (!ic || !ic->is_array() || ic->items().empty()) bad(a, "sharding `index_codecs` must be a non-empty list");
  // Accepts `bytes` once, then at most one crc32c. A repeat, or a crc32c ahead of `bytes`, falls
  // through to the unsupported error.
  bool have_bytes = false;
  for (const Value& item : ic->items()) {
    Named c = read_named(a, item, "an index codec");
    if (c.name == "bytes" && !have_bytes) {
      const Value* e = conf_member(c, "endian");
      // Unlike for elements, the byte order is required here even when the element type is one
      // byte wide: index entries are not array elements.
      if (!e || !e->is_string() || (e->as_string() != "little" && e->as_string() != "big"))
        bad(a, "index bytes codec `endian` must be \"little\" or \"big\"");
      s.index_big_endian = e->as_string() == "big";
      have_bytes = true;
    } else if (c.name == "crc32c" && have_bytes && !s.index_crc32c) {
      s.index_crc32c = true;
    } else {
      unsupported(a, fmt::format("unsupported shard index codec `{}`", c.name));
    }
  }
  if (!have_bytes) bad(a, "sharding `index_codecs` has no bytes codec");
  const Value* loc = conf_member(n, "index_location");
  // Absent or null keeps the default, an index at the end of the shard.
  if (loc && !loc->is_null()) {
    if (!loc->is_string() || (loc->as_string() != "start" && loc->as_string() != "end"))
      bad(a, "sharding `index_location` must be \"start\" or \"end\"");
    s.index_at_start = loc->as_string() == "start";
  }
  a.sharding = std::move(s);
}

}  // namespace

// The last dimension varies fastest: shape {2, 3, 4} gives {12, 4, 1}. The loop tests before it
// decrements, so the unsigned counter stops correctly at 0, and rank 0 gives an empty list.
std::vector<std::uint64_t> c_strides(std::span<const std::uint64_t> shape) {
  std::vector<std::uint64_t> s(shape.size());
  std::uint64_t acc = 1;
  for (std::size_t d = shape.size(); d-- > 0;) {
    s[d] = acc;
    acc *= shape[d];  // bounded by the checked chunk element count
  }
  return s;
}

void read_v2_metadata(ArrayImpl& a, std::string_view text) {
  // Set before the fill value is read, because hex float strings are accepted in format 3 alone.
  a.zarr_format = 2;
  Value v = parse_document(a, text, ".zarray");
  if (!v.is_object()) bad(a, ".zarray is not a JSON object");
  const Value* format = v.find("zarr_format");
  if (!format || !format->is_number() || format->number_kind() != NumberKind::PosInt || format->as_u64_raw() != 2)
    bad(a, ".zarray must declare zarr_format 2");
  a.shape = read_extents(a, v.find("shape"), "shape");
  a.chunks = read_extents(a, v.find("chunks"), "chunks");
  read_v2_dtype(a, v.find("dtype"));
  const Value* order = v.find("order");
  // A missing `order` is read as C.
  bool fortran = false;
  if (order) {
    if (!order->is_string() || (order->as_string() != "C" && order->as_string() != "F"))
      bad(a, "`order` must be \"C\" or \"F\"");
    fortran = order->as_string() == "F";
  }
  read_v2_compressor(a, v.find("compressor"));
  read_v2_filters(a, v.find("filters"));
  const Value* sep = v.find("dimension_separator");
  a.separator = '.';
  if (sep && !sep->is_null()) {
    if (!sep->is_string() || (sep->as_string() != "." && sep->as_string() != "/"))
      bad(a, "`dimension_separator` must be \".\" or \"/\"");
    a.separator = sep->as_string()[0];
  }
  // The dtype must be known by now, as element_size comes from it. The size check and the strides
  // below then use the chunk extents as adjusted for a scalar.
  finish_shape(a);
  read_fill(a, v.find("fill_value"));
  check_decoded_size(a, a.chunk_elements, "a chunk");
  // Chunks {2, 3} give {1, 2} in Fortran order and {3, 1} in C order; the chunk decoder sees no
  // other difference between the two.
  a.codecs.strides = fortran ? f_strides(a.chunks) : c_strides(a.chunks);
}

void read_v3_metadata(ArrayImpl& a, std::string_view text) {
  a.zarr_format = 3;
  Value v = parse_document(a, text, "zarr.json");
  if (!v.is_object()) bad(a, "zarr.json is not a JSON object");
  const Value* format = v.find("zarr_format");
  if (!format || !format->is_number() || format->number_kind() != NumberKind::PosInt || format->as_u64_raw() != 3)
    bad(a, "zarr.json must declare zarr_format 3");
  const Value* node = v.find("node_type");
  if (!node || !node->is_string()) bad(a, "zarr.json has no `node_type`");
  if (node->as_string() != "array") bad(a, fmt::format("the node is a {}, not an array", node->as_string()));

  // A member outside this list stops the read unless it says it may be ignored. `attributes` is
  // listed so that it passes, though nothing here reads it.
  static constexpr std::string_view kKnown[] = {
      "zarr_format", "node_type", "shape",      "data_type",       "chunk_grid",          "chunk_key_encoding",
      "fill_value",  "codecs",    "attributes", "dimension_names", "storage_transformers"};
  for (const auto& m : v.members()) {
    bool known = false;
    for (auto k : kKnown) known = known || m.key == k;
    if (known) continue;
    // Ignorable means an object whose `must_understand` is literally false. A plain value, or an
    // object without that flag, is refused.
    const Value* mu = m.value.is_object() ? m.value.find("must_understand") : nullptr;
    if (mu && mu->is_bool() && !mu->as_bool()) continue;
    unsupported(a, fmt::format("unsupported extension `{}`", m.key));
  }

  a.shape = read_extents(a, v.find("shape"), "shape");
  read_v3_data_type(a, v.find("data_type"));
  const Value* grid = v.find("chunk_grid");
  if (!grid) bad(a, "metadata has no `chunk_grid`");
  Named g = read_named(a, *grid, "`chunk_grid`");
  if (g.name != "regular") unsupported(a, fmt::format("unsupported chunk grid `{}`", g.name));
  a.chunks = read_extents(a, conf_member(g, "chunk_shape"), "chunk_shape");

  const Value* keys = v.find("chunk_key_encoding");
  if (!keys) bad(a, "metadata has no `chunk_key_encoding`");
  Named k = read_named(a, *keys, "`chunk_key_encoding`");
  if (k.name == "default") {
    a.key_prefix_c = true;
    a.separator = '/';
  } else if (k.name == "v2") {
    a.key_prefix_c = false;
    a.separator = '.';
  } else {
    unsupported(a, fmt::format("unsupported chunk key encoding `{}`", k.name));
  }
  // Applied after the encoding has set its own default, so it overrides it: "default" with "."
  // gives keys such as "c.0.0".
  if (const Value* sep = conf_member(k, "separator"); sep && !sep->is_null()) {
    if (!sep->is_string() || (sep->as_string() != "." && sep->as_string() != "/"))
      bad(a, "chunk key `separator` must be \".\" or \"/\"");
    a.separator = sep->as_string()[0];
  }

  const Value* st = v.find("storage_transformers");
  // Null and an empty list ask for no transformation, so they are accepted.
  if (st && !st->is_null() && !(st->is_array() && st->items().empty()))
    unsupported(a, "storage transformers are not supported");

  if (const Value* dn = v.find("dimension_names"); dn && !dn->is_null()) {
    // Compared while the shape still has its real rank. After finish_shape a scalar would have
    // rank 1, and its correct empty list would be refused.
    if (!dn->is_array() || dn->items().size() != a.shape.size())
      bad(a, "`dimension_names` must hold one name or null per dimension");
    std::vector<std::optional<std::string>> names;
    for (const Value& e : dn->items()) {
      // A null name is kept as an empty optional, distinct from a name that is an empty string.
      if (e.is_null()) names.emplace_back();
      else if (e.is_string()) names.emplace_back(e.as_string());
      else bad(a, "`dimension_names` must hold one name or null per dimension");
    }
    a.dimension_names = std::move(names);
  }

  // Must be taken before finish_shape, which replaces both empty lists with {1}.
  bool scalar = a.shape.empty() && a.chunks.empty();
  finish_shape(a);
  const Value* fill = v.find("fill_value");
  // The member is required here, unlike in v2, but a null value is accepted and gives zero.
  if (!fill) bad(a, "metadata has no `fill_value`");
  read_fill(a, fill);
  // Codecs see the chunk with its real rank (a scalar has rank 0).
  std::vector<std::uint64_t> chunk_shape = scalar ? std::vector<std::uint64_t>{} : a.chunks;
  // Runs after finish_shape, which supplies element_size for the endian check and bounds the
  // stride products.
  read_v3_codecs(a, v.find("codecs"), chunk_shape, a.codecs, false);
  if (scalar) {
    // With rank 0 the codecs produced empty lists, but the array is now a one-dimensional grid, so
    // each gets its single entry. inner_per_shard needs no change: the product over no dimensions
    // is already 1.
    a.codecs.strides = {1};
    if (a.sharding) {
      a.sharding->inner_chunks = {1};
      a.sharding->inner_grid = {1};
      a.sharding->inner.strides = {1};
    }
  }
  // For a sharded array the limit was applied to the inner chunk and the index instead, so a whole
  // shard may be larger than it.
  if (!a.sharding) check_decoded_size(a, a.chunk_elements, "a chunk");
}

}  // namespace quarvel_platform::zarr::detail
