#pragma once
// Trace-header fields: a name, the field's 1-based start byte inside the
// 240-byte trace header (as the SEG-Y standard numbers bytes) and its type;
// the predefined fields; the overrides of the geometry fields; and the
// columns of header values loaded for a run of traces.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarvel_seismic_io/inspect/sample_format.hpp"

namespace quarvel_seismic_io::reader {

using inspect::Endianness;

inline constexpr std::size_t kTraceHeaderBytes = 240;

enum class HeaderValueType : std::uint8_t { I16, I32 };

constexpr std::string_view name(HeaderValueType t) { return t == HeaderValueType::I16 ? "I16" : "I32"; }
constexpr std::size_t width(HeaderValueType t) { return t == HeaderValueType::I16 ? 2 : 4; }

struct HeaderField {
  std::string_view name;  // fixed text with static lifetime
  std::uint16_t start_byte = 0;
  HeaderValueType value_type = HeaderValueType::I32;

  constexpr std::size_t width() const { return reader::width(value_type); }
  // Inside the 240-byte header: start byte at least 1 and the last byte at
  // most 240.
  constexpr bool is_valid() const { return start_byte >= 1 && start_byte - 1u + width() <= kTraceHeaderBytes; }

  // The value as a signed 64-bit integer, read from byte start_byte - 1 of
  // `bytes` (which must hold the whole field) in the given byte order.
  std::int64_t read_from_slice(std::span<const std::uint8_t> bytes, Endianness e) const {
    std::size_t at = start_byte - 1u;
    return value_type == HeaderValueType::I16 ? std::int64_t{e.read_i16(bytes, at)}
                                              : std::int64_t{e.read_i32(bytes, at)};
  }
  // The same over the first 240 bytes of a trace.
  std::int64_t read(std::span<const std::uint8_t> trace, Endianness e) const {
    return read_from_slice(trace.first(kTraceHeaderBytes), e);
  }

  friend constexpr bool operator==(const HeaderField&, const HeaderField&) = default;
};

inline constexpr HeaderField INLINE_3D{"INLINE_3D", 189, HeaderValueType::I32};
inline constexpr HeaderField CROSSLINE_3D{"CROSSLINE_3D", 193, HeaderValueType::I32};
inline constexpr HeaderField CDP_X{"CDP_X", 181, HeaderValueType::I32};
inline constexpr HeaderField CDP_Y{"CDP_Y", 185, HeaderValueType::I32};
inline constexpr HeaderField OFFSET{"OFFSET", 37, HeaderValueType::I32};
inline constexpr HeaderField TRACE_SAMPLE_COUNT{"TRACE_SAMPLE_COUNT", 115, HeaderValueType::I16};
inline constexpr HeaderField TRACE_SAMPLE_INTERVAL{"TRACE_SAMPLE_INTERVAL", 117, HeaderValueType::I16};
inline constexpr HeaderField DELAY_RECORDING_TIME{"DELAY_RECORDING_TIME", 109, HeaderValueType::I16};
inline constexpr HeaderField DELAY_SCALAR{"DELAY_SCALAR", 215, HeaderValueType::I16};

// Which header fields hold the geometry; an unset override means the
// predefined field.
struct HeaderMapping {
  std::optional<HeaderField> inline_3d;
  std::optional<HeaderField> crossline_3d;
  std::optional<HeaderField> offset;
  std::optional<HeaderField> cdp_x;
  std::optional<HeaderField> cdp_y;

  HeaderField inline_3d_field() const { return inline_3d.value_or(INLINE_3D); }
  HeaderField crossline_3d_field() const { return crossline_3d.value_or(CROSSLINE_3D); }
  HeaderField offset_field() const { return offset.value_or(OFFSET); }
  HeaderField cdp_x_field() const { return cdp_x.value_or(CDP_X); }
  HeaderField cdp_y_field() const { return cdp_y.value_or(CDP_Y); }

  friend bool operator==(const HeaderMapping&, const HeaderMapping&) = default;
};

struct HeaderColumn {
  HeaderField field;
  std::vector<std::int64_t> values;  // one per row
};

struct HeaderTable {
  std::vector<std::uint64_t> trace_indices;  // absolute trace numbers, from 0 in file order
  std::vector<HeaderColumn> columns;         // in request order

  std::size_t rows() const { return trace_indices.size(); }
  // The values of the first column whose field equals `field`.
  const std::vector<std::int64_t>* column(const HeaderField& field) const {
    for (const HeaderColumn& c : columns)
      if (c.field == field) return &c.values;
    return nullptr;
  }
};

}  // namespace quarvel_seismic_io::reader
