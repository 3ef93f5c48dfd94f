#pragma once
// The compute registry: the 28 built-in compute functions in five ordered
// families (20 log, then 2 each for trajectory, top set, pressure and
// drilling rows), found by id, run with binding and validation, and recorded
// in an execution manifest. Built afresh by each command; it never changes
// after construction and keeps nothing between runs.
//
// Order of the checks in a run: unknown id, then (log runs) input binding,
// then parameter validation, then the function's own execution. Failures are
// LasError values passed on unchanged; a failed run returns nothing and
// leaves the caller's inputs as they were.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_compute/operators/package_manifest.hpp"
#include "quarvel_compute/registry/binding.hpp"
#include "quarvel_compute/registry/catalog.hpp"
#include "quarvel_compute/registry/interfaces.hpp"

namespace quarvel_compute::registry {

struct LogComputeRun {
  ComputedCurve curve;
  ComputeExecutionManifest manifest;
};

template <typename Row>
struct RowComputeRun {
  std::vector<Row> rows;
  ComputeExecutionManifest manifest;
};

template <typename Function>
using FunctionList = std::vector<std::unique_ptr<const Function>>;

class ComputeRegistry {
 public:
  // The 28 functions in table order.
  ComputeRegistry();
  ~ComputeRegistry();
  ComputeRegistry(ComputeRegistry&&) noexcept;
  ComputeRegistry& operator=(ComputeRegistry&&) noexcept;

  const FunctionList<LogComputeFunction>& log_functions() const { return log_; }
  const FunctionList<TrajectoryComputeFunction>& trajectory_functions() const { return trajectory_; }
  const FunctionList<TopSetComputeFunction>& top_set_functions() const { return top_set_; }
  const FunctionList<PressureComputeFunction>& pressure_functions() const { return pressure_; }
  const FunctionList<DrillingComputeFunction>& drilling_functions() const { return drilling_; }

  // The first function of the family whose metadata id equals `id` byte for
  // byte; nullptr when none has it. Only that family's list is searched.
  const LogComputeFunction* find_log_function(std::string_view id) const;
  const TrajectoryComputeFunction* find_trajectory_function(std::string_view id) const;
  const TopSetComputeFunction* find_top_set_function(std::string_view id) const;
  const PressureComputeFunction* find_pressure_function(std::string_view id) const;
  const DrillingComputeFunction* find_drilling_function(std::string_view id) const;

  // `curves` are the source log's curves (NaN marks a missing sample);
  // `curve_bindings` maps input names to curve names. `parameters` are
  // validated, handed to the function and recorded exactly as given.
  // With `depths` Shared the curves are of one log whose index the caller
  // holds apart (their own depths empty; the functions read none).
  LogComputeRun run_log_compute(std::string_view function_id, const std::vector<LogCurveData>& curves,
                                const CurveBindings& curve_bindings, const ComputeParameters& parameters,
                                const std::optional<std::string>& output_mnemonic,
                                DepthCheck depths = DepthCheck::EachCurve) const;
  RowComputeRun<TrajectoryDataRow> run_trajectory_compute(std::string_view function_id,
                                                          const std::vector<TrajectoryDataRow>& rows,
                                                          const ComputeParameters& parameters) const;
  RowComputeRun<TopDataRow> run_top_set_compute(std::string_view function_id, const std::vector<TopDataRow>& rows,
                                                const ComputeParameters& parameters) const;
  RowComputeRun<PressureObservationDataRow> run_pressure_compute(std::string_view function_id,
                                                                 const std::vector<PressureObservationDataRow>& rows,
                                                                 const ComputeParameters& parameters) const;
  RowComputeRun<DrillingObservationDataRow> run_drilling_compute(std::string_view function_id,
                                                                 const std::vector<DrillingObservationDataRow>& rows,
                                                                 const ComputeParameters& parameters) const;

  // Catalogs of one asset family (there is none for well-marker sets).
  // `descriptors` are the log's curve descriptors in curve order,
  // `numeric_curve_names` the names of its curves holding numeric values.
  ComputeCatalog catalog_for_log_asset(const std::vector<CurveSemanticDescriptor>& descriptors,
                                       const std::vector<std::string>& numeric_curve_names) const;
  ComputeCatalog catalog_for_trajectory_asset() const;
  ComputeCatalog catalog_for_top_set_asset() const;
  ComputeCatalog catalog_for_pressure_asset() const;
  ComputeCatalog catalog_for_drilling_asset() const;

  // The built-in functions as the package "quarvel-builtins" 0.1.0 (provider
  // "quarvel", runtime host, no entrypoint): one operator per function in
  // registry order, 28 in all. Built afresh on each call; never validated.
  operators::OperatorPackageManifest built_in_operator_package_manifest() const;

  // The catalog entry of an operator of any package; `log_context` only for
  // a log asset (nullptr otherwise).
  ComputeCatalogEntry catalog_entry_for_operator_manifest(const operators::OperatorManifest& op,
                                                          const operators::LogCatalogContext* log_context) const;

 private:
  FunctionList<LogComputeFunction> log_;
  FunctionList<TrajectoryComputeFunction> trajectory_;
  FunctionList<TopSetComputeFunction> top_set_;
  FunctionList<PressureComputeFunction> pressure_;
  FunctionList<DrillingComputeFunction> drilling_;
};

// The manifest of a row run: the built-in package ("quarvel-builtins" 0.1.0,
// runtime host), one input binding (input label, output label, Computed),
// the parameters as given, the output label as the curve name and the
// metadata's output type; empty source identifiers and time 0.
ComputeExecutionManifest structured_manifest(ComputeFunctionMetadata metadata, std::string version, bool deterministic,
                                             const ComputeParameters& parameters, std::string_view input_label,
                                             std::string_view output_label);

}  // namespace quarvel_compute::registry
