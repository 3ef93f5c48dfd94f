/*
 * Keeps the fixed set of built-in compute functions and runs one of them by id, pairing the result
 * with a manifest that says what ran and on what. Construction fills five lists, one per family,
 * and lookups and runs then only read them. A log run resolves curve bindings, validates
 * parameters, executes, and completes the manifest from the resulting curve. The four row runs
 * share one template and differ only in list, row type and labels.
 */
#include "quarvel_compute/registry/registry.hpp"

#include <utility>

#include <fmt/format.h>

#include "quarvel_compute/registry/elastic.hpp"
#include "quarvel_compute/registry/elastic_impedance.hpp"
#include "quarvel_compute/registry/gassmann.hpp"
#include "quarvel_compute/registry/normalization.hpp"
#include "quarvel_compute/registry/row_functions.hpp"
#include "quarvel_compute/registry/shale_volume.hpp"
#include "quarvel_core/error.hpp"

namespace quarvel_compute::registry {

using quarvel_core::LasError;
using semantics::AssetSemanticFamily;

namespace {

// Scans in list order, so the first of two equal ids would win. The list owns the returned
// function. Moving the registry hands the same objects to the destination, so the pointer then
// lives as long as the destination keeps them.
template <typename Function>
const Function* find_in(const FunctionList<Function>& list, std::string_view id) {
  for (const auto& f : list)
    if (f->metadata().id == id) return f.get();
  return nullptr;
}

// Throwing counterpart of find_in for the run methods, which cannot go on without a function. The
// message quotes the id exactly as passed, so an empty id shows as ''.
template <typename Function>
const Function& require_in(const FunctionList<Function>& list, std::string_view id) {
  if (const Function* f = find_in(list, id)) return *f;
  throw LasError::validation(fmt::format("unknown compute function '{}'", id));
}

// Every built-in function records the built-in package and the host runtime.
ComputeExecutionManifest builtin_manifest(ComputeFunctionMetadata metadata, std::string version, bool deterministic,
                                          const ComputeParameters& parameters) {
  // Inputs and the output curve name are left for the caller to fill. Nothing here sets the source
  // identifiers or the time, so they keep their defaults.
  ComputeExecutionManifest m;
  m.function_id = std::move(metadata.id);
  m.provider = std::move(metadata.provider);
  m.function_name = std::move(metadata.name);
  m.function_version = std::move(version);
  m.operator_package = std::string(functions::kBuiltinOperatorPackage);
  m.operator_package_version = std::string(functions::kBuiltinOperatorPackageVersion);
  m.operator_runtime = functions::OperatorRuntimeKind::Host;
  m.deterministic = deterministic;
  m.parameters = parameters;
  // Only id, provider and name were moved out above, so the type is still intact. A log run later
  // replaces it with the type of the computed curve.
  m.output_curve_type = metadata.output_curve_type;
  return m;
}

// The family serves only to pick labels and is not checked against the list, so a caller must pass
// the pair that belongs together.
template <typename Row>
RowComputeRun<Row> run_rows(const FunctionList<RowComputeFunction<Row>>& list, AssetSemanticFamily family,
                            std::string_view function_id, const std::vector<Row>& rows,
                            const ComputeParameters& parameters) {
  // Looked up before validation, both because the parameter definitions come from the function and
  // so that an unknown id is reported ahead of a bad parameter.
  const auto& function = require_in(list, function_id);
  validate_compute_parameters(function.parameters(), parameters);
  RowComputeRun<Row> run;
  run.rows = function.execute(rows, parameters);
  // The result is dereferenced untested, so each family passed in must have a label pair. For
  // TopSet the pair is "tops_rows" and "tops".
  const auto labels = functions::row_computation_labels(family);
  run.manifest = structured_manifest(function.metadata(), function.version(), function.is_deterministic(), parameters,
                                     labels->parameter_name, labels->label);
  return run;
}

// Concrete must be default-constructible and derive from Function. The list destroys it through a
// Function pointer, so Function needs a virtual destructor.
template <typename Function, typename Concrete>
void add(FunctionList<Function>& list) {
  list.push_back(std::make_unique<const Concrete>());
}

}  // namespace

// The order of these calls is the order callers see through the list accessors, and the tests also
// pick functions by position. For example, log_functions()[2] is the min-max scale, so inserting a
// line higher up shifts the later ones.
ComputeRegistry::ComputeRegistry() {
  add<LogComputeFunction, MovingAverageFunction>(log_);
  add<LogComputeFunction, ZScoreNormalizeFunction>(log_);
  add<LogComputeFunction, MinMaxScaleFunction>(log_);
  add<LogComputeFunction, GapFlagFunction>(log_);
  add<LogComputeFunction, VShaleLinearFunction>(log_);
  add<LogComputeFunction, VShaleClavierFunction>(log_);
  add<LogComputeFunction, VShaleSteiberFunction>(log_);
  add<LogComputeFunction, SonicToVpFunction>(log_);
  add<LogComputeFunction, ShearSonicToVsFunction>(log_);
  add<LogComputeFunction, VpVsRatioFunction>(log_);
  add<LogComputeFunction, AcousticImpedanceFunction>(log_);
  add<LogComputeFunction, ElasticImpedanceFunction>(log_);
  add<LogComputeFunction, ExtendedElasticImpedanceFunction>(log_);
  add<LogComputeFunction, ShearImpedanceFunction>(log_);
  add<LogComputeFunction, LambdaRhoFunction>(log_);
  add<LogComputeFunction, MuRhoFunction>(log_);
  add<LogComputeFunction, PoissonsRatioFunction>(log_);
  add<LogComputeFunction, GassmannSubstitutedDensityFunction>(log_);
  add<LogComputeFunction, GassmannSubstitutedVpFunction>(log_);
  add<LogComputeFunction, GassmannSubstitutedVsFunction>(log_);

  add<TrajectoryComputeFunction, TrajectorySmoothInclinationFunction>(trajectory_);
  add<TrajectoryComputeFunction, TrajectoryNormalizeAzimuthFunction>(trajectory_);
  add<TopSetComputeFunction, TopSortByDepthFunction>(top_set_);
  add<TopSetComputeFunction, TopFillBaseFromNextTopFunction>(top_set_);
  add<PressureComputeFunction, PressureMovingAverageFunction>(pressure_);
  add<PressureComputeFunction, PressureNormalizePhaseFunction>(pressure_);
  add<DrillingComputeFunction, DrillingMovingAverageValueFunction>(drilling_);
  add<DrillingComputeFunction, DrillingNormalizeEventKindFunction>(drilling_);
}

// The lists hold unique_ptr elements, so a registry can be moved but not copied.
ComputeRegistry::~ComputeRegistry() = default;
ComputeRegistry::ComputeRegistry(ComputeRegistry&&) noexcept = default;
ComputeRegistry& ComputeRegistry::operator=(ComputeRegistry&&) noexcept = default;

const LogComputeFunction* ComputeRegistry::find_log_function(std::string_view id) const { return find_in(log_, id); }
const TrajectoryComputeFunction* ComputeRegistry::find_trajectory_function(std::string_view id) const {
  return find_in(trajectory_, id);
}
const TopSetComputeFunction* ComputeRegistry::find_top_set_function(std::string_view id) const {
  return find_in(top_set_, id);
}
const PressureComputeFunction* ComputeRegistry::find_pressure_function(std::string_view id) const {
  return find_in(pressure_, id);
}
const DrillingComputeFunction* ComputeRegistry::find_drilling_function(std::string_view id) const {
  return find_in(drilling_, id);
}

LogComputeRun ComputeRegistry::run_log_compute(std::string_view function_id, const std::vector<LogCurveData>& curves,
                                               const CurveBindings& curve_bindings, const ComputeParameters& parameters,
                                               const std::optional<std::string>& output_mnemonic,
                                               DepthCheck depths) const {
  const LogComputeFunction& function = require_in(log_, function_id);
  const auto specs = function.input_specs();
  const auto definitions = function.parameters();
  // Runs before parameter validation, so a run with both a missing binding and an out-of-range
  // window reports the binding.
  ResolvedLogInputs bound = resolve_log_input_bindings(function_id, specs, curves, curve_bindings, depths);
  validate_compute_parameters(definitions, parameters);
  LogComputeRun run;
  // Without a mnemonic the function names its own output, as in "MA" for the moving average.
  run.curve = function.execute(bound.inputs, parameters, output_mnemonic);
  run.manifest = builtin_manifest(function.metadata(), function.version(), function.is_deterministic(), parameters);
  // Moved only after execute has returned. These are the resolved bindings, so an entry in
  // curve_bindings that the function does not declare is not recorded.
  run.manifest.inputs = std::move(bound.bindings);
  // Name and type are read back from the curve, not from the metadata, so the manifest agrees with
  // it when the caller chose the mnemonic.
  run.manifest.output_curve_name = run.curve.curve_name;
  run.manifest.output_curve_type = run.curve.semantic_type;
  return run;
}

RowComputeRun<TrajectoryDataRow> ComputeRegistry::run_trajectory_compute(std::string_view function_id,
                                                                         const std::vector<TrajectoryDataRow>& rows,
                                                                         const ComputeParameters& parameters) const {
  return run_rows(trajectory_, AssetSemanticFamily::Trajectory, function_id, rows, parameters);
}

RowComputeRun<TopDataRow> ComputeRegistry::run_top_set_compute(std::string_view function_id,
                                                               const std::vector<TopDataRow>& rows,
                                                               const ComputeParameters& parameters) const {
  return run_rows(top_set_, AssetSemanticFamily::TopSet, function_id, rows, parameters);
}

RowComputeRun<PressureObservationDataRow> ComputeRegistry::run_pressure_compute(
    std::string_view function_id, const std::vector<PressureObservationDataRow>& rows,
    const ComputeParameters& parameters) const {
  return run_rows(pressure_, AssetSemanticFamily::PressureObservation, function_id, rows, parameters);
}

RowComputeRun<DrillingObservationDataRow> ComputeRegistry::run_drilling_compute(
    std::string_view function_id, const std::vector<DrillingObservationDataRow>& rows,
    const ComputeParameters& parameters) const {
  return run_rows(drilling_, AssetSemanticFamily::DrillingObservation, function_id, rows, parameters);
}

// Rows have no curve name of their own, so the output label is used twice: as the curve name of
// the single input binding and as the output name.
ComputeExecutionManifest structured_manifest(ComputeFunctionMetadata metadata, std::string version, bool deterministic,
                                             const ComputeParameters& parameters, std::string_view input_label,
                                             std::string_view output_label) {
  ComputeExecutionManifest m = builtin_manifest(std::move(metadata), std::move(version), deterministic, parameters);
  m.inputs.push_back(
      ComputeInputBinding{std::string(input_label), std::string(output_label), CurveSemanticType::Computed});
  m.output_curve_name = std::string(output_label);
  return m;
}

}  // namespace quarvel_compute::registry
