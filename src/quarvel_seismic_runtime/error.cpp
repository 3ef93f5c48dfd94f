/*
 * Turns the detail variant of a SeismicStoreError into text in two forms. The constructor runs
 * display() and stores the result, which to_las_error() later passes on; debug() builds its
 * kind-and-fields form afresh on each call. Both pick their wording by visiting the variant. The
 * kind is the variant's index, so the enum, the variant's alternatives and the table in
 * kind_name() must keep one common order.
 */
#include "quarvel_seismic_runtime/error.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/value.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_seismic_runtime {

namespace sse = seismic_store_error;

namespace {

// Native paths may hold bytes that are not UTF-8. They are replaced, not rejected: a 0xFF byte
// comes out as U+FFFD.
std::string path_text(const std::filesystem::path& p) { return quarvel_platform::text::lossy_utf8(p.native()); }

// Inherits the call operator of every lambda given to it, so that std::visit picks one by the
// alternative's type. The deduction guide below works out the base types from the initialisers.
template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

// There is no catch-all lambda here, so an alternative added to Detail without its own text fails
// to compile. debug() differs in this. The texts are compared word for word in the tests.
std::string display(const SeismicStoreError::Detail& d) {
  return std::visit(
      overloaded{
          [](const sse::Message& m) { return m.message; },
          [](const sse::Io& e) { return e.text; },
          [](const sse::Json& e) { return e.text; },
          [](const sse::SeisIoInspect& e) { return e.error.message(); },
          [](const sse::SeisIoRead& e) { return e.error.message(); },
          [](const sse::Zarr& e) { return e.text; },
          [](const sse::ZarrStorage& e) { return e.text; },
          [](const sse::InvalidShape& e) { return e.text; },
          [](const sse::StoreAlreadyExists& e) { return "store root already exists: " + path_text(e.root); },
          [](const sse::MissingManifest& e) { return "store manifest missing at " + path_text(e.manifest); },
          [](const sse::UnsupportedSurveyGeometry& e) {
            return fmt::format(
                "unsupported survey geometry for dense post-stack ingest: classification={}, observed={}, "
                "expected={}, missing_bins={}, duplicate_coordinates={}",
                quarvel_seismic_io::reader::name(e.classification), e.observed_trace_count, e.expected_trace_count,
                e.missing_bin_count, e.duplicate_coordinate_count);
          },
          [](const sse::UnsupportedOffsetCount& e) {
            return fmt::format("only post-stack cubes are supported in v1; found {} offsets", e.offset_count);
          },
          [](const sse::UnsupportedRegularizationTarget&) {
            // Wrapped in std::string because std::visit needs the same return type from every
            // lambda.
            return std::string(
                "sparse regularization only supports post-stack surveys without an explicit third axis in v1");
          },
          [](const sse::UnsupportedScale& e) {
            return fmt::format("unsupported scale factor {}; v1 only supports 2x", static_cast<unsigned>(e.scale));
          },
          [](const sse::DatasetTooSmallForValidation& e) {
            return fmt::format("dataset is too small for 2x validation after odd cropping: [{}, {}, {}]", e.shape[0],
                               e.shape[1], e.shape[2]);
          },
          [](const sse::InvalidSectionIndex& e) {
            return fmt::format("invalid section index {} for axis length {}", e.index, e.len);
          },
          [](const sse::DatasetIdMismatch& e) {
            return fmt::format("section request dataset mismatch: expected {}, found {}", e.expected, e.found);
          },
      },
      d);
}

// Escapes only the double quote and the backslash: a"b becomes "a\"b" with the outer quotes
// included. Other characters, line breaks among them, pass through as they are.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

// The enumerator's value is the index into the table, so a new kind needs its name at the same
// position as in the enum. The argument must be one of the declared enumerators.
std::string_view kind_name(SeismicStoreErrorKind kind) {
  constexpr std::string_view names[] = {"Message",
                                        "Io",
                                        "Json",
                                        "SeisIoInspect",
                                        "SeisIoRead",
                                        "Zarr",
                                        "ZarrStorage",
                                        "InvalidShape",
                                        "StoreAlreadyExists",
                                        "MissingManifest",
                                        "UnsupportedSurveyGeometry",
                                        "UnsupportedOffsetCount",
                                        "UnsupportedRegularizationTarget",
                                        "UnsupportedScale",
                                        "DatasetTooSmallForValidation",
                                        "InvalidSectionIndex",
                                        "DatasetIdMismatch"};
  return names[static_cast<std::size_t>(kind)];
}

// text_ is computed from the member detail_, not from the parameter, which has been moved from by
// then. This relies on detail_ being declared before text_ in the class.
SeismicStoreError::SeismicStoreError(Detail detail) : detail_(std::move(detail)), text_(display(detail_)) {}

// The number is kept beside the text so that callers can still branch on it; ENOENT gives os_code
// 2 and "No such file or directory (os error 2)".
SeismicStoreError SeismicStoreError::io(int os_code) {
  return SeismicStoreError(Detail{sse::Io{os_code, quarvel_core::os_error_text(os_code)}});
}

// Values in the system and generic categories are operating-system codes and take the numbered
// form. In another category the same number means something else, so os_code stays 0 and the
// category's own message is used.
SeismicStoreError SeismicStoreError::io(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) return io(ec.value());
  return SeismicStoreError(Detail{sse::Io{0, ec.message()}});
}

// Keeps the text alone; the JSON error object is not held.
SeismicStoreError SeismicStoreError::json(const quarvel_platform::json::Error& e) {
  return SeismicStoreError(Detail{sse::Json{e.what()}});
}

// The generic lambda at the end takes Json, Zarr, ZarrStorage and InvalidShape, whose single field
// is the display text itself. The typed lambdas win over it by overload resolution. A new
// alternative would also land there without a compile error, so one with other fields needs its
// own entry.
std::string SeismicStoreError::debug() const {
  std::string fields = std::visit(
      overloaded{
          [](const sse::Message& m) { return debug_quoted(m.message); },
          [](const sse::Io& e) { return fmt::format("os_code: {}, text: {}", e.os_code, debug_quoted(e.text)); },
          [](const sse::StoreAlreadyExists& e) { return debug_quoted(path_text(e.root)); },
          [](const sse::MissingManifest& e) { return debug_quoted(path_text(e.manifest)); },
          [](const sse::UnsupportedSurveyGeometry& e) {
            return fmt::format(
                "classification: {}, observed_trace_count: {}, expected_trace_count: {}, missing_bin_count: {}, "
                "duplicate_coordinate_count: {}",
                quarvel_seismic_io::reader::name(e.classification), e.observed_trace_count, e.expected_trace_count,
                e.missing_bin_count, e.duplicate_coordinate_count);
          },
          [](const sse::SeisIoInspect& e) { return e.error.debug(); },
          [](const sse::SeisIoRead& e) { return e.error.debug(); },
          [](const sse::UnsupportedOffsetCount& e) { return fmt::format("offset_count: {}", e.offset_count); },
          [](const sse::UnsupportedRegularizationTarget&) { return std::string(); },
          [](const sse::UnsupportedScale& e) { return fmt::format("scale: {}", static_cast<unsigned>(e.scale)); },
          [](const sse::DatasetTooSmallForValidation& e) {
            return fmt::format("shape: [{}, {}, {}]", e.shape[0], e.shape[1], e.shape[2]);
          },
          [](const sse::InvalidSectionIndex& e) { return fmt::format("index: {}, len: {}", e.index, e.len); },
          [](const sse::DatasetIdMismatch& e) {
            return fmt::format("expected: {}, found: {}", debug_quoted(e.expected), debug_quoted(e.found));
          },
          [this](const auto&) { return debug_quoted(text_); },
      },
      detail_);
  // The parentheses stay when there are no fields, as in "UnsupportedRegularizationTarget()".
  return fmt::format("{}({})", kind_name(kind()), fields);
}

// Only the display text crosses over. The kind and its fields are lost, so code that branches on
// them must do so before converting.
quarvel_core::LasError to_las_error(const SeismicStoreError& e) { return quarvel_core::LasError::validation(e.text()); }

}  // namespace quarvel_seismic_runtime
