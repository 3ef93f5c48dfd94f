#pragma once
// SeismicStoreError: the one error of the seismic runtime (store metadata,
// volume and gather stores, import, processing). One exception class with a
// kind; the kind's fields sit in `detail()`. The display text is what users
// see (the front end reports it as LasError's validation kind), so it is
// built once, at construction.

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include "quarvel_seismic_io/inspect/inspect_error.hpp"
#include "quarvel_seismic_io/reader/geometry.hpp"
#include "quarvel_seismic_io/reader/read_error.hpp"

namespace quarvel_platform::json {
class Error;
}
namespace quarvel_core {
class LasError;
}

namespace quarvel_seismic_runtime {

enum class SeismicStoreErrorKind {
  Message,
  Io,
  Json,
  SeisIoInspect,
  SeisIoRead,
  Zarr,
  ZarrStorage,
  InvalidShape,
  StoreAlreadyExists,
  MissingManifest,
  UnsupportedSurveyGeometry,
  UnsupportedOffsetCount,
  UnsupportedRegularizationTarget,
  UnsupportedScale,
  DatasetTooSmallForValidation,
  InvalidSectionIndex,
  DatasetIdMismatch,
};

std::string_view kind_name(SeismicStoreErrorKind kind);

namespace seismic_store_error {
struct Message {
  std::string message;
};
// An operating-system failure; `text` is "{strerror} (os error {errno})" or
// the failing layer's own text.
struct Io {
  int os_code = 0;
  std::string text;
};
// The JSON layer's failure text (with its position where it has one).
struct Json {
  std::string text;
};
// The wrapped SEG-Y inspection and reading failures, shown by their own text.
struct SeisIoInspect {
  quarvel_seismic_io::inspect::InspectError error;
};
struct SeisIoRead {
  quarvel_seismic_io::reader::ReadError error;
};
struct Zarr {
  std::string text;
};
struct ZarrStorage {
  std::string text;
};
struct InvalidShape {
  std::string text;
};
struct StoreAlreadyExists {
  std::filesystem::path root;
};
struct MissingManifest {
  std::filesystem::path manifest;
};
struct UnsupportedSurveyGeometry {
  quarvel_seismic_io::reader::GeometryClassification classification =
      quarvel_seismic_io::reader::GeometryClassification::RegularDense;
  std::uint64_t observed_trace_count = 0;
  std::uint64_t expected_trace_count = 0;
  std::uint64_t missing_bin_count = 0;
  std::uint64_t duplicate_coordinate_count = 0;
};
struct UnsupportedOffsetCount {
  std::uint64_t offset_count = 0;
};
struct UnsupportedRegularizationTarget {};
struct UnsupportedScale {
  std::uint8_t scale = 0;
};
struct DatasetTooSmallForValidation {
  std::array<std::uint64_t, 3> shape{};
};
struct InvalidSectionIndex {
  std::uint64_t index = 0;
  std::uint64_t len = 0;
};
struct DatasetIdMismatch {
  std::string expected;
  std::string found;
};
}  // namespace seismic_store_error

template <typename T, typename V>
inline constexpr bool detail_alternative_v = false;
template <typename T, typename... Ts>
inline constexpr bool detail_alternative_v<T, std::variant<Ts...>> = (std::is_same_v<T, Ts> || ...);
template <typename T, typename V>
concept detail_alternative = detail_alternative_v<T, V>;

class SeismicStoreError : public std::exception {
 public:
  using Detail =
      std::variant<seismic_store_error::Message, seismic_store_error::Io, seismic_store_error::Json,
                   seismic_store_error::SeisIoInspect, seismic_store_error::SeisIoRead, seismic_store_error::Zarr,
                   seismic_store_error::ZarrStorage, seismic_store_error::InvalidShape,
                   seismic_store_error::StoreAlreadyExists, seismic_store_error::MissingManifest,
                   seismic_store_error::UnsupportedSurveyGeometry, seismic_store_error::UnsupportedOffsetCount,
                   seismic_store_error::UnsupportedRegularizationTarget, seismic_store_error::UnsupportedScale,
                   seismic_store_error::DatasetTooSmallForValidation, seismic_store_error::InvalidSectionIndex,
                   seismic_store_error::DatasetIdMismatch>;

  explicit SeismicStoreError(Detail detail);
  // From one kind's fields: SeismicStoreError(seismic_store_error::UnsupportedOffsetCount{3}).
  template <typename T>
  requires detail_alternative<std::decay_t<T>, Detail>
  explicit SeismicStoreError(T&& fields) : SeismicStoreError(Detail(std::forward<T>(fields))) {}

  // The SEG-Y layer's failures convert.
  SeismicStoreError(quarvel_seismic_io::inspect::InspectError e)  // NOLINT: implicit on purpose
      : SeismicStoreError(Detail{seismic_store_error::SeisIoInspect{std::move(e)}}) {}
  SeismicStoreError(quarvel_seismic_io::reader::ReadError e)  // NOLINT: implicit on purpose
      : SeismicStoreError(Detail{seismic_store_error::SeisIoRead{std::move(e)}}) {}

  // A plain-text failure.
  static SeismicStoreError message(std::string text) {
    return SeismicStoreError(Detail{seismic_store_error::Message{std::move(text)}});
  }
  // Lower-layer failures passed up unchanged.
  static SeismicStoreError io(int os_code);
  static SeismicStoreError io(const std::error_code& ec);
  static SeismicStoreError io(const std::system_error& e) { return io(e.code()); }
  static SeismicStoreError json(const quarvel_platform::json::Error& e);
  static SeismicStoreError zarr(std::string text) {
    return SeismicStoreError(Detail{seismic_store_error::Zarr{std::move(text)}});
  }
  static SeismicStoreError zarr_storage(std::string text) {
    return SeismicStoreError(Detail{seismic_store_error::ZarrStorage{std::move(text)}});
  }
  static SeismicStoreError invalid_shape(std::string text) {
    return SeismicStoreError(Detail{seismic_store_error::InvalidShape{std::move(text)}});
  }
  static SeismicStoreError store_already_exists(std::filesystem::path root) {
    return SeismicStoreError(Detail{seismic_store_error::StoreAlreadyExists{std::move(root)}});
  }
  static SeismicStoreError missing_manifest(std::filesystem::path manifest) {
    return SeismicStoreError(Detail{seismic_store_error::MissingManifest{std::move(manifest)}});
  }
  static SeismicStoreError invalid_section_index(std::uint64_t index, std::uint64_t len) {
    return SeismicStoreError(Detail{seismic_store_error::InvalidSectionIndex{index, len}});
  }

  SeismicStoreErrorKind kind() const { return static_cast<SeismicStoreErrorKind>(detail_.index()); }
  const Detail& detail() const { return detail_; }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&detail_);
  }

  // The display text.
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }
  // Kind name and fields, for diagnostics only.
  std::string debug() const;

 private:
  Detail detail_;
  std::string text_;
};

// The front end's form: LasError's validation kind carrying the display text
// ("Validation error: {text}").
quarvel_core::LasError to_las_error(const SeismicStoreError& e);

}  // namespace quarvel_seismic_runtime
