#pragma once
// ReadError: the error of every SEG-Y reader operation (opening, header
// loading, decoding, trace reading, geometry). One exception class; the
// variant's fields sit in `detail()`, in the order the kinds are declared.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "quarvel_seismic_io/inspect/inspect_error.hpp"
#include "quarvel_seismic_io/inspect/sample_format.hpp"
#include "quarvel_seismic_io/io_error.hpp"
#include "quarvel_seismic_io/variant_error.hpp"

namespace quarvel_seismic_io::reader {

using inspect::SampleFormat;

enum class SampleIntervalUnit : std::uint8_t { Microseconds, Milliseconds };

constexpr std::string_view name(SampleIntervalUnit u) {
  return u == SampleIntervalUnit::Microseconds ? "Microseconds" : "Milliseconds";
}

enum class ReadErrorKind {
  Inspect,
  Io,
  InvalidSelection,
  InvalidChunkSize,
  InvalidDestinationBuffer,
  UnsupportedSampleFormat,
  TraceCountOverflow,
  InconsistentSampleInterval,
  UnableToResolveSampleInterval,
  SampleIntervalOverflow,
  DuplicateTraceCoordinate,
  IrregularGeometry,
  MissingGeometryField,
  InvalidHeaderField,
};

namespace read_error {
struct Inspect {
  inspect::InspectError error;
};
struct Io {
  IoError error;
};
struct InvalidSelection {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t trace_count = 0;
};
struct InvalidChunkSize {};
struct InvalidDestinationBuffer {
  std::uint64_t actual_len = 0;
  std::uint64_t expected_len = 0;
};
struct UnsupportedSampleFormat {
  SampleFormat sample_format = SampleFormat::FixedPoint32;
};
struct TraceCountOverflow {};
struct InconsistentSampleInterval {
  std::int16_t binary_header = 0;
  std::int16_t trace_header = 0;
};
struct UnableToResolveSampleInterval {};
struct SampleIntervalOverflow {
  std::int16_t raw_value = 0;
  SampleIntervalUnit unit = SampleIntervalUnit::Microseconds;
};
struct DuplicateTraceCoordinate {
  std::int64_t inline_ = 0;
  std::int64_t crossline = 0;
  std::int64_t offset = 0;
};
struct IrregularGeometry {
  std::uint64_t trace_count = 0;
  std::uint64_t expected_trace_count = 0;
};
struct MissingGeometryField {
  std::string_view field;  // a header field's fixed name
};
// A field that does not lie inside the 240-byte trace header is never read.
struct InvalidHeaderField {
  std::string_view field;
  std::uint16_t start_byte = 0;
  std::string_view value_type;
};
}  // namespace read_error

using ReadErrorDetail =
    std::variant<read_error::Inspect, read_error::Io, read_error::InvalidSelection, read_error::InvalidChunkSize,
                 read_error::InvalidDestinationBuffer, read_error::UnsupportedSampleFormat,
                 read_error::TraceCountOverflow, read_error::InconsistentSampleInterval,
                 read_error::UnableToResolveSampleInterval, read_error::SampleIntervalOverflow,
                 read_error::DuplicateTraceCoordinate, read_error::IrregularGeometry, read_error::MissingGeometryField,
                 read_error::InvalidHeaderField>;

class ReadError : public VariantError<ReadErrorKind, ReadErrorDetail> {
 public:
  explicit ReadError(Detail detail);
  // From one variant's fields: ReadError(detail_struct{...}).
  template <typename T>
  requires is_alternative<std::decay_t<T>, Detail>
  explicit ReadError(T&& fields) : ReadError(Detail(std::forward<T>(fields))) {}
  // Inspection and I/O failures convert.
  ReadError(inspect::InspectError e) : ReadError(Detail{read_error::Inspect{std::move(e)}}) {}  // NOLINT
  ReadError(IoError e) : ReadError(Detail{read_error::Io{std::move(e)}}) {}                     // NOLINT

  static ReadError trace_count_overflow() { return ReadError(Detail{read_error::TraceCountOverflow{}}); }
  static ReadError invalid_chunk_size() { return ReadError(Detail{read_error::InvalidChunkSize{}}); }
  static ReadError invalid_destination_buffer(std::uint64_t actual, std::uint64_t expected) {
    return ReadError(Detail{read_error::InvalidDestinationBuffer{actual, expected}});
  }

  // The variant's name with its fields, for diagnostics.
  std::string debug() const;
};

std::string_view kind_name(ReadErrorKind kind);

}  // namespace quarvel_seismic_io::reader
