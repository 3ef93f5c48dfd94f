/*
 * Defines the calculator's request and response as plain structs and describes their JSON form
 * with constexpr field tables. The method enum ties both together: a request names one, the
 * response repeats it, and a lookup gives the matching unit text. Input arrays are ordinary JSON
 * numbers, while the resulting samples are sent as raw bytes.
 */
#pragma once
// Request and response documents of the rock-physics attribute calculator.
// Requests are only read, responses only written; the calculator checks the
// values.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/defaults.hpp"
#include "quarvel_seismic/contracts/sample_bytes.hpp"

namespace quarvel_seismic::contracts::operations {

// The order counts, as json_enum pairs these enumerators with their names by position.
enum class RockPhysicsAttributeMethod {
  AcousticImpedance,
  ShearImpedance,
  LambdaRho,
  MuRho,
  VpVsRatio,
  PoissonsRatio,
  ElasticImpedance,
  ExtendedElasticImpedance,
};

// A new enumerator needs its name at the same place in this list; a name inserted elsewhere would
// shift the JSON names of the methods after it.
constexpr auto json_enum(RockPhysicsAttributeMethod*) {
  return quarvel_platform::json::enum_names<RockPhysicsAttributeMethod>(
      "RockPhysicsAttributeMethod", {"acoustic_impedance", "shear_impedance", "lambda_rho", "mu_rho", "vp_vs_ratio",
                                     "poissons_ratio", "elastic_impedance", "extended_elastic_impedance"});
}

// The `unit` of a method's response; none for Poisson's ratio.
constexpr std::optional<std::string_view> rock_physics_attribute_unit(RockPhysicsAttributeMethod m) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a method is added.
  switch (m) {
    case RockPhysicsAttributeMethod::LambdaRho:
    case RockPhysicsAttributeMethod::MuRho: return "GPa";
    case RockPhysicsAttributeMethod::VpVsRatio: return "ratio";
    case RockPhysicsAttributeMethod::PoissonsRatio: return std::nullopt;
    // These four share one unit and leave the switch for the return below.
    case RockPhysicsAttributeMethod::AcousticImpedance:
    case RockPhysicsAttributeMethod::ShearImpedance:
    case RockPhysicsAttributeMethod::ElasticImpedance:
    case RockPhysicsAttributeMethod::ExtendedElasticImpedance: break;
  }
  // Velocity in m/s times density in g/cc, the units of the request's input arrays.
  return "(m/s)*(g/cc)";
}

// The type does not tie the arrays to the method or their lengths to sample_shape, so a request
// that was read without error may still be unusable.
struct RockPhysicsAttributeRequest {
  std::uint32_t schema_version = default_pipeline_schema_version();
  RockPhysicsAttributeMethod method = RockPhysicsAttributeMethod::AcousticImpedance;
  std::vector<std::uint64_t> sample_shape;
  std::optional<std::vector<float>> vp_m_per_s;
  std::optional<std::vector<float>> vs_m_per_s;
  std::optional<std::vector<float>> density_g_cc;
  std::optional<float> incident_angle_deg;
  std::optional<float> chi_angle_deg;

  // Compares samples as floats, so a request holding a NaN is not equal to its own copy.
  friend bool operator==(const RockPhysicsAttributeRequest&, const RockPhysicsAttributeRequest&) = default;
};

constexpr auto json_record(RockPhysicsAttributeRequest*) {
  using namespace quarvel_platform::json;
  using R = RockPhysicsAttributeRequest;
  // Only method and sample_shape must be present. A missing schema_version is filled in by the
  // function given here, and the other fields start out empty.
  return record<R>(
      "RockPhysicsAttributeRequest", defaulted("schema_version", &R::schema_version, &default_pipeline_schema_version),
      field("method", &R::method), field("sample_shape", &R::sample_shape), defaulted("vp_m_per_s", &R::vp_m_per_s),
      defaulted("vs_m_per_s", &R::vs_m_per_s), defaulted("density_g_cc", &R::density_g_cc),
      defaulted("incident_angle_deg", &R::incident_angle_deg), defaulted("chi_angle_deg", &R::chi_angle_deg));
}

struct RockPhysicsAttributeResponse {
  std::uint32_t schema_version = default_pipeline_schema_version();
  RockPhysicsAttributeMethod method = RockPhysicsAttributeMethod::AcousticImpedance;
  std::vector<std::uint64_t> sample_shape;
  std::optional<std::string> unit;
  F32LeSamples values_f32le;
  // Written in ascending byte order of the names; empty for the first six
  // methods.
  std::map<std::string, double> semantic_parameters;

  // Takes the bitwise comparison of F32LeSamples for the values: identical NaN samples match, but
  // 0.0 and -0.0 differ.
  friend bool operator==(const RockPhysicsAttributeResponse&, const RockPhysicsAttributeResponse&) = default;
};

constexpr auto json_record(RockPhysicsAttributeResponse*) {
  using namespace quarvel_platform::json;
  using R = RockPhysicsAttributeResponse;
  return record<R>("RockPhysicsAttributeResponse", field("schema_version", &R::schema_version),
                   field("method", &R::method), field("sample_shape", &R::sample_shape), optional("unit", &R::unit),
                   field("values_f32le", &R::values_f32le), field("semantic_parameters", &R::semantic_parameters));
}

}  // namespace quarvel_seismic::contracts::operations
