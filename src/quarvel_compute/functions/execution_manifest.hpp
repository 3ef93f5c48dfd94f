#pragma once
// The record of one compute execution, stored with every derived output and
// printed by the compute command.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_compute/functions/records.hpp"
#include "quarvel_compute/operators/runtime_kind.hpp"
#include "quarvel_compute/semantics/semantics.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_compute::functions {

using operators::OperatorRuntimeKind;
using semantics::AssetSemanticFamily;

// One bound input: a curve of the log, or the rows of a structured asset.
struct ComputeInputBinding {
  std::string parameter_name;
  std::string curve_name;
  CurveSemanticType semantic_type = CurveSemanticType::Computed;

  friend bool operator==(const ComputeInputBinding&, const ComputeInputBinding&) = default;
};

constexpr auto json_record(ComputeInputBinding*) {
  using namespace quarvel_platform::json;
  return record<ComputeInputBinding>("ComputeInputBinding",
                                     field("parameter_name", &ComputeInputBinding::parameter_name),
                                     field("curve_name", &ComputeInputBinding::curve_name),
                                     field("semantic_type", &ComputeInputBinding::semantic_type));
}

// Built with empty source identifiers and time 0 when the computation has
// run; the publishing step fills those three fields just before it stores it.
struct ComputeExecutionManifest {
  std::string function_id;
  std::string provider;
  std::string function_name;
  std::string function_version;
  std::optional<std::string> operator_package;
  std::optional<std::string> operator_package_version;
  std::optional<OperatorRuntimeKind> operator_runtime;
  bool deterministic = true;
  std::string source_asset_id;
  std::string source_logical_asset_id;
  std::vector<ComputeInputBinding> inputs;
  ComputeParameters parameters;
  std::string output_curve_name;
  CurveSemanticType output_curve_type = CurveSemanticType::Computed;
  std::uint64_t executed_at_unix_seconds = 0;

  friend bool operator==(const ComputeExecutionManifest&, const ComputeExecutionManifest&) = default;
};

constexpr auto json_record(ComputeExecutionManifest*) {
  using namespace quarvel_platform::json;
  using M = ComputeExecutionManifest;
  return record<M>("ComputeExecutionManifest", field("function_id", &M::function_id), field("provider", &M::provider),
                   field("function_name", &M::function_name), field("function_version", &M::function_version),
                   optional("operator_package", &M::operator_package),
                   optional("operator_package_version", &M::operator_package_version),
                   optional("operator_runtime", &M::operator_runtime), field("deterministic", &M::deterministic),
                   field("source_asset_id", &M::source_asset_id),
                   field("source_logical_asset_id", &M::source_logical_asset_id), field("inputs", &M::inputs),
                   field("parameters", &M::parameters), field("output_curve_name", &M::output_curve_name),
                   field("output_curve_type", &M::output_curve_type),
                   field("executed_at_unix_seconds", &M::executed_at_unix_seconds));
}

// The built-in operator package that every built-in function (and the
// marker-to-horizon residual computation) records.
inline constexpr std::string_view kBuiltinOperatorPackage = "quarvel-builtins";
inline constexpr std::string_view kBuiltinOperatorPackageVersion = "0.1.0";
inline constexpr std::string_view kBuiltinOperatorPackageProvider = "quarvel";
inline constexpr std::string_view kBuiltinOperatorApiVersion = "0.1.0";
inline constexpr std::string_view kBuiltinFunctionVersion = "1.0.0";

// The one input binding name and the output label of a row computation on a
// structured asset family ("trajectory_rows" / "trajectory", ...). Only the
// four row families have them; others give nothing.
struct RowComputationLabels {
  std::string_view parameter_name;
  std::string_view label;
};
std::optional<RowComputationLabels> row_computation_labels(AssetSemanticFamily family);

// The binding of a row computation: its parameter name, its label and the
// type Computed. Nothing for the log and marker families.
std::optional<ComputeInputBinding> row_computation_binding(AssetSemanticFamily family);

// Sets the three fields the publishing step fills.
void complete_execution_manifest(ComputeExecutionManifest& manifest, std::string source_asset_id,
                                 std::string source_logical_asset_id, std::uint64_t executed_at_unix_seconds);

}  // namespace quarvel_compute::functions
