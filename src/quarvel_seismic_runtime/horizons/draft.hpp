/*
 * Bundles one horizon import request into a comparable value and describes its JSON form;
 * import_horizon_xyzs_from_draft unpacks it into the arguments of the import.
 */
#pragma once
// The canonical horizon import draft: the files to import and how to read
// them. The one document the import takes; camelCase keys, all written.

#include <optional>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/coordinate_reference.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"

namespace quarvel_seismic_runtime::horizons {

struct HorizonSourceImportCanonicalDraft {
  std::vector<std::string> selected_source_paths;
  quarvel_seismic::contracts::models::TimeDepthDomain vertical_domain =
      quarvel_seismic::contracts::models::TimeDepthDomain::Time;
  // When unset it is handed on unset, and resolve_horizon_vertical_spec settles the unit from the
  // domain.
  std::optional<std::string> vertical_unit;
  // The import takes just the id and name out of this descriptor.
  std::optional<quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor> source_coordinate_reference;
  bool assume_same_as_survey = false;
  friend bool operator==(const HorizonSourceImportCanonicalDraft&, const HorizonSourceImportCanonicalDraft&) = default;
};

// The pointer parameter is a type tag: it is unnamed and never read, so the overload is chosen by
// type alone.
constexpr auto json_record(HorizonSourceImportCanonicalDraft*) {
  using namespace quarvel_platform::json;
  using D = HorizonSourceImportCanonicalDraft;
  return record<D>("HorizonSourceImportCanonicalDraft", field("selectedSourcePaths", &D::selected_source_paths),
                   field("verticalDomain", &D::vertical_domain), optional("verticalUnit", &D::vertical_unit),
                   optional("sourceCoordinateReference", &D::source_coordinate_reference),
                   field("assumeSameAsSurvey", &D::assume_same_as_survey));
}

}  // namespace quarvel_seismic_runtime::horizons
