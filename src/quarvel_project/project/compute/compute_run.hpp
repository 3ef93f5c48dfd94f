#pragma once
// Compute runs on project assets: the request and result documents and the
// input assembly (log curves, the four row families and back). What a run
// publishes is in derived_outputs.hpp.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarvel_compute/functions/execution_manifest.hpp"
#include "quarvel_compute/functions/records.hpp"
#include "quarvel_compute/functions/rows.hpp"
#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project_assets/asset_manifest.hpp"
#include "quarvel_project/project_assets/asset_tables.hpp"

namespace quarvel_project::project {
inline namespace catalog {
class QuarvelProject;
}

inline namespace compute {

using quarvel_compute::functions::ComputedCurve;
using quarvel_compute::functions::ComputeExecutionManifest;
using quarvel_compute::functions::ComputeInputBinding;
using quarvel_compute::functions::ComputeParameters;

// The residual computation of the well side, reached by its id alone.
inline constexpr std::string_view kDepthHorizonResidualFunctionId = "well_markers:depth_horizon_residuals";

// The request of run-project-compute. The four first keys are required (the
// two maps may be empty); a null optional reads as absent.
struct ProjectComputeRunRequest {
  AssetId source_asset_id;
  std::string function_id;
  std::map<std::string, std::string> curve_bindings;
  ComputeParameters parameters;
  std::optional<std::string> output_collection_name;
  std::optional<std::string> output_mnemonic;

  friend bool operator==(const ProjectComputeRunRequest&, const ProjectComputeRunRequest&) = default;
};

constexpr auto json_record(ProjectComputeRunRequest*) {
  using namespace quarvel_platform::json;
  using R = ProjectComputeRunRequest;
  return record<R>("ProjectComputeRunRequest", field("source_asset_id", &R::source_asset_id),
                   field("function_id", &R::function_id), field("curve_bindings", &R::curve_bindings),
                   field("parameters", &R::parameters), optional("output_collection_name", &R::output_collection_name),
                   optional("output_mnemonic", &R::output_mnemonic));
}

// What every road of a run returns: the receiving collection, the new
// version and the execution record as stored with it.
struct ProjectComputeRunResult {
  AssetCollectionRecord collection;
  AssetRecord asset;
  ComputeExecutionManifest execution;

  friend bool operator==(const ProjectComputeRunResult&, const ProjectComputeRunResult&) = default;
};

constexpr auto json_record(ProjectComputeRunResult*) {
  using namespace quarvel_platform::json;
  using R = ProjectComputeRunResult;
  return record<R>("ProjectComputeRunResult", field("collection", &R::collection), field("asset", &R::asset),
                   field("execution", &R::execution));
}

// The computed rows of one row family, handed to publication.
struct StructuredComputedRows {
  std::variant<std::vector<project_assets::TrajectoryRow>, std::vector<project_assets::TopRow>,
               std::vector<project_assets::PressureObservationRow>, std::vector<project_assets::DrillingObservationRow>>
      rows;
};

// ------------------------------------------------------------ runs

// One function on one asset, published as a new derived version; a run
// refused before publication changes nothing.
ProjectComputeRunResult run_compute(QuarvelProject& project, const ProjectComputeRunRequest& request);

// ------------------------------------------------------------ input assembly

// Stored rows to compute rows, in order; the subsea true vertical depth of a
// trajectory station is not passed.
std::vector<quarvel_compute::functions::TrajectoryDataRow> trajectory_rows_for_compute(
    const std::vector<project_assets::TrajectoryRow>& rows);
std::vector<quarvel_compute::functions::TopDataRow> top_rows_for_compute(
    const std::vector<project_assets::TopRow>& rows);
std::vector<quarvel_compute::functions::PressureObservationDataRow> pressure_rows_for_compute(
    const std::vector<project_assets::PressureObservationRow>& rows);
std::vector<quarvel_compute::functions::DrillingObservationDataRow> drilling_rows_for_compute(
    const std::vector<project_assets::DrillingObservationRow>& rows);

// And back; a trajectory station comes back without subsea depth.
StructuredComputedRows trajectory_rows_from_compute(
    const std::vector<quarvel_compute::functions::TrajectoryDataRow>& rows);
StructuredComputedRows top_rows_from_compute(const std::vector<quarvel_compute::functions::TopDataRow>& rows);
StructuredComputedRows pressure_rows_from_compute(
    const std::vector<quarvel_compute::functions::PressureObservationDataRow>& rows);
StructuredComputedRows drilling_rows_from_compute(
    const std::vector<quarvel_compute::functions::DrillingObservationDataRow>& rows);

// Returns for the five kinds a run can read (log and the four row
// families); refuses every other kind with its Validation message.
void ensure_compute_execution_supported(AssetKind kind);

// Where a bound log's depths are kept: in every curve (an external operator
// is handed each curve whole), or once beside the curves, whose own stay
// empty (the built-in functions read none).
enum class BoundDepths { EachCurve, Shared };

// A log asset opened for a run, built-in or external: only the curves the
// request binds are decoded, with their compute data and semantics (the
// package's own classification where the manifest has none).
struct BoundLogCurves {
  quarvel_core::asset::LasFile file;
  std::vector<quarvel_compute::functions::LogCurveData> curves;
  std::vector<double> depths;  // the index's numbers, when shared
};
BoundLogCurves open_bound_log_curves(const AssetRecord& asset, const ProjectComputeRunRequest& request,
                                     BoundDepths depths = BoundDepths::EachCurve);

// The binding a structured run records: the names given, type Computed.
ComputeInputBinding structured_compute_input_binding(std::string parameter_name, std::string curve_name);

// The text of a String parameter trimmed of white space, when not empty;
// a number or boolean counts as absent.
std::optional<std::string> optional_string_compute_parameter(const ComputeParameters& parameters,
                                                             const std::string& name);
// The same, or the Validation error "parameter '{}' is required".
std::string required_string_compute_parameter(const ComputeParameters& parameters, const std::string& name);

}  // namespace compute
}  // namespace quarvel_project::project
