/*
 * Gives an inspection failure its wording in three forms: a readable sentence, a debug string with
 * field values, and a bare kind name. The InspectError constructor visits the detail with Texts
 * once and hands the result to its base, while debug() visits the stored detail with Debug on each
 * call. Both visitors need an overload for every alternative of InspectErrorDetail, or std::visit
 * does not compile.
 */
#include "quarvel_seismic_io/inspect/inspect_error.hpp"

#include <fmt/format.h>

namespace quarvel_seismic_io::inspect {

namespace {

struct Texts {
  // The wrapped I/O text passes through unchanged, so a missing file reads "No such file or
  // directory (os error 2)" with no prefix.
  std::string operator()(const inspect_error::Io& e) const { return e.error.text; }
  std::string operator()(const inspect_error::FileTooSmall& e) const {
    return fmt::format("file is too small to be a SEG-Y file: {} bytes", e.actual_size);
  }
  std::string operator()(const inspect_error::UnsupportedSampleFormat& e) const {
    return fmt::format("unsupported SEG-Y sample format code {}", e.code);
  }
  std::string operator()(const inspect_error::UnableToDetermineEndianness&) const {
    return "unable to determine file endianness from binary header";
  }
  std::string operator()(const inspect_error::InvalidFirstTraceOffset& e) const {
    return fmt::format("derived first trace offset {} is beyond file size {}", e.offset, e.file_size);
  }
  std::string operator()(const inspect_error::TraceSizeOverflow&) const {
    return "trace size overflow while inspecting file";
  }
  std::string operator()(const inspect_error::UnalignedTraceData& e) const {
    // For 777 bytes and a trace size of 388, two traces take 776 bytes and one byte is left over.
    return fmt::format("trace data payload of {} bytes is not aligned to trace size {}", e.data_bytes,
                       e.trace_size_bytes);
  }
  std::string operator()(const inspect_error::MissingVariableExtendedTextualHeaderTerminator&) const {
    return "SEG-Y declares a variable number of extended textual headers but no SEG:EndText stanza was found";
  }
};

struct Debug {
  // {:?} quotes and escapes the text, so embedded quotes or line breaks cannot blur where the
  // field ends.
  std::string operator()(const inspect_error::Io& e) const { return fmt::format("Io({:?})", e.error.text); }
  std::string operator()(const inspect_error::FileTooSmall& e) const {
    // Doubled braces print as single ones, giving for example FileTooSmall { actual_size: 3599 }.
    return fmt::format("FileTooSmall {{ actual_size: {} }}", e.actual_size);
  }
  std::string operator()(const inspect_error::UnsupportedSampleFormat& e) const {
    return fmt::format("UnsupportedSampleFormat {{ code: {} }}", e.code);
  }
  std::string operator()(const inspect_error::UnableToDetermineEndianness&) const {
    return "UnableToDetermineEndianness";
  }
  std::string operator()(const inspect_error::InvalidFirstTraceOffset& e) const {
    return fmt::format("InvalidFirstTraceOffset {{ offset: {}, file_size: {} }}", e.offset, e.file_size);
  }
  std::string operator()(const inspect_error::TraceSizeOverflow&) const { return "TraceSizeOverflow"; }
  std::string operator()(const inspect_error::UnalignedTraceData& e) const {
    return fmt::format("UnalignedTraceData {{ data_bytes: {}, trace_size_bytes: {} }}", e.data_bytes,
                       e.trace_size_bytes);
  }
  std::string operator()(const inspect_error::MissingVariableExtendedTextualHeaderTerminator&) const {
    return "MissingVariableExtendedTextualHeaderTerminator";
  }
};

}  // namespace

// detail is not moved into the base: the two arguments are evaluated in no fixed order, and a move
// could empty the strings before Texts reads them.
InspectError::InspectError(Detail detail) : VariantError(detail, std::visit(Texts{}, detail)) {}

std::string InspectError::debug() const { return std::visit(Debug{}, detail()); }

std::string_view kind_name(InspectErrorKind kind) {
  switch (kind) {
    case InspectErrorKind::Io: return "Io";
    case InspectErrorKind::FileTooSmall: return "FileTooSmall";
    case InspectErrorKind::UnsupportedSampleFormat: return "UnsupportedSampleFormat";
    case InspectErrorKind::UnableToDetermineEndianness: return "UnableToDetermineEndianness";
    case InspectErrorKind::InvalidFirstTraceOffset: return "InvalidFirstTraceOffset";
    case InspectErrorKind::TraceSizeOverflow: return "TraceSizeOverflow";
    case InspectErrorKind::UnalignedTraceData: return "UnalignedTraceData";
    case InspectErrorKind::MissingVariableExtendedTextualHeaderTerminator:
      return "MissingVariableExtendedTextualHeaderTerminator";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new kind lacks a case.
  return "";
}

}  // namespace quarvel_seismic_io::inspect
