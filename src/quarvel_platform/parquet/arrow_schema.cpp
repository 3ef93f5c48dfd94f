/*
 * Turns the base64 text of an Arrow IPC schema message into the names and type names of its
 * top-level fields. The text is decoded to bytes, the message prefix is stepped over, and the
 * flatbuffer behind it is walked through Flat, where a position is an offset from the buffer's
 * start. A broken structure gives nullopt for the whole schema, while an absent name or type
 * detail falls back to a default.
 */
#include "quarvel_platform/parquet/arrow_schema.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace quarvel_platform::parquet {

namespace {

// Collects six bits per character and emits a byte whenever eight are waiting. "QUI=" gives 16,
// 20, 8: after two characters 12 bits hold 'A' with 4 left over, and the third completes 'B'.
// Decoding stops at the first '=', and leftover bits are dropped. Both the standard and the URL
// alphabet are accepted.
std::optional<std::string> base64_decode(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  std::string out;
  out.reserve(in.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    if (c == '\n' || c == '\r') continue;
    int v = value(c);
    if (v < 0) return std::nullopt;
    // Old bits fall off the top of the accumulator, which does no harm: at most 12 low bits are
    // still wanted.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// A bounds-checked view of a flatbuffer; every accessor fails softly
// (returns nullopt) on an offset outside the buffer.
class Flat {
 public:
  Flat(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}

  template <typename T>
  std::optional<T> load(std::size_t at) const {
    // Testing `at` first keeps the subtraction from wrapping; adding sizeof(T) to a huge `at`
    // could overflow instead.
    if (at > n_ || sizeof(T) > n_ - at) return std::nullopt;
    T v;
    // Copied rather than cast, because the position may not be aligned for T.
    std::memcpy(&v, d_ + at, sizeof(T));
    return v;
  }
  // The position of a table field's value, nullopt when absent.
  std::optional<std::size_t> field(std::size_t table, int slot) const {
    auto so = load<std::int32_t>(table);
    if (!so) return std::nullopt;
    // A table starts with a signed distance back to its vtable, so the result can fall before the
    // buffer and is computed in signed arithmetic.
    std::int64_t vt = static_cast<std::int64_t>(table) - *so;
    if (vt < 0 || static_cast<std::uint64_t>(vt) >= n_) return std::nullopt;
    auto vsize = load<std::uint16_t>(static_cast<std::size_t>(vt));
    // Two 16-bit sizes come before the slots: slot 2 sits at byte 8 and needs a vtable of at least
    // 10 bytes.
    std::size_t entry = 4 + 2 * static_cast<std::size_t>(slot);
    if (!vsize || entry + 2 > *vsize) return std::nullopt;
    auto off = load<std::uint16_t>(static_cast<std::size_t>(vt) + entry);
    // A vtable too short for the slot and a zero entry both mean that the field was not written.
    if (!off || *off == 0) return std::nullopt;
    return table + *off;
  }
  // Follows an offset field to its table, vector or string.
  std::optional<std::size_t> deref(std::size_t at) const {
    auto off = load<std::uint32_t>(at);
    if (!off) return std::nullopt;
    // Offsets count from the place where they are stored, not from the buffer's start.
    std::size_t to = at + *off;
    if (to >= n_) return std::nullopt;
    return to;
  }
  std::optional<std::size_t> table_field(std::size_t table, int slot) const {
    auto f = field(table, slot);
    return f ? deref(*f) : std::nullopt;
  }
  std::optional<std::string> string_field(std::size_t table, int slot) const {
    auto s = table_field(table, slot);
    if (!s) return std::nullopt;
    auto len = load<std::uint32_t>(*s);
    // The length was just read at *s, so at least 4 bytes lie there and the subtraction cannot
    // wrap.
    if (!len || *len > n_ - *s - 4) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(d_ + *s + 4), *len);
  }
  template <typename T>
  T scalar_field(std::size_t table, int slot, T fallback) const {
    auto f = field(table, slot);
    // Flatbuffer writers may leave out a value equal to its default, so absence is normal here and
    // not an error.
    if (!f) return fallback;
    return load<T>(*f).value_or(fallback);
  }
  // The tables of a vector-of-tables field.
  std::optional<std::vector<std::size_t>> tables_field(std::size_t table, int slot) const {
    auto v = table_field(table, slot);
    if (!v) return std::nullopt;
    auto len = load<std::uint32_t>(*v);
    // Dividing the bytes left by the entry size bounds the count without overflow, and so bounds
    // the loop and the vector too.
    if (!len || *len > (n_ - *v - 4) / 4) return std::nullopt;
    std::vector<std::size_t> out;
    for (std::uint32_t i = 0; i < *len; ++i) {
      auto t = deref(*v + 4 + 4 * static_cast<std::size_t>(i));
      if (!t) return std::nullopt;
      out.push_back(*t);
    }
    return out;
  }

 private:
  // Borrowed: the decoded bytes must outlive this view.
  const std::uint8_t* d_;
  std::size_t n_;
};

// Without a type table the answer is Int32, which is what a dictionary with no stated index type
// uses. Width 8 with the signed flag unset gives "UInt8".
std::string int_name(const Flat& f, std::optional<std::size_t> t) {
  if (!t) return "Int32";
  auto width = f.scalar_field<std::int32_t>(*t, 0, 32);
  bool is_signed = f.scalar_field<std::uint8_t>(*t, 1, 0) != 0;
  return fmt::format("{}Int{}", is_signed ? "" : "U", width);
}

// The tag picks the name; only integers, floats and dates look into the type table `t`. Other
// parameters, such as a timestamp's unit or a list's element type, are left out of the name.
std::string type_name(const Flat& f, std::uint8_t tag, std::optional<std::size_t> t) {
  switch (tag) {
    case 1: return "Null";
    case 2: return int_name(f, t);
    case 3: {
      auto precision = t ? f.scalar_field<std::int16_t>(*t, 0, 0) : 0;
      return precision == 0 ? "Float16" : precision == 1 ? "Float32" : "Float64";
    }
    case 4: return "Binary";
    case 5: return "Utf8";
    case 6: return "Boolean";
    case 7: return "Decimal";
    case 8: return t && f.scalar_field<std::int16_t>(*t, 0, 1) == 0 ? "Date32" : "Date64";
    case 9: return "Time";
    case 10: return "Timestamp";
    case 11: return "Interval";
    case 12: return "List";
    case 13: return "Struct";
    case 14: return "Union";
    case 15: return "FixedSizeBinary";
    case 16: return "FixedSizeList";
    case 17: return "Map";
    case 18: return "Duration";
    case 19: return "LargeBinary";
    case 20: return "LargeUtf8";
    case 21: return "LargeList";
    case 22: return "RunEndEncoded";
    case 23: return "BinaryView";
    case 24: return "Utf8View";
    case 25: return "ListView";
    case 26: return "LargeListView";
    default: return "Unknown";
  }
}

}  // namespace

std::optional<std::vector<ArrowFieldType>> decode_arrow_schema(std::string_view base64) {
  auto raw = base64_decode(base64);
  // Eight bytes cover both prefix forms, so the two 4-byte reads below stay inside the data.
  if (!raw || raw->size() < 8) return std::nullopt;
  const auto* d = reinterpret_cast<const std::uint8_t*>(raw->data());
  // An IPC message: a continuation marker (newer writers), the metadata
  // length, then the flatbuffer.
  std::size_t start = 4;
  std::uint32_t first;
  std::memcpy(&first, d, 4);
  // With the marker, the length is at byte 4 and the flatbuffer at 8; without it, they are at 0
  // and 4.
  if (first == 0xFFFFFFFFu) start = 8;
  std::uint32_t len;
  std::memcpy(&len, d + start - 4, 4);
  // Bytes after the flatbuffer are allowed; only a length beyond the data is refused.
  if (len > raw->size() - start) return std::nullopt;
  Flat f(d + start, len);
  auto message = f.deref(0);
  if (!message) return std::nullopt;
  // Message: 1 header_type (1 = Schema), 2 header.
  if (f.scalar_field<std::uint8_t>(*message, 1, 0) != 1) return std::nullopt;
  auto schema = f.table_field(*message, 2);
  if (!schema) return std::nullopt;
  auto fields = f.tables_field(*schema, 1);
  if (!fields) return std::nullopt;
  std::vector<ArrowFieldType> out;
  for (std::size_t field : *fields) {
    // Field: 0 name, 1 nullable, 2 type_type, 3 type, 4 dictionary.
    ArrowFieldType a;
    a.name = f.string_field(field, 0).value_or("");
    std::uint8_t tag = f.scalar_field<std::uint8_t>(field, 2, 0);
    a.type_name = type_name(f, tag, f.table_field(field, 3));
    // For a dictionary-encoded field the type read above is that of the values, so it becomes the
    // second part of the name.
    if (auto dict = f.table_field(field, 4)) {
      // DictionaryEncoding: 1 indexType (an Int).
      a.type_name = fmt::format("Dictionary({}, {})", int_name(f, f.table_field(*dict, 1)), a.type_name);
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace quarvel_platform::parquet
