#pragma once
// InspectError: why a file could not be inspected as SEG-Y. One exception
// class; the variant's fields sit in `detail()`, in the order the kinds are
// declared.

#include <cstdint>
#include <string>
#include <variant>

#include "quarvel_seismic_io/io_error.hpp"
#include "quarvel_seismic_io/variant_error.hpp"

namespace quarvel_seismic_io::inspect {

enum class InspectErrorKind {
  Io,
  FileTooSmall,
  UnsupportedSampleFormat,
  UnableToDetermineEndianness,
  InvalidFirstTraceOffset,
  TraceSizeOverflow,
  UnalignedTraceData,
  MissingVariableExtendedTextualHeaderTerminator,
};

namespace inspect_error {
struct Io {
  IoError error;
};
struct FileTooSmall {
  std::uint64_t actual_size = 0;
};
struct UnsupportedSampleFormat {
  std::uint16_t code = 0;
};
struct UnableToDetermineEndianness {};
struct InvalidFirstTraceOffset {
  std::uint64_t offset = 0;
  std::uint64_t file_size = 0;
};
struct TraceSizeOverflow {};
struct UnalignedTraceData {
  std::uint64_t data_bytes = 0;
  std::uint64_t trace_size_bytes = 0;
};
struct MissingVariableExtendedTextualHeaderTerminator {};
}  // namespace inspect_error

using InspectErrorDetail =
    std::variant<inspect_error::Io, inspect_error::FileTooSmall, inspect_error::UnsupportedSampleFormat,
                 inspect_error::UnableToDetermineEndianness, inspect_error::InvalidFirstTraceOffset,
                 inspect_error::TraceSizeOverflow, inspect_error::UnalignedTraceData,
                 inspect_error::MissingVariableExtendedTextualHeaderTerminator>;

class InspectError : public VariantError<InspectErrorKind, InspectErrorDetail> {
 public:
  explicit InspectError(Detail detail);
  // From one variant's fields: InspectError(detail_struct{...}).
  template <typename T>
  requires is_alternative<std::decay_t<T>, Detail>
  explicit InspectError(T&& fields) : InspectError(Detail(std::forward<T>(fields))) {}
  InspectError(IoError io) : InspectError(Detail{inspect_error::Io{std::move(io)}}) {}  // NOLINT: I/O errors convert

  // The variant's name with its fields, for diagnostics.
  std::string debug() const;
};

std::string_view kind_name(InspectErrorKind kind);

}  // namespace quarvel_seismic_io::inspect
