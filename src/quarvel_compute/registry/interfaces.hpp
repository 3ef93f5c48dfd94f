#pragma once
// The five interfaces a built-in compute function implements: one for log
// functions (bound curves in, one computed curve out) and one per structured
// row family (rows in, rows out). Implementations carry no data; every call
// builds new values, and two calls give equal results.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_compute/functions/execution_manifest.hpp"
#include "quarvel_compute/functions/records.hpp"
#include "quarvel_compute/functions/rows.hpp"
#include "quarvel_compute/registry/input_specs.hpp"

namespace quarvel_compute::registry {

using functions::ComputedCurve;
using functions::ComputeExecutionManifest;
using functions::ComputeFunctionMetadata;
using functions::ComputeInputBinding;
using functions::ComputeParameters;
using functions::ComputeParameterValue;
using functions::DrillingObservationDataRow;
using functions::LogCurveData;
using functions::PressureObservationDataRow;
using functions::TopDataRow;
using functions::TrajectoryDataRow;

// The curves bound to a log function's inputs, keyed by input name in
// ascending byte order. The curves stay with the caller, who keeps them alive
// and unchanged for the run (binding hands out references, not copies: a
// 1,000,000-sample curve is 16 MB). A NaN value marks a missing sample.
using BoundLogInputs = std::map<std::string, std::reference_wrapper<const LogCurveData>>;

inline constexpr const char* kDefaultFunctionVersion = "1.0.0";

class LogComputeFunction {
 public:
  virtual ~LogComputeFunction() = default;
  virtual ComputeFunctionMetadata metadata() const = 0;
  virtual std::vector<ComputeInputSpec> input_specs() const = 0;
  virtual std::vector<ComputeParameterDefinition> parameters() const = 0;
  virtual bool is_deterministic() const { return true; }
  virtual std::string version() const { return kDefaultFunctionVersion; }
  // `parameters` are the caller's values as given (already validated);
  // absent ones take the function's own fallbacks. Throws LasError.
  virtual ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                                const std::optional<std::string>& output_mnemonic) const = 0;
};

// One interface per row family; `Row` is the family's row record.
template <typename Row>
class RowComputeFunction {
 public:
  using RowType = Row;
  virtual ~RowComputeFunction() = default;
  virtual ComputeFunctionMetadata metadata() const = 0;
  virtual std::vector<ComputeParameterDefinition> parameters() const = 0;
  virtual bool is_deterministic() const { return true; }
  virtual std::string version() const { return kDefaultFunctionVersion; }
  // Returns new rows; the input rows are not changed. Throws LasError.
  virtual std::vector<Row> execute(const std::vector<Row>& rows, const ComputeParameters& parameters) const = 0;
};

using TrajectoryComputeFunction = RowComputeFunction<TrajectoryDataRow>;
using TopSetComputeFunction = RowComputeFunction<TopDataRow>;
using PressureComputeFunction = RowComputeFunction<PressureObservationDataRow>;
using DrillingComputeFunction = RowComputeFunction<DrillingObservationDataRow>;

}  // namespace quarvel_compute::registry
