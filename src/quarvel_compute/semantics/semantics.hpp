#pragma once
// What a log curve measures and what kind of well asset a computation applies
// to. The JSON names below reach stored asset manifests and compute catalogs,
// so their spelling and order are fixed.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_compute::semantics {

enum class CurveSemanticType {
  GammaRay,
  BulkDensity,
  NeutronPorosity,
  DeepResistivity,
  MediumResistivity,
  ShallowResistivity,
  Sonic,
  ShearSonic,
  Depth,
  Time,
  PVelocity,
  SVelocity,
  VpVsRatio,
  AcousticImpedance,
  ElasticImpedance,
  ExtendedElasticImpedance,
  ShearImpedance,
  LambdaRho,
  MuRho,
  PoissonsRatio,
  EffectivePorosity,
  WaterSaturation,
  VShale,
  Computed,
  Unknown,
};

constexpr auto json_enum(CurveSemanticType*) {
  return quarvel_platform::json::enum_names<CurveSemanticType>("CurveSemanticType", {"GammaRay",
                                                                                     "BulkDensity",
                                                                                     "NeutronPorosity",
                                                                                     "DeepResistivity",
                                                                                     "MediumResistivity",
                                                                                     "ShallowResistivity",
                                                                                     "Sonic",
                                                                                     "ShearSonic",
                                                                                     "Depth",
                                                                                     "Time",
                                                                                     "PVelocity",
                                                                                     "SVelocity",
                                                                                     "VpVsRatio",
                                                                                     "AcousticImpedance",
                                                                                     "ElasticImpedance",
                                                                                     "ExtendedElasticImpedance",
                                                                                     "ShearImpedance",
                                                                                     "LambdaRho",
                                                                                     "MuRho",
                                                                                     "PoissonsRatio",
                                                                                     "EffectivePorosity",
                                                                                     "WaterSaturation",
                                                                                     "VShale",
                                                                                     "Computed",
                                                                                     "Unknown"});
}

// The type's own name, as JSON writes it ("GammaRay").
std::string_view name(CurveSemanticType t);
// The name shown to people in messages ("Gamma Ray", "Poisson's Ratio").
std::string_view display_name(CurveSemanticType t);
// The log type of a well panel curve; differs from the JSON name only for
// Sonic ("CompressionalSlowness") and ShearSonic ("ShearSlowness").
std::string_view log_type_name(CurveSemanticType t);

enum class AssetSemanticFamily {
  Log,
  Trajectory,
  TopSet,
  WellMarkerSet,
  PressureObservation,
  DrillingObservation,
};

constexpr auto json_enum(AssetSemanticFamily*) {
  return quarvel_platform::json::enum_names<AssetSemanticFamily>(
      "AssetSemanticFamily",
      {"Log", "Trajectory", "TopSet", "WellMarkerSet", "PressureObservation", "DrillingObservation"});
}

enum class CurveSemanticSource {
  Derived,   // assigned by classify_curve_semantic
  Override,  // never assigned here; carried through unchanged
  Computed,  // declared by the computation that produced the curve
};

constexpr auto json_enum(CurveSemanticSource*) {
  return quarvel_platform::json::enum_names<CurveSemanticSource>("CurveSemanticSource",
                                                                 {"Derived", "Override", "Computed"});
}

// Named numbers that qualify a curve's meaning; std::map keeps them in
// ascending byte order of their keys, which is the order written.
using SemanticParameters = std::map<std::string, double>;

struct CurveSemanticDescriptor {
  std::string curve_name;
  std::string original_mnemonic;
  std::optional<std::string> unit;
  CurveSemanticType semantic_type = CurveSemanticType::Unknown;
  CurveSemanticSource source = CurveSemanticSource::Derived;
  SemanticParameters semantic_parameters;

  friend bool operator==(const CurveSemanticDescriptor&, const CurveSemanticDescriptor&) = default;
};

constexpr auto json_record(CurveSemanticDescriptor*) {
  using namespace quarvel_platform::json;
  return record<CurveSemanticDescriptor>(
      "CurveSemanticDescriptor", field("curve_name", &CurveSemanticDescriptor::curve_name),
      field("original_mnemonic", &CurveSemanticDescriptor::original_mnemonic),
      optional("unit", &CurveSemanticDescriptor::unit), field("semantic_type", &CurveSemanticDescriptor::semantic_type),
      field("source", &CurveSemanticDescriptor::source),
      defaulted_skip("semantic_parameters", &CurveSemanticDescriptor::semantic_parameters));
}

// A curve offered to a compute function input; written only. Note that
// `semantic_type` comes before `unit` here.
struct CurveBindingCandidate {
  std::string curve_name;
  std::string original_mnemonic;
  CurveSemanticType semantic_type = CurveSemanticType::Unknown;
  std::optional<std::string> unit;
  SemanticParameters semantic_parameters;

  friend bool operator==(const CurveBindingCandidate&, const CurveBindingCandidate&) = default;
};

constexpr auto json_record(CurveBindingCandidate*) {
  using namespace quarvel_platform::json;
  return record<CurveBindingCandidate>(
      "CurveBindingCandidate", field("curve_name", &CurveBindingCandidate::curve_name),
      field("original_mnemonic", &CurveBindingCandidate::original_mnemonic),
      field("semantic_type", &CurveBindingCandidate::semantic_type), optional("unit", &CurveBindingCandidate::unit),
      defaulted_skip("semantic_parameters", &CurveBindingCandidate::semantic_parameters));
}

// The unit a descriptor records: the text as it stood when it is not blank
// once trimmed, else absent.
std::optional<std::string> descriptor_unit(std::string_view unit);

// Decides what a log curve measures from its canonical family name (as the
// canonical alias gives it), mnemonic, unit and index flag; nothing else is
// looked at. Never fails: Unknown when no rule applies.
CurveSemanticType classify_curve_semantic(const std::optional<std::string>& canonical_name, std::string_view mnemonic,
                                          const std::optional<std::string>& unit, bool is_index);

// A descriptor with source Derived for one curve, its type from
// classify_curve_semantic and its unit by descriptor_unit.
CurveSemanticDescriptor derived_curve_descriptor(std::string curve_name, std::string original_mnemonic,
                                                 std::string_view unit,
                                                 const std::optional<std::string>& canonical_name, bool is_index);

}  // namespace quarvel_compute::semantics
