#pragma once
// The Thrift compact protocol, as far as Parquet footers and page headers use
// it. The reader checks every length and count against the bytes it has and
// limits nesting, so a corrupt footer is an error, never a crash.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel_platform::parquet::thrift {

enum Type : std::uint8_t {
  Stop = 0,
  BoolTrue = 1,
  BoolFalse = 2,
  I8 = 3,
  I16 = 4,
  I32 = 5,
  I64 = 6,
  Double = 7,
  Binary = 8,
  List = 9,
  Set = 10,
  Map = 11,
  Struct = 12,
};

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_struct() { last_.push_back(0); }
  void end_struct() {
    out_.push_back(0);
    last_.pop_back();
  }
  void field_header(std::int16_t id, std::uint8_t type);
  void field_i32(std::int16_t id, std::int32_t v) { field_header(id, I32), varint(zigzag(v)); }
  void field_i64(std::int16_t id, std::int64_t v) { field_header(id, I64), varint(zigzag(v)); }
  void field_i16(std::int16_t id, std::int16_t v) { field_header(id, I16), varint(zigzag(v)); }
  void field_bool(std::int16_t id, bool v) { field_header(id, v ? BoolTrue : BoolFalse); }
  void field_binary(std::int16_t id, std::string_view v) { field_header(id, Binary), binary(v); }
  void field_struct(std::int16_t id) { field_header(id, Struct), begin_struct(); }
  void field_list(std::int16_t id, std::uint8_t elem_type, std::size_t size) {
    field_header(id, List), list_header(elem_type, size);
  }
  void list_header(std::uint8_t elem_type, std::size_t size);

  // Bare values (list elements).
  void i32(std::int32_t v) { varint(zigzag(v)); }
  void i64(std::int64_t v) { varint(zigzag(v)); }
  void boolean(bool v) { out_.push_back(static_cast<char>(v ? BoolTrue : BoolFalse)); }
  void binary(std::string_view v) {
    varint(v.size());
    out_.append(v);
  }
  void varint(std::uint64_t v);
  static std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
  }

 private:
  std::string& out_;
  std::vector<std::int16_t> last_;
};

struct FieldHeader {
  std::uint8_t type = Stop;
  std::int16_t id = 0;
};

class Reader {
 public:
  // `what` names the structure in error messages ("file metadata", "page header").
  Reader(const std::uint8_t* data, std::size_t size, std::string_view what)
      : p_(data), begin_(data), end_(data + size), what_(what) {}

  std::size_t position() const { return static_cast<std::size_t>(p_ - begin_); }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  void begin_struct();
  void end_struct();
  // The next field header of the current struct; type Stop at its end.
  FieldHeader next_field();
  // The value of a boolean field (its type code carries it).
  bool field_bool(const FieldHeader& h) const { return h.type == BoolTrue; }

  std::int32_t i32();
  std::int64_t i64();
  std::int16_t i16();
  std::uint8_t byte();
  std::string binary();
  std::string_view binary_view();
  bool list_bool();
  // A list header: element type and size (size checked against the bytes left).
  std::pair<std::uint8_t, std::size_t> list_header();
  void skip(std::uint8_t type);

  // Checks a field's wire type, throws a corrupt-structure error otherwise.
  void expect(const FieldHeader& h, std::uint8_t type) const;
  [[noreturn]] void fail(std::string_view detail) const;

 private:
  std::uint64_t varint();
  void skip_depth(std::uint8_t type, int depth);

  const std::uint8_t* p_;
  const std::uint8_t* begin_;
  const std::uint8_t* end_;
  std::string_view what_;
  std::vector<std::int16_t> last_;
};

}  // namespace quarvel_platform::parquet::thrift
