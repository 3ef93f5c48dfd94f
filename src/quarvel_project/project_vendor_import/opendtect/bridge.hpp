#pragma once
// The OpendTect CBVS export bridge: the bridge request of a scanned volume,
// the export run (a 14-line parameter file for OpendTect's batch program
// `od_process_segyio`, the program's resolution, and its execution only when
// asked and allowed), and the checks a commit applies to a bridge output.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project_vendor_import/common/bridge_documents.hpp"
#include "quarvel_project/project_vendor_import/common/connector_contract.hpp"
#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"

namespace quarvel_project::project_vendor_import::opendtect {

inline constexpr std::string_view kBatchProgram = "od_process_segyio";

struct BatchExecutableResolution {
  std::string executable;
  OptionalText note;
};

// The capability's request with the native id when one is found.
VendorProjectBridgeRequest opendtect_bridge_request(const fs::path& root, const VendorProjectObjectPreview& object,
                                                    const VendorProjectBridgeCapabilityDefinition& capability);

VendorProjectBridgeRunResponse run_opendtect_cbvs_bridge(const VendorProjectBridgeRunRequest& request,
                                                         const VendorProjectObjectPreview& object,
                                                         const VendorProjectBridgeRequest& bridge_request,
                                                         const VendorProjectBridgeCapabilityDefinition& capability);

std::string render_opendtect_cbvs_export_parameter_file(const fs::path& survey_dir, std::string_view native_id,
                                                        const fs::path& output_path, const fs::path& log_path);

BatchExecutableResolution resolve_opendtect_batch_executable(const VendorProjectBridgeRunRequest& request);
OptionalText resolve_batch_executable_candidate(const std::string& executable, bool execute);
OptionalText resolve_opendtect_executable_from_root(const fs::path& root, std::string_view program);
std::vector<fs::path> opendtect_executable_candidates(const fs::path& root, std::string_view program);

std::vector<VendorProjectBridgeArtifact> bridge_artifacts(const fs::path& parameter_file, const OptionalText& log_path,
                                                          const fs::path& output_path);

// Passes the output back, or none when none is given; refuses an output for
// another object, without capability, of a format the capability does not
// accept, or whose path does not exist.
const VendorProjectBridgeOutput* validate_bridge_output_for_object(VendorProjectImportVendor vendor,
                                                                   const VendorProjectObjectPreview& object,
                                                                   const VendorProjectBridgeOutput* output);
std::vector<std::string> bridge_output_source_paths(const VendorProjectObjectPreview& object,
                                                    const VendorProjectBridgeOutput& output);

// The default parameter and log file beside the output: its extension
// replaced (or added) by "opendtect-export.par" / "opendtect-export.log".
fs::path default_bridge_companion_path(const fs::path& output_path, std::string_view extension);

}  // namespace quarvel_project::project_vendor_import::opendtect
