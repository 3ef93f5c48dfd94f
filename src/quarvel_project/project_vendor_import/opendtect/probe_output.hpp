#pragma once
// What the ODBind probe script prints, as the probe reads it: three records
// (unknown keys ignored, a repeated key refused, the array form accepted),
// white space around the one document and nothing after it; and the object
// groups taken from it.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project_vendor_import/common/runtime_probe_documents.hpp"

namespace quarvel_project::project_vendor_import::opendtect {

struct OpendtectOdbindProbeError {
  std::string message;
  friend bool operator==(const OpendtectOdbindProbeError&, const OpendtectOdbindProbeError&) = default;
};

constexpr auto json_record(OpendtectOdbindProbeError*) {
  using namespace quarvel_platform::json;
  using R = OpendtectOdbindProbeError;
  return record<R>("OpendtectOdbindProbeError", defaulted("message", &R::message));
}

struct OpendtectOdbindVolumeProbe {
  std::optional<bool> has_object;
  std::optional<OpendtectOdbindProbeError> object_info_error;
  OptionalText open_status;
  std::optional<OpendtectOdbindProbeError> import_error;
  std::optional<OpendtectOdbindProbeError> open_error;
  friend bool operator==(const OpendtectOdbindVolumeProbe&, const OpendtectOdbindVolumeProbe&) = default;
};

constexpr auto json_record(OpendtectOdbindVolumeProbe*) {
  using namespace quarvel_platform::json;
  using R = OpendtectOdbindVolumeProbe;
  return record<R>("OpendtectOdbindVolumeProbe", defaulted("hasObject", &R::has_object),
                   defaulted("objectInfoError", &R::object_info_error), defaulted("openStatus", &R::open_status),
                   defaulted("importError", &R::import_error), defaulted("openError", &R::open_error));
}

// The script's whole output. `objectNames` is read as raw values: a group the
// script could not list holds an error record instead of a list.
struct OpendtectOdbindProbeResponse {
  std::string status;
  std::vector<std::string> survey_names;
  std::optional<quarvel_platform::json::Value> survey_info;
  std::map<std::string, quarvel_platform::json::Value> object_names;
  std::optional<OpendtectOdbindProbeError> error;
  std::optional<OpendtectOdbindVolumeProbe> volume_probe;
};

constexpr auto json_record(OpendtectOdbindProbeResponse*) {
  using namespace quarvel_platform::json;
  using R = OpendtectOdbindProbeResponse;
  return record<R>("OpendtectOdbindProbeResponse", field("status", &R::status),
                   defaulted("surveyNames", &R::survey_names), defaulted("surveyInfo", &R::survey_info),
                   defaulted("objectNames", &R::object_names), defaulted("error", &R::error),
                   defaulted("volumeProbe", &R::volume_probe));
}

// The reading of one run's standard output and error, as the run applies it.
OpendtectOdbindProbeResponse read_opendtect_odbind_probe_output(std::string_view program, std::string_view out,
                                                                std::string_view err);

struct ProbeObjectGroups {
  std::vector<VendorProjectRuntimeObjectGroup> groups;  // by name, each list sorted
  std::set<std::string> seismic_names;                  // of "Seismic Data"
  std::vector<VendorProjectImportIssue> issues;         // groups the script could not list
};

// A group whose value is not a list (the script's error record for a
// listing that failed) is left out with a warning naming it and its error.
// `runtime` names the runtime in the warning ("opendtect_odbind").
ProbeObjectGroups probe_object_groups(const OpendtectOdbindProbeResponse& run, std::string_view program,
                                      std::string_view runtime);

}  // namespace quarvel_project::project_vendor_import::opendtect
