/*
 * Describes one probe of a vendor runtime as value records with their JSON layouts. A request
 * names the vendor, project and runtime and may override parts of the runtime's setup; the
 * response echoes those three and adds the survey findings. Results come at two levels: one probe
 * status for the whole run, and an open status with its own error texts for each object.
 * Enumerations travel as snake_case strings, and json_enum or json_record is chosen by the type of
 * an unnamed pointer parameter.
 */
#pragma once
// The runtime probe documents. The request is only read; the response is
// written and read back inside a plan. `surveyInfo` is the runtime's own
// JSON, passed through, and the only key ever left out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/value.hpp"
#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"

namespace quarvel_project::project_vendor_import {

// With a second runtime, display_name and runtime_label would also have to change, since both
// return one constant whatever the kind.
enum class VendorProjectRuntimeKind { OpendtectOdbind };

constexpr auto json_enum(VendorProjectRuntimeKind*) {
  // Names are matched to enumerators by position, here and in the other json_enum functions, so a
  // new enumerator needs its string at the same place in the list.
  return quarvel_platform::json::enum_names<VendorProjectRuntimeKind>("VendorProjectRuntimeKind", {"opendtect_odbind"});
}
// "OpendtectOdbind".
std::string_view display_name(VendorProjectRuntimeKind kind);
// "opendtect_odbind": how the probe's issues name the runtime.
std::string_view runtime_label();

// Status of the whole probe. The two failures are kept apart: ImportError is written as
// import_error and SurveyError as survey_error.
enum class VendorProjectRuntimeProbeStatus { Ok, ImportError, SurveyError };

constexpr auto json_enum(VendorProjectRuntimeProbeStatus*) {
  return quarvel_platform::json::enum_names<VendorProjectRuntimeProbeStatus>("VendorProjectRuntimeProbeStatus",
                                                                             {"ok", "import_error", "survey_error"});
}

// Status of one object. NotAttempted is separate from the two failures, so an object that was
// never opened does not look like one that failed to open.
enum class VendorProjectRuntimeObjectOpenStatus { NotAttempted, Opened, OpenError, ImportError };

constexpr auto json_enum(VendorProjectRuntimeObjectOpenStatus*) {
  return quarvel_platform::json::enum_names<VendorProjectRuntimeObjectOpenStatus>(
      "VendorProjectRuntimeObjectOpenStatus", {"not_attempted", "opened", "open_error", "import_error"});
}

struct VendorProjectRuntimeProbeRequest {
  VendorProjectImportVendor vendor = VendorProjectImportVendor::Opendtect;
  std::string project_root;
  VendorProjectRuntimeKind runtime = VendorProjectRuntimeKind::OpendtectOdbind;
  OptionalText survey_name{};
  OptionalText python_executable{};
  OptionalText odbind_root{};
  OptionalText dtect_appl{};
  OptionalText shared_library_path{};
  // On by default, both for a request built in C++ through this initialiser and for one read from
  // JSON through default_true. The two places must agree, or the same request would behave
  // differently depending on where it came from.
  bool probe_bridgeable_objects = true;
  friend bool operator==(const VendorProjectRuntimeProbeRequest&, const VendorProjectRuntimeProbeRequest&) = default;
};

constexpr auto json_record(VendorProjectRuntimeProbeRequest*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectRuntimeProbeRequest;
  // Vendor, project root and runtime are plain fields; the other keys may be left out.
  // probeBridgeableObjects passes default_true because a missing bool would otherwise read as
  // false, as requiresTargetSurveyAsset does in a planned import.
  return record<R>("VendorProjectRuntimeProbeRequest", field("vendor", &R::vendor),
                   field("projectRoot", &R::project_root), field("runtime", &R::runtime),
                   defaulted("surveyName", &R::survey_name), defaulted("pythonExecutable", &R::python_executable),
                   defaulted("odbindRoot", &R::odbind_root), defaulted("dtectAppl", &R::dtect_appl),
                   defaulted("sharedLibraryPath", &R::shared_library_path),
                   defaulted("probeBridgeableObjects", &R::probe_bridgeable_objects, &default_true));
}

struct VendorProjectRuntimeObjectGroup {
  std::string name;
  std::vector<std::string> object_names;
  friend bool operator==(const VendorProjectRuntimeObjectGroup&, const VendorProjectRuntimeObjectGroup&) = default;
};

constexpr auto json_record(VendorProjectRuntimeObjectGroup*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectRuntimeObjectGroup;
  return record<R>("VendorProjectRuntimeObjectGroup", field("name", &R::name), field("objectNames", &R::object_names));
}

struct VendorProjectRuntimeObjectStatus {
  std::string vendor_object_id;
  std::string display_name;
  std::string runtime_group;
  bool listed_in_runtime = false;
  // Has three states: true, false, and no value when there is no answer. Test for a value before
  // reading it, since an empty optional is not the same as false.
  std::optional<bool> has_object;
  // Starts as NotAttempted, so a status that is filled in only partly claims no open result.
  VendorProjectRuntimeObjectOpenStatus open_status = VendorProjectRuntimeObjectOpenStatus::NotAttempted;
  OptionalText object_info_error;
  OptionalText open_error;
  std::vector<std::string> notes;
  friend bool operator==(const VendorProjectRuntimeObjectStatus&, const VendorProjectRuntimeObjectStatus&) = default;
};

constexpr auto json_record(VendorProjectRuntimeObjectStatus*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectRuntimeObjectStatus;
  // hasObject and the two error texts are left out when they have no value. For example, an object
  // with has_object set to false still writes the key, while one without an answer writes none.
  return record<R>("VendorProjectRuntimeObjectStatus", field("vendorObjectId", &R::vendor_object_id),
                   field("displayName", &R::display_name), field("runtimeGroup", &R::runtime_group),
                   field("listedInRuntime", &R::listed_in_runtime), defaulted_skip("hasObject", &R::has_object),
                   field("openStatus", &R::open_status), defaulted_skip("objectInfoError", &R::object_info_error),
                   defaulted_skip("openError", &R::open_error), field("notes", &R::notes));
}

struct VendorProjectRuntimeProbeResponse {
  std::uint32_t schema_version = 1;
  VendorProjectImportVendor vendor = VendorProjectImportVendor::Opendtect;
  std::string project_root;
  VendorProjectRuntimeKind runtime = VendorProjectRuntimeKind::OpendtectOdbind;
  std::string survey_name;
  std::string project_data_root;
  // Starts as Ok although survey_visible starts as false, so code that reports a failed probe has
  // to set this member itself.
  VendorProjectRuntimeProbeStatus probe_status = VendorProjectRuntimeProbeStatus::Ok;
  bool survey_visible = false;
  std::vector<std::string> survey_names;
  // Held as a generic JSON value, so keys inside it need no matching member here and survive being
  // read and written again.
  std::optional<quarvel_platform::json::Value> survey_info;
  std::vector<VendorProjectRuntimeObjectGroup> object_groups;
  std::vector<VendorProjectRuntimeObjectStatus> object_statuses;
  std::vector<std::string> notes;
  std::vector<VendorProjectImportIssue> issues;
  friend bool operator==(const VendorProjectRuntimeProbeResponse&, const VendorProjectRuntimeProbeResponse&) = default;
};

constexpr auto json_record(VendorProjectRuntimeProbeResponse*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectRuntimeProbeResponse;
  // Apart from surveyInfo these are plain fields, so empty lists are still written as arrays. An
  // addition placed in the middle would shift the positions used when a record is read from a JSON
  // array.
  return record<R>("VendorProjectRuntimeProbeResponse", field("schemaVersion", &R::schema_version),
                   field("vendor", &R::vendor), field("projectRoot", &R::project_root), field("runtime", &R::runtime),
                   field("surveyName", &R::survey_name), field("projectDataRoot", &R::project_data_root),
                   field("probeStatus", &R::probe_status), field("surveyVisible", &R::survey_visible),
                   field("surveyNames", &R::survey_names), defaulted_skip("surveyInfo", &R::survey_info),
                   field("objectGroups", &R::object_groups), field("objectStatuses", &R::object_statuses),
                   field("notes", &R::notes), field("issues", &R::issues));
}

}  // namespace quarvel_project::project_vendor_import
