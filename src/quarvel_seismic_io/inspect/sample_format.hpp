#pragma once
// The SEG-Y sample formats selected by the binary header's format code, and
// the one byte order that applies to a file's binary header, trace headers
// and samples.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace quarvel_seismic_io::inspect {

class SampleFormat {
 public:
  enum Value : std::uint8_t {
    IbmFloat32,
    Int32,
    Int16,
    FixedPoint32,
    IeeeFloat32,
    IeeeFloat64,
    Int24,
    Int8,
    Int64,
    UInt32,
    UInt16,
    UInt64,
    UInt24,
    UInt8,
  };

  constexpr SampleFormat(Value v) : value_(v) {}  // NOLINT: behaves as the enumeration
  constexpr operator Value() const { return value_; }

  // The format a binary-header code selects; 0, 13, 14 and codes above 16
  // select none.
  static constexpr std::optional<SampleFormat> from_code(std::uint16_t code) {
    switch (code) {
      case 1: return IbmFloat32;
      case 2: return Int32;
      case 3: return Int16;
      case 4: return FixedPoint32;
      case 5: return IeeeFloat32;
      case 6: return IeeeFloat64;
      case 7: return Int24;
      case 8: return Int8;
      case 9: return Int64;
      case 10: return UInt32;
      case 11: return UInt16;
      case 12: return UInt64;
      case 15: return UInt24;
      case 16: return UInt8;
      default: return std::nullopt;
    }
  }

  constexpr std::uint16_t code() const {
    constexpr std::uint16_t codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16};
    return codes[value_];
  }

  constexpr std::uint16_t bytes_per_sample() const {
    constexpr std::uint16_t widths[] = {4, 4, 2, 4, 4, 8, 3, 1, 8, 4, 2, 8, 3, 1};
    return widths[value_];
  }

  // The variant's name ("IbmFloat32"), the form messages print.
  constexpr std::string_view name() const {
    constexpr std::string_view names[] = {"IbmFloat32",  "Int32",  "Int16",  "FixedPoint32", "IeeeFloat32",
                                          "IeeeFloat64", "Int24",  "Int8",   "Int64",        "UInt32",
                                          "UInt16",      "UInt64", "UInt24", "UInt8"};
    return names[value_];
  }

 private:
  Value value_;
};

class Endianness {
 public:
  enum Value : std::uint8_t { Big, Little };

  constexpr Endianness(Value v) : value_(v) {}  // NOLINT: behaves as the enumeration
  constexpr operator Value() const { return value_; }

  constexpr bool is_little() const { return value_ == Little; }
  // "big" or "little".
  constexpr std::string_view text() const { return value_ == Big ? "big" : "little"; }
  constexpr std::string_view name() const { return value_ == Big ? "Big" : "Little"; }

  // The value of that width at `offset` of `bytes` (the caller keeps the
  // read inside the buffer).
  std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t offset) const {
    const std::uint8_t* p = bytes.data() + offset;
    return value_ == Big ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
  }
  std::int16_t read_i16(std::span<const std::uint8_t> bytes, std::size_t offset) const {
    return static_cast<std::int16_t>(read_u16(bytes, offset));
  }
  std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset) const {
    const std::uint8_t* p = bytes.data() + offset;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | p[value_ == Big ? i : 3 - i];
    return v;
  }
  std::int32_t read_i32(std::span<const std::uint8_t> bytes, std::size_t offset) const {
    return static_cast<std::int32_t>(read_u32(bytes, offset));
  }
  std::uint64_t read_u64(std::span<const std::uint8_t> bytes, std::size_t offset) const {
    const std::uint8_t* p = bytes.data() + offset;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[value_ == Big ? i : 7 - i];
    return v;
  }

 private:
  Value value_;
};

}  // namespace quarvel_seismic_io::inspect
