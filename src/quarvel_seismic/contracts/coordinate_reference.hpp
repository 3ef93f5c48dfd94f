#pragma once
// The coordinate reference shared by wells, markers, surveys, horizons and
// import documents, and the binding a seismic store records for it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_seismic::contracts::domain {

// All four keys are always written, null when absent.
struct CoordinateReferenceDescriptor {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> geodetic_datum;
  std::optional<std::string> unit;

  friend bool operator==(const CoordinateReferenceDescriptor&, const CoordinateReferenceDescriptor&) = default;
};

constexpr auto json_record(CoordinateReferenceDescriptor*) {
  using namespace quarvel_platform::json;
  using D = CoordinateReferenceDescriptor;
  return record<D>("CoordinateReferenceDescriptor", optional("id", &D::id), optional("name", &D::name),
                   optional("geodetic_datum", &D::geodetic_datum), optional("unit", &D::unit));
}

enum class CoordinateReferenceSource { Header, ImportManifest, UserOverride, Unknown };

constexpr auto json_enum(CoordinateReferenceSource*) {
  return quarvel_platform::json::enum_names<CoordinateReferenceSource>(
      "CoordinateReferenceSource", {"header", "import_manifest", "user_override", "unknown"});
}

struct CoordinateReferenceBinding {
  std::optional<CoordinateReferenceDescriptor> detected;
  std::optional<CoordinateReferenceDescriptor> effective;
  CoordinateReferenceSource source = CoordinateReferenceSource::Unknown;
  std::vector<std::string> notes;

  friend bool operator==(const CoordinateReferenceBinding&, const CoordinateReferenceBinding&) = default;
};

constexpr auto json_record(CoordinateReferenceBinding*) {
  using namespace quarvel_platform::json;
  using B = CoordinateReferenceBinding;
  return record<B>("CoordinateReferenceBinding", optional_skip("detected", &B::detected),
                   optional_skip("effective", &B::effective), field("source", &B::source),
                   defaulted_skip("notes", &B::notes));
}

// The one note the system writes into a binding.
inline constexpr std::string_view kUserOverrideNote = "effective native coordinate reference overridden by user";

// The binding an importer gives a new store: detected and effective both the
// reference the source declared. No reference, no binding.
std::optional<CoordinateReferenceBinding> imported_coordinate_reference_binding(
    const std::optional<CoordinateReferenceDescriptor>& declared, CoordinateReferenceSource source);

// Applies a caller's native coordinate reference to a store: `binding` is the
// store's binding (absent when it has none) and `spatial_reference` the
// coordinate reference of its survey spatial descriptor (nullptr when the
// store has no spatial descriptor). Identifier and name are trimmed; blank
// counts as not given. Both are changed in place as the override rules say.
void apply_native_coordinate_reference_override(std::optional<CoordinateReferenceBinding>& binding,
                                                std::optional<CoordinateReferenceDescriptor>* spatial_reference,
                                                const std::optional<std::string>& id,
                                                const std::optional<std::string>& name);

// Whether survey map reprojection and horizon import treat the reference as
// an EPSG code: its identifier, trimmed and upper-cased, starts "EPSG:".
bool is_epsg_reference(const std::optional<CoordinateReferenceDescriptor>& reference);

}  // namespace quarvel_seismic::contracts::domain
