#pragma once
// The ODBind runtime probe: the vendor survey shown inside a synthetic
// OpendTect data root (an object management file and a link), then the
// embedded probe script run by a Python interpreter once for the survey and
// once per bridgeable volume, one run at a time, each bounded in time and in
// output. What the script reports becomes statuses, object lists and warnings.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/value.hpp"
#include "quarvel_project/project_vendor_import/runtime_probe.hpp"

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

// Each interpreter run ends within this time or is stopped; its captured
// output is bounded too.
inline constexpr std::chrono::seconds kProbeRunTimeLimit{120};
inline constexpr std::size_t kProbeOutputCap = std::size_t{64} << 20;

// The embedded probe script.
std::string_view odbind_probe_script();

using ProbeClock = std::function<std::optional<std::uint64_t>()>;
// Nanoseconds since the epoch; none for a clock set before it.
std::optional<std::uint64_t> probe_clock_nanoseconds();

VendorProjectRuntimeProbeResponse probe_opendtect_runtime(const VendorProjectRuntimeProbeRequest& request);

// A fresh "quarvel-opendtect-runtime-{ns}" folder of the system temporary
// folder (mode 0700, created exclusively: a taken name takes a later time),
// holding ".omf" and the link survey name -> vendor root. It stays afterwards.
fs::path prepare_opendtect_runtime_data_root(const fs::path& project_root, std::string_view survey_name,
                                             const ProbeClock& clock = probe_clock_nanoseconds);
void write_opendtect_runtime_root_omf(const fs::path& data_root, std::string_view survey_name);
std::string opendtect_runtime_root_omf_text(std::string_view survey_name);
void symlink_directory(const fs::path& target, const fs::path& link);
// The survey name names the link and a line of ".omf": one normal path
// component without control characters.
void validate_runtime_survey_name(std::string_view survey_name);

// The limits are parameters so tests need not wait two minutes.
struct ProbeRunLimits {
  std::chrono::milliseconds time_limit = kProbeRunTimeLimit;
  std::size_t output_cap = kProbeOutputCap;
};

OpendtectOdbindProbeResponse run_opendtect_odbind_probe(const VendorProjectRuntimeProbeRequest& request,
                                                        const fs::path& data_root, std::string_view survey_name,
                                                        const OptionalText& volume_name, std::string_view script,
                                                        const ProbeRunLimits& limits = {});
// The reading of one run's standard output and error, as the run applies it.
OpendtectOdbindProbeResponse read_opendtect_odbind_probe_output(std::string_view program, std::string_view out,
                                                                std::string_view err);

VendorProjectRuntimeProbeStatus map_odbind_probe_status(std::string_view status);
VendorProjectRuntimeObjectOpenStatus map_volume_probe_open_status(const OpendtectOdbindVolumeProbe& volume);
// Through the name keys; of several listed names with one key the greatest wins.
OptionalText resolve_opendtect_runtime_name(std::string_view object_name, const std::set<std::string>& seismic_names);
void add_probe_status_issue(std::vector<VendorProjectImportIssue>& issues, VendorProjectRuntimeProbeStatus status,
                            const OptionalText& error);

}  // namespace quarvel_project::project_vendor_import::opendtect
