#pragma once
// What passes between the project and the compute functions: parameter
// values, the input curves, the computed curve and the catalog description of
// a function.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarvel_compute/semantics/semantics.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_compute::functions {

using semantics::CurveSemanticType;

// The value of one named parameter of a compute run: {"Number": 5},
// {"String": "x"} or {"Boolean": true}.
class ComputeParameterValue {
 public:
  static ComputeParameterValue Number(double v) { return ComputeParameterValue(Payload(std::in_place_index<0>, v)); }
  static ComputeParameterValue String(std::string v) {
    return ComputeParameterValue(Payload(std::in_place_index<1>, std::move(v)));
  }
  static ComputeParameterValue Boolean(bool v) { return ComputeParameterValue(Payload(std::in_place_index<2>, v)); }

  ComputeParameterValue() = default;  // Number 0

  // Each accessor answers only for its own variant; nothing is converted.
  std::optional<double> as_f64() const;
  std::optional<std::string_view> as_str() const;
  std::optional<bool> as_bool() const;

  bool is_number() const { return payload_.index() == 0; }
  bool is_string() const { return payload_.index() == 1; }
  bool is_boolean() const { return payload_.index() == 2; }

  friend bool operator==(const ComputeParameterValue&, const ComputeParameterValue&) = default;

 private:
  using Payload = std::variant<double, std::string, bool>;
  explicit ComputeParameterValue(Payload p) : payload_(std::move(p)) {}
  Payload payload_;

  friend void json_write(quarvel_platform::json::Writer& w, const ComputeParameterValue& v);
};

void json_write(quarvel_platform::json::Writer& w, const ComputeParameterValue& v);
ComputeParameterValue json_read(const quarvel_platform::json::Value& v, ComputeParameterValue*);
inline std::string json_expected(ComputeParameterValue*) { return "enum ComputeParameterValue"; }

// Parameters of a run, written in ascending byte order of their names.
using ComputeParameters = std::map<std::string, ComputeParameterValue>;

// One numeric curve of a log as handed to a log function; written only.
// NaN items (in `values` or `depths`) are written as null.
struct LogCurveData {
  std::string curve_name;
  std::string original_mnemonic;
  std::optional<std::string> unit;
  CurveSemanticType semantic_type = CurveSemanticType::Unknown;
  std::vector<double> depths;
  std::vector<double> values;

  friend bool operator==(const LogCurveData&, const LogCurveData&) = default;
};

constexpr auto json_record(LogCurveData*) {
  using namespace quarvel_platform::json;
  return record<LogCurveData>("LogCurveData", field("curve_name", &LogCurveData::curve_name),
                              field("original_mnemonic", &LogCurveData::original_mnemonic),
                              optional("unit", &LogCurveData::unit),
                              field("semantic_type", &LogCurveData::semantic_type),
                              field("depths", &LogCurveData::depths), field("values", &LogCurveData::values));
}

// The curve a log function produces; read from an external operator's
// response, never written.
struct ComputedCurve {
  std::string curve_name;
  std::string original_mnemonic;
  std::optional<std::string> unit;
  std::optional<std::string> description;
  CurveSemanticType semantic_type = CurveSemanticType::Unknown;
  semantics::SemanticParameters semantic_parameters;
  std::vector<std::optional<double>> values;

  friend bool operator==(const ComputedCurve&, const ComputedCurve&) = default;
};

constexpr auto json_record(ComputedCurve*) {
  using namespace quarvel_platform::json;
  return record<ComputedCurve>(
      "ComputedCurve", field("curve_name", &ComputedCurve::curve_name),
      field("original_mnemonic", &ComputedCurve::original_mnemonic), optional("unit", &ComputedCurve::unit),
      optional("description", &ComputedCurve::description), field("semantic_type", &ComputedCurve::semantic_type),
      defaulted_key("semantic_parameters", &ComputedCurve::semantic_parameters),
      field("values", &ComputedCurve::values));
}

// One compute function as a compute catalog describes it; written only.
struct ComputeFunctionMetadata {
  std::string id;
  std::string provider;
  std::string name;
  std::string category;
  std::string description;
  std::string default_output_mnemonic;
  CurveSemanticType output_curve_type = CurveSemanticType::Computed;
  std::vector<std::string> tags;

  friend bool operator==(const ComputeFunctionMetadata&, const ComputeFunctionMetadata&) = default;
};

constexpr auto json_record(ComputeFunctionMetadata*) {
  using namespace quarvel_platform::json;
  return record<ComputeFunctionMetadata>(
      "ComputeFunctionMetadata", field("id", &ComputeFunctionMetadata::id),
      field("provider", &ComputeFunctionMetadata::provider), field("name", &ComputeFunctionMetadata::name),
      field("category", &ComputeFunctionMetadata::category),
      field("description", &ComputeFunctionMetadata::description),
      field("default_output_mnemonic", &ComputeFunctionMetadata::default_output_mnemonic),
      field("output_curve_type", &ComputeFunctionMetadata::output_curve_type),
      field("tags", &ComputeFunctionMetadata::tags));
}

}  // namespace quarvel_compute::functions
