/*
 * Encodes and decodes Thrift compact structures: the writer appends to a caller's string, the
 * reader walks a byte range with a cursor. Both keep a stack of last field ids, one entry per open
 * struct, because field headers store ids as differences; begin_struct must therefore come before
 * the first field, and end_struct restores the outer struct's count. A reading caller loops on
 * next_field until Stop, then reads each value or passes its type to skip. Malformed input ends in
 * fail, which throws.
 */
#include "quarvel_platform/parquet/thrift.hpp"

#include <fmt/format.h>

#include "quarvel_platform/parquet/parquet.hpp"

namespace quarvel_platform::parquet::thrift {

namespace {
// Deeper nesting than any Parquet structure needs: refused rather than
// recursed into.
constexpr int kMaxDepth = 32;
}  // namespace

void Writer::varint(std::uint64_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<char>(v));
}

// A step of 1 to 15 from the previous id shares one byte with the type: id 5 after 3 with type I32
// gives 0x25. Other steps, backward ones included, write the type alone and then the full id in
// zigzag form, so id 20 after 0 gives 0x05 0x28.
void Writer::field_header(std::int16_t id, std::uint8_t type) {
  std::int16_t& last = last_.back();
  int delta = id - last;
  if (delta > 0 && delta <= 15) {
    out_.push_back(static_cast<char>((delta << 4) | type));
  } else {
    out_.push_back(static_cast<char>(type));
    varint(zigzag(id));
  }
  last = id;
}

// Three I32 elements give 0x35. A high nibble of 15 announces a separate size, so 20 elements give
// 0xF5 0x14.
void Writer::list_header(std::uint8_t elem_type, std::size_t size) {
  if (size < 15) {
    out_.push_back(static_cast<char>((size << 4) | elem_type));
  } else {
    out_.push_back(static_cast<char>(0xF0 | elem_type));
    varint(size);
  }
}

// ------------------------------------------------------------------ Reader

void Reader::fail(std::string_view detail) const { throw Error(fmt::format("corrupt parquet {}: {}", what_, detail)); }

// Passing BoolTrue accepts either boolean type, since the value is part of the type code.
void Reader::expect(const FieldHeader& h, std::uint8_t type) const {
  bool ok = h.type == type || (type == BoolTrue && h.type == BoolFalse);
  if (!ok) fail(fmt::format("field {} has wire type {}, expected {}", h.id, h.type, type));
}

void Reader::begin_struct() {
  if (last_.size() >= kMaxDepth) fail("structures nested too deeply");
  last_.push_back(0);
}

void Reader::end_struct() { last_.pop_back(); }

std::uint8_t Reader::byte() {
  if (p_ >= end_) fail("unexpected end of data");
  return *p_++;
}

std::uint64_t Reader::varint() {
  std::uint64_t v = 0;
  // Shifts run from 0 to 63, which allows ten bytes of seven bits.
  for (int shift = 0; shift < 64; shift += 7) {
    std::uint8_t b = byte();
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return v;
  }
  fail("varint longer than 10 bytes");
}

// Undoes zigzag: the low bit selects a mask of all zeros or all ones, so 4 becomes 2 and 3 becomes
// -2.
std::int64_t Reader::i64() {
  std::uint64_t u = varint();
  return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

std::int32_t Reader::i32() {
  std::int64_t v = i64();
  if (v < INT32_MIN || v > INT32_MAX) fail("32-bit integer out of range");
  return static_cast<std::int32_t>(v);
}

std::int16_t Reader::i16() {
  std::int64_t v = i64();
  if (v < INT16_MIN || v > INT16_MAX) fail("16-bit integer out of range");
  return static_cast<std::int16_t>(v);
}

// The view points into the reader's input and is valid only as long as that buffer is.
std::string_view Reader::binary_view() {
  std::uint64_t n = varint();
  if (n > remaining()) fail(fmt::format("length {} runs past the end of the data", n));
  std::string_view s(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  return s;
}

std::string Reader::binary() { return std::string(binary_view()); }

bool Reader::list_bool() { return byte() == BoolTrue; }

FieldHeader Reader::next_field() {
  std::uint8_t b = byte();
  FieldHeader h;
  h.type = b & 0x0F;
  if (h.type == Stop) {
    if (b != 0) fail("malformed stop byte");
    return h;
  }
  if (h.type > Struct) fail(fmt::format("unknown wire type {}", h.type));
  int delta = b >> 4;
  // A reference into the stack, so the id stored below becomes the base for this struct's next
  // header.
  std::int16_t& last = last_.back();
  if (delta != 0) {
    int id = last + delta;
    if (id > INT16_MAX) fail("field id out of range");
    h.id = static_cast<std::int16_t>(id);
  } else {
    h.id = i16();
  }
  last = h.id;
  return h;
}

std::pair<std::uint8_t, std::size_t> Reader::list_header() {
  std::uint8_t b = byte();
  std::uint8_t elem = b & 0x0F;
  std::uint64_t size = b >> 4;
  if (size == 15) size = varint();
  if (elem > Struct || elem == Stop) fail(fmt::format("unknown list element type {}", elem));
  // Every element takes at least one byte on the wire.
  if (size > remaining()) fail(fmt::format("list of {} elements runs past the end of the data", size));
  return {elem, static_cast<std::size_t>(size)};
}

void Reader::skip(std::uint8_t type) { skip_depth(type, 0); }

// Lists and maps add nothing to the id stack, so their nesting is bounded by this separate depth
// count.
void Reader::skip_depth(std::uint8_t type, int depth) {
  if (depth > kMaxDepth) fail("structures nested too deeply");
  switch (type) {
    case BoolTrue:
    case BoolFalse: return;  // the value sits in the field header
    case I8: byte(); return;
    case I16:
    case I32:
    case I64: varint(); return;
    case Double:
      if (remaining() < 8) fail("unexpected end of data");
      p_ += 8;
      return;
    case Binary: binary_view(); return;
    case List:
    case Set: {
      auto [elem, n] = list_header();
      for (std::size_t i = 0; i < n; ++i) {
        // Inside a collection a boolean has no field header to carry it and takes a byte of its
        // own.
        if (elem == BoolTrue || elem == BoolFalse) byte();
        else skip_depth(elem, depth + 1);
      }
      return;
    }
    case Map: {
      std::uint64_t n = varint();
      // An empty map is just its zero count, with no key and value type byte after it.
      if (n == 0) return;
      std::uint8_t kv = byte();
      if (n > remaining()) fail("map runs past the end of the data");
      for (std::uint64_t i = 0; i < n; ++i) {
        std::uint8_t kt = kv >> 4, vt = kv & 0x0F;
        if (kt == BoolTrue || kt == BoolFalse) byte();
        else skip_depth(kt, depth + 1);
        if (vt == BoolTrue || vt == BoolFalse) byte();
        else skip_depth(vt, depth + 1);
      }
      return;
    }
    case Struct: {
      // A fresh id base keeps the skipped struct's fields from disturbing the enclosing struct's
      // ids.
      begin_struct();
      for (;;) {
        FieldHeader h = next_field();
        if (h.type == Stop) break;
        skip_depth(h.type, depth + 1);
      }
      end_struct();
      return;
    }
    default: fail(fmt::format("unknown wire type {}", type));
  }
}

}  // namespace quarvel_platform::parquet::thrift
