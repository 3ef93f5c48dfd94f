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
#include "quarvel_project/project_vendor_import/common/runtime_probe_documents.hpp"
#include "quarvel_project/project_vendor_import/opendtect/probe_output.hpp"

namespace quarvel_project::project_vendor_import::opendtect {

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

VendorProjectRuntimeProbeStatus map_odbind_probe_status(std::string_view status);
VendorProjectRuntimeObjectOpenStatus map_volume_probe_open_status(const OpendtectOdbindVolumeProbe& volume);
// Through the name keys; of several listed names with one key the greatest wins.
OptionalText resolve_opendtect_runtime_name(std::string_view object_name, const std::set<std::string>& seismic_names);
void add_probe_status_issue(std::vector<VendorProjectImportIssue>& issues, VendorProjectRuntimeProbeStatus status,
                            const OptionalText& error);

}  // namespace quarvel_project::project_vendor_import::opendtect
