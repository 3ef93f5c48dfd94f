/*
 * Turns a read error into text in two forms: a sentence for the user and a debug form that spells
 * out the variant and its fields. The constructor picks the sentence by visiting the detail with
 * Texts and hands both to the base class, while debug() visits the stored detail with Debug when
 * asked. Both visitors must accept every alternative of the variant, or std::visit does not
 * compile. A separate table maps each error kind to its bare name. The decoder tests compare
 * several of the sentences word for word, so rewording one means changing them too.
 */
#include "quarvel_seismic_io/reader/read_error.hpp"

#include <fmt/format.h>

namespace quarvel_seismic_io::reader {

namespace re = read_error;

namespace {

// The user-facing sentences. Inspect and Io errors pass on the text of the error they wrap with no
// prefix, so nothing in the sentence shows which layer it came from.
struct Texts {
  std::string operator()(const re::Inspect& e) const { return e.error.message(); }
  std::string operator()(const re::Io& e) const { return e.error.text; }
  // The selection is printed as half-open: `end` is one past the last trace, so [5, 12) asks for
  // traces 5 to 11.
  std::string operator()(const re::InvalidSelection& e) const {
    return fmt::format("invalid trace selection [{}, {}) for file with {} traces", e.start, e.end, e.trace_count);
  }
  std::string operator()(const re::InvalidChunkSize&) const { return "chunk size must be greater than zero"; }
  // The expected length is the one that would have sufficed. The scatter decoder, for instance,
  // reports the end of the refused slot: slot 3 with 2 samples per trace gives 8 against a buffer
  // of 6.
  std::string operator()(const re::InvalidDestinationBuffer& e) const {
    return fmt::format("destination buffer has length {}, expected {}", e.actual_len, e.expected_len);
  }
  std::string operator()(const re::UnsupportedSampleFormat& e) const {
    return fmt::format("sample format {} is not yet supported for data reads", e.sample_format.name());
  }
  // Carries no numbers, and covers more than arithmetic overflow: the decoders also use it for an
  // output or slot list of the wrong length and for 0 samples per trace.
  std::string operator()(const re::TraceCountOverflow&) const {
    return "trace count overflow while materializing data";
  }
  std::string operator()(const re::InconsistentSampleInterval& e) const {
    return fmt::format("binary-header sample interval {} disagrees with first-trace interval {}", e.binary_header,
                       e.trace_header);
  }
  std::string operator()(const re::UnableToResolveSampleInterval&) const {
    return "unable to resolve a positive sample interval from SEG-Y headers";
  }
  std::string operator()(const re::SampleIntervalOverflow& e) const {
    return fmt::format("sample interval value {} in {} does not fit in the supported microsecond range", e.raw_value,
                       name(e.unit));
  }
  // The member has a trailing underscore because `inline` is a keyword; the text prints it
  // without.
  std::string operator()(const re::DuplicateTraceCoordinate& e) const {
    return fmt::format("duplicate trace coordinate encountered at inline={}, crossline={}, offset={}", e.inline_,
                       e.crossline, e.offset);
  }
  std::string operator()(const re::IrregularGeometry& e) const {
    return fmt::format("geometry is not a complete regular cube: found {} traces, expected {}", e.trace_count,
                       e.expected_trace_count);
  }
  std::string operator()(const re::MissingGeometryField& e) const {
    return fmt::format("missing geometry field {} required for cube assembly", e.field);
  }
  // HeaderField::is_valid draws the same line: an I32 at byte 237 ends at byte 240 and fits, one
  // at byte 238 ends at 241 and does not.
  std::string operator()(const re::InvalidHeaderField& e) const {
    return fmt::format("header field {} ({} at byte {}) does not lie inside the 240-byte trace header", e.field,
                       e.value_type, e.start_byte);
  }
};

// The debug form: the variant's name, followed by its fields in braces if it has any. Doubled
// braces in the format strings are fmt's escape for a single literal one.
struct Debug {
  std::string operator()(const re::Inspect& e) const { return fmt::format("Inspect({})", e.error.debug()); }
  // `{:?}` quotes and escapes the string, so quotes or line breaks inside the text cannot be
  // confused with the surrounding form.
  std::string operator()(const re::Io& e) const { return fmt::format("Io({:?})", e.error.text); }
  std::string operator()(const re::InvalidSelection& e) const {
    return fmt::format("InvalidSelection {{ start: {}, end: {}, trace_count: {} }}", e.start, e.end, e.trace_count);
  }
  std::string operator()(const re::InvalidChunkSize&) const { return "InvalidChunkSize"; }
  std::string operator()(const re::InvalidDestinationBuffer& e) const {
    return fmt::format("InvalidDestinationBuffer {{ actual_len: {}, expected_len: {} }}", e.actual_len, e.expected_len);
  }
  // The format's name is printed bare, like an identifier, whereas free text and field names are
  // quoted.
  std::string operator()(const re::UnsupportedSampleFormat& e) const {
    return fmt::format("UnsupportedSampleFormat {{ sample_format: {} }}", e.sample_format.name());
  }
  std::string operator()(const re::TraceCountOverflow&) const { return "TraceCountOverflow"; }
  std::string operator()(const re::InconsistentSampleInterval& e) const {
    return fmt::format("InconsistentSampleInterval {{ binary_header: {}, trace_header: {} }}", e.binary_header,
                       e.trace_header);
  }
  std::string operator()(const re::UnableToResolveSampleInterval&) const { return "UnableToResolveSampleInterval"; }
  std::string operator()(const re::SampleIntervalOverflow& e) const {
    return fmt::format("SampleIntervalOverflow {{ raw_value: {}, unit: {} }}", e.raw_value, name(e.unit));
  }
  std::string operator()(const re::DuplicateTraceCoordinate& e) const {
    return fmt::format("DuplicateTraceCoordinate {{ inline: {}, crossline: {}, offset: {} }}", e.inline_, e.crossline,
                       e.offset);
  }
  std::string operator()(const re::IrregularGeometry& e) const {
    return fmt::format("IrregularGeometry {{ trace_count: {}, expected_trace_count: {} }}", e.trace_count,
                       e.expected_trace_count);
  }
  std::string operator()(const re::MissingGeometryField& e) const {
    return fmt::format("MissingGeometryField {{ field: {:?} }}", e.field);
  }
  std::string operator()(const re::InvalidHeaderField& e) const {
    return fmt::format("InvalidHeaderField {{ field: {:?}, start_byte: {}, value_type: {} }}", e.field, e.start_byte,
                       e.value_type);
  }
};

}  // namespace

// `detail` is passed twice, once to be kept and once to be visited. The order in which arguments
// are evaluated is unspecified, so moving it into the first could leave the visitor with an
// emptied value.
ReadError::ReadError(Detail detail) : VariantError(detail, std::visit(Texts{}, detail)) {}

// Built anew from the stored detail on each call, unlike the sentence, which is made once at
// construction.
std::string ReadError::debug() const { return std::visit(Debug{}, detail()); }

std::string_view kind_name(ReadErrorKind kind) {
  // Indexed by the enumerator's value, so the names must stand in the order of ReadErrorKind, and
  // a new kind needs its name at the same position. The array is local, but the returned view
  // points at a string literal and stays valid after the call.
  constexpr std::string_view names[] = {"Inspect",
                                        "Io",
                                        "InvalidSelection",
                                        "InvalidChunkSize",
                                        "InvalidDestinationBuffer",
                                        "UnsupportedSampleFormat",
                                        "TraceCountOverflow",
                                        "InconsistentSampleInterval",
                                        "UnableToResolveSampleInterval",
                                        "SampleIntervalOverflow",
                                        "DuplicateTraceCoordinate",
                                        "IrregularGeometry",
                                        "MissingGeometryField",
                                        "InvalidHeaderField"};
  return names[static_cast<std::size_t>(kind)];
}

}  // namespace quarvel_seismic_io::reader
