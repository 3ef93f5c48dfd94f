#pragma once
// InspectError: why a file could not be inspected as SEG-Y. One exception
// class; the variant's fields sit in `detail()`, in the order the kinds are
// declared.

#include <cstdint>
#include <exception>
#include <string>
#include <variant>

#include "quarvel_seismic_io/io_error.hpp"
#include "quarvel_seismic_io/variant_alternative.hpp"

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

class InspectError : public std::exception {
 public:
  using Detail = std::variant<inspect_error::Io, inspect_error::FileTooSmall, inspect_error::UnsupportedSampleFormat,
                              inspect_error::UnableToDetermineEndianness, inspect_error::InvalidFirstTraceOffset,
                              inspect_error::TraceSizeOverflow, inspect_error::UnalignedTraceData,
                              inspect_error::MissingVariableExtendedTextualHeaderTerminator>;

  explicit InspectError(Detail detail);
  // From one variant's fields: InspectError(detail_struct{...}).
  template <typename T>
    requires is_alternative<std::decay_t<T>, Detail>
  explicit InspectError(T&& fields) : InspectError(Detail(std::forward<T>(fields))) {}
  InspectError(IoError io) : InspectError(Detail{inspect_error::Io{std::move(io)}}) {}  // NOLINT: I/O errors convert

  InspectErrorKind kind() const { return static_cast<InspectErrorKind>(detail_.index()); }
  const Detail& detail() const { return detail_; }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&detail_);
  }

  // The display text.
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // The variant's name with its fields, for diagnostics.
  std::string debug() const;

 private:
  Detail detail_;
  std::string message_;
};

std::string_view kind_name(InspectErrorKind kind);

}  // namespace quarvel_seismic_io::inspect
