#pragma once
// External Python operators: the run on one asset, the choice of interpreter
// and search path, the exchange with the package's child process behind the
// developer-mode gate, and the execution record of an external run.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_compute/external/operator_documents.hpp"
#include "quarvel_compute/functions/execution_manifest.hpp"
#include "quarvel_project/project/compute/developer_mode.hpp"
#include "quarvel_project/project/compute/operator_lock.hpp"

namespace quarvel_project::project {
inline namespace base {
struct AssetCollectionRecord;
struct AssetRecord;
}  // namespace base
inline namespace catalog {
class QuarvelProject;
}

inline namespace compute {

struct ProjectComputeRunRequest;
struct ProjectComputeRunResult;

namespace fs = std::filesystem;
using quarvel_compute::external::ExternalOperatorRequest;
using quarvel_compute::external::ExternalOperatorResponse;

// What carries a request to an operator and brings its answer back.
using ExternalOperatorInvoker = std::function<ExternalOperatorResponse(ExternalOperatorRequest)>;

inline constexpr std::string_view kExternalRunnerModule = "quarvel_sdk.external_runner";

// An operator of a locked external package on one asset: the input of the
// asset's family, the parameter check, the exchange through `invoke`, the
// answer's checks and the publication. run_compute passes
// invoke_external_python_operator.
ProjectComputeRunResult run_external_compute(QuarvelProject& project, const OperatorPackageLockEntry& entry,
                                             const OperatorPackageManifest& package, const OperatorManifest& op,
                                             const AssetRecord& asset, const AssetCollectionRecord& collection,
                                             const ProjectComputeRunRequest& request,
                                             const ExternalOperatorInvoker& invoke);
// The developer-mode gate, then the exchange with the package's Python
// child (exchange_with_python_operator).
ExternalOperatorResponse invoke_external_python_operator(const QuarvelProject& project,
                                                         const OperatorPackageLockEntry& entry,
                                                         const OperatorPackageManifest& package,
                                                         ExternalOperatorRequest request);

// The record of an external run: the operator's identity, the package's
// version as function version, the bindings and the caller's parameters as
// given; source ids empty and time 0 until publication completes it.
quarvel_compute::functions::ComputeExecutionManifest external_execution_manifest(
    const OperatorPackageManifest& package, const OperatorManifest& op,
    std::vector<quarvel_compute::functions::ComputeInputBinding> inputs,
    const quarvel_compute::functions::ComputeParameters& parameters, std::string output_curve_name,
    quarvel_compute::semantics::CurveSemanticType output_curve_type);

// Everything of an invocation after the gate: the package checks, the
// command, the child and the reading of its answer. Never call it where the
// gate has not been passed; library tests drive it directly.
ExternalOperatorResponse exchange_with_python_operator(const QuarvelProject& project,
                                                       const OperatorPackageLockEntry& entry,
                                                       const OperatorPackageManifest& package,
                                                       ExternalOperatorRequest request);

// The detail of a failed child from its trimmed streams: the one that is not
// empty, or both (standard error first, a newline between). Both empty after
// a signal names the signal.
std::string child_failure_detail(std::string_view standard_output, std::string_view standard_error,
                                 std::optional<int> signal);

// "bin/python" inside an environment folder; only built, not looked for.
fs::path python_virtualenv_executable(const fs::path& environment);
// The package's ".venv" interpreter when it exists, else external_python_bin.
fs::path python_runtime_for_operator_manifest_dir(const fs::path& manifest_dir);
// QUARVEL_PYTHON_BIN when set (even empty), else "python" or "python3",
// the first found on PATH, else "python".
std::string external_python_bin();
// A name of several components: whether it exists. One component: whether
// a folder of PATH holds a regular file of that name.
bool executable_exists_in_path(std::string_view name);

// The child's PYTHONPATH: the SDK source folder, then the inherited entries.
std::string external_pythonpath();
// `sdk`, then the entries of `inherited` (none when null), joined with ":".
std::string join_pythonpath(const fs::path& sdk, const char* inherited);
// "python/src" of the workspace root, which must exist.
fs::path external_python_support_path();
// The first of the project library's source folder, its parent and its
// grandparent that holds "CMakeLists.txt" and "python".
fs::path workspace_root_path();
fs::path workspace_root_path_from(const fs::path& start);

// "tools.ops.smooth" gives "tools/ops/smooth".
fs::path module_entrypoint_path(std::string_view dotted_name);

// A relative path made absolute against the current folder, so that a child
// started in another working folder reads it the same; an empty path stays
// empty.
fs::path absolute_from_here(const fs::path& path);

}  // namespace compute
}  // namespace quarvel_project::project
