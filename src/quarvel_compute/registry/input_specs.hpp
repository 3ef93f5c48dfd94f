#pragma once
// What a compute function consumes: its input specifications (curve inputs,
// or the kind of structured asset it reads) and its typed parameter
// definitions. Both are plain values with one JSON form, shared by the
// catalogs, operator package manifests and the operator catalog.
//
// JSON: externally tagged with PascalCase variant names ("Trajectory",
// {"SingleCurve": {...}}); every field is written, an absent optional as
// null; on reading, `default`, `min`, `max` and `unit` may be missing.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarvel_compute/semantics/semantics.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_compute::registry {

using semantics::CurveSemanticType;

// ---------------------------------------------------------------- input specifications

// One curve input; an empty allowed-types list accepts any semantic type.
struct SingleCurveInputSpec {
  std::string parameter_name;
  std::vector<CurveSemanticType> allowed_types;
  friend bool operator==(const SingleCurveInputSpec&, const SingleCurveInputSpec&) = default;
};

// Two curve inputs; the left one is bound first.
struct CurvePairInputSpec {
  std::string left_parameter_name;
  std::vector<CurveSemanticType> left_allowed_types;
  std::string right_parameter_name;
  std::vector<CurveSemanticType> right_allowed_types;
  friend bool operator==(const CurvePairInputSpec&, const CurvePairInputSpec&) = default;
};

// The rows of a whole structured asset of one family.
struct TrajectoryInputSpec {
  static constexpr bool json_unit = true;
  friend bool operator==(const TrajectoryInputSpec&, const TrajectoryInputSpec&) = default;
};
struct TopSetInputSpec {
  static constexpr bool json_unit = true;
  friend bool operator==(const TopSetInputSpec&, const TopSetInputSpec&) = default;
};
struct WellMarkerSetInputSpec {
  static constexpr bool json_unit = true;
  friend bool operator==(const WellMarkerSetInputSpec&, const WellMarkerSetInputSpec&) = default;
};
struct PressureObservationInputSpec {
  static constexpr bool json_unit = true;
  friend bool operator==(const PressureObservationInputSpec&, const PressureObservationInputSpec&) = default;
};
struct DrillingObservationInputSpec {
  static constexpr bool json_unit = true;
  friend bool operator==(const DrillingObservationInputSpec&, const DrillingObservationInputSpec&) = default;
};

using ComputeInputSpec =
    std::variant<SingleCurveInputSpec, CurvePairInputSpec, TrajectoryInputSpec, TopSetInputSpec, WellMarkerSetInputSpec,
                 PressureObservationInputSpec, DrillingObservationInputSpec>;

constexpr auto json_record(SingleCurveInputSpec*) {
  using namespace quarvel_platform::json;
  using S = SingleCurveInputSpec;
  return record<S>("variant ComputeInputSpec::SingleCurve", field("parameter_name", &S::parameter_name),
                   field("allowed_types", &S::allowed_types));
}

constexpr auto json_record(CurvePairInputSpec*) {
  using namespace quarvel_platform::json;
  using S = CurvePairInputSpec;
  return record<S>("variant ComputeInputSpec::CurvePair", field("left_parameter_name", &S::left_parameter_name),
                   field("left_allowed_types", &S::left_allowed_types),
                   field("right_parameter_name", &S::right_parameter_name),
                   field("right_allowed_types", &S::right_allowed_types));
}

constexpr auto json_variant(ComputeInputSpec*) {
  using namespace quarvel_platform::json;
  return variant_names<ComputeInputSpec>("ComputeInputSpec", Tagging::External,
                                         {"SingleCurve", "CurvePair", "Trajectory", "TopSet", "WellMarkerSet",
                                          "PressureObservation", "DrillingObservation"});
}

// ---------------------------------------------------------------- parameter definitions

// `unit` is a display text only; bounds are inclusive.
struct NumberParameterDefinition {
  std::string name;
  std::string label;
  std::string description;
  std::optional<double> default_value;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::string> unit;
  friend bool operator==(const NumberParameterDefinition&, const NumberParameterDefinition&) = default;
};

struct StringParameterDefinition {
  std::string name;
  std::string label;
  std::string description;
  std::optional<std::string> default_value;
  friend bool operator==(const StringParameterDefinition&, const StringParameterDefinition&) = default;
};

struct BooleanParameterDefinition {
  std::string name;
  std::string label;
  std::string description;
  std::optional<bool> default_value;
  friend bool operator==(const BooleanParameterDefinition&, const BooleanParameterDefinition&) = default;
};

using ComputeParameterDefinition =
    std::variant<NumberParameterDefinition, StringParameterDefinition, BooleanParameterDefinition>;

constexpr auto json_record(NumberParameterDefinition*) {
  using namespace quarvel_platform::json;
  using D = NumberParameterDefinition;
  return record<D>("variant ComputeParameterDefinition::Number", field("name", &D::name), field("label", &D::label),
                   field("description", &D::description), optional("default", &D::default_value),
                   optional("min", &D::min), optional("max", &D::max), optional("unit", &D::unit));
}

constexpr auto json_record(StringParameterDefinition*) {
  using namespace quarvel_platform::json;
  using D = StringParameterDefinition;
  return record<D>("variant ComputeParameterDefinition::String", field("name", &D::name), field("label", &D::label),
                   field("description", &D::description), optional("default", &D::default_value));
}

constexpr auto json_record(BooleanParameterDefinition*) {
  using namespace quarvel_platform::json;
  using D = BooleanParameterDefinition;
  return record<D>("variant ComputeParameterDefinition::Boolean", field("name", &D::name), field("label", &D::label),
                   field("description", &D::description), optional("default", &D::default_value));
}

constexpr auto json_variant(ComputeParameterDefinition*) {
  using namespace quarvel_platform::json;
  return variant_names<ComputeParameterDefinition>("ComputeParameterDefinition", Tagging::External,
                                                   {"Number", "String", "Boolean"});
}

// The display names of the types joined by ", " in list order, as the
// binding and catalog messages name the types an input accepts.
std::string joined_display_names(const std::vector<CurveSemanticType>& types);

// The name under which a caller passes the definition's value.
const std::string& parameter_name(const ComputeParameterDefinition& definition);

// A Number definition holding copies of the texts.
ComputeParameterDefinition number_param(std::string_view name, std::string_view label, std::string_view description,
                                        std::optional<double> default_value, std::optional<double> min,
                                        std::optional<double> max, std::optional<std::string_view> unit);

}  // namespace quarvel_compute::registry
