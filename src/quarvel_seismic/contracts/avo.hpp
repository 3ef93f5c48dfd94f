/*
 * Defines the messages exchanged with two AVO calculators and, next to each type, the function
 * that maps it to JSON. A request is decoded through its record, its method selects the
 * calculation, and the result goes out in a response that has the method, shape and schema version
 * as well. Sample results travel as little-endian 32-bit floats written as byte arrays, while
 * request inputs are ordinary JSON numbers. Enumerators and their JSON names are paired by
 * position, so the two lists must change together.
 */
#pragma once
// Request and response documents of the AVO reflectivity and the AVO
// intercept-gradient attribute calculators. Requests are only read,
// responses only written; the calculators check the values.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/defaults.hpp"
#include "quarvel_seismic/contracts/sample_bytes.hpp"

namespace quarvel_seismic::contracts::operations {

// The order is tied to the name list below: Fatti is the fifth enumerator and "fatti" the fifth
// name. Inserting a method in only one of the lists would shift the names of those after it.
enum class AvoReflectivityMethod {
  ShueyTwoTerm,
  ShueyThreeTerm,
  AkiRichards,
  AkiRichardsAlt,
  Fatti,
  Bortfeld,
  Hilterman,
  ApproxZoeppritzPp,
  ZoeppritzPp,
};

// The pointer is an unnamed tag that is not read; its type alone selects this overload.
constexpr auto json_enum(AvoReflectivityMethod*) {
  return quarvel_platform::json::enum_names<AvoReflectivityMethod>(
      "AvoReflectivityMethod", {"shuey_two_term", "shuey_three_term", "aki_richards", "aki_richards_alt", "fatti",
                                "bortfeld", "hilterman", "approx_zoeppritz_pp", "zoeppritz_pp"});
}

// Which optional outputs a method fills: the imaginary part for the exact
// Zoeppritz solution, intercept and gradient for the two Shuey forms.
constexpr bool avo_method_fills_pp_imag(AvoReflectivityMethod m) { return m == AvoReflectivityMethod::ZoeppritzPp; }
// No method satisfies both this test and the one above, so a response that follows them has the
// imaginary part or the intercept and gradient, or none of the three.
constexpr bool avo_method_fills_intercept_gradient(AvoReflectivityMethod m) {
  return m == AvoReflectivityMethod::ShueyTwoTerm || m == AvoReflectivityMethod::ShueyThreeTerm;
}

// Upper and lower describe the two sides of the reflecting interface. Nothing here ties the vector
// lengths to sample_shape or to each other, so a decoded request may still be inconsistent. The
// initial method serves objects built in code; in JSON the method is required.
struct AvoReflectivityRequest {
  std::uint32_t schema_version = default_pipeline_schema_version();
  AvoReflectivityMethod method = AvoReflectivityMethod::ShueyTwoTerm;
  std::vector<std::uint64_t> sample_shape;
  std::vector<float> angles_deg;
  std::vector<float> upper_vp_m_per_s;
  std::vector<float> upper_vs_m_per_s;
  std::vector<float> upper_density_g_cc;
  std::vector<float> lower_vp_m_per_s;
  std::vector<float> lower_vs_m_per_s;
  std::vector<float> lower_density_g_cc;

  friend bool operator==(const AvoReflectivityRequest&, const AvoReflectivityRequest&) = default;
};

constexpr auto json_record(AvoReflectivityRequest*) {
  using namespace quarvel_platform::json;
  using R = AvoReflectivityRequest;
  // A missing schema_version is filled by the default function, but an explicit null is refused.
  // The field order is also the element order when a request is given as a JSON array, so moving a
  // field changes what such input means.
  return record<R>(
      "AvoReflectivityRequest", defaulted("schema_version", &R::schema_version, &default_pipeline_schema_version),
      field("method", &R::method), field("sample_shape", &R::sample_shape), field("angles_deg", &R::angles_deg),
      field("upper_vp_m_per_s", &R::upper_vp_m_per_s), field("upper_vs_m_per_s", &R::upper_vs_m_per_s),
      field("upper_density_g_cc", &R::upper_density_g_cc), field("lower_vp_m_per_s", &R::lower_vp_m_per_s),
      field("lower_vs_m_per_s", &R::lower_vs_m_per_s), field("lower_density_g_cc", &R::lower_density_g_cc));
}

// The shape and angles are needed to interpret the flat sample arrays: with shape [1,2] and two
// angles, pp_real_f32le has 2 x 2 = 4 values.
struct AvoReflectivityResponse {
  std::uint32_t schema_version = default_pipeline_schema_version();
  AvoReflectivityMethod method = AvoReflectivityMethod::ShueyTwoTerm;
  std::vector<std::uint64_t> sample_shape;
  std::vector<float> angles_deg;
  // Angle-major: all samples of the first angle, then the second, ...
  F32LeSamples pp_real_f32le;
  // No value means the output does not apply to the method, which differs from an output that is
  // present but has no samples.
  std::optional<F32LeSamples> pp_imag_f32le;
  std::optional<F32LeSamples> intercept_f32le;
  std::optional<F32LeSamples> gradient_f32le;

  friend bool operator==(const AvoReflectivityResponse&, const AvoReflectivityResponse&) = default;
};

constexpr auto json_record(AvoReflectivityResponse*) {
  using namespace quarvel_platform::json;
  using R = AvoReflectivityResponse;
  // The optional outputs are written as null when absent, so a reader finds the same keys whatever
  // the method.
  return record<R>("AvoReflectivityResponse", field("schema_version", &R::schema_version), field("method", &R::method),
                   field("sample_shape", &R::sample_shape), field("angles_deg", &R::angles_deg),
                   field("pp_real_f32le", &R::pp_real_f32le), optional("pp_imag_f32le", &R::pp_imag_f32le),
                   optional("intercept_f32le", &R::intercept_f32le), optional("gradient_f32le", &R::gradient_f32le));
}

enum class AvoInterceptGradientAttributeMethod { ChiProjection, FluidFactor };

// Paired by position with the two enumerators above.
constexpr auto json_enum(AvoInterceptGradientAttributeMethod*) {
  return quarvel_platform::json::enum_names<AvoInterceptGradientAttributeMethod>("AvoInterceptGradientAttributeMethod",
                                                                                 {"chi_projection", "fluid_factor"});
}

// One request type serves both methods, so the two parameters at the end are optional and decoding
// does not check that the chosen method has the one it needs.
struct AvoInterceptGradientAttributeRequest {
  std::uint32_t schema_version = default_pipeline_schema_version();
  AvoInterceptGradientAttributeMethod method = AvoInterceptGradientAttributeMethod::ChiProjection;
  std::vector<std::uint64_t> sample_shape;
  std::vector<float> intercept;
  std::vector<float> gradient;
  std::optional<float> chi_angle_deg;
  std::optional<float> intercept_scalar;

  friend bool operator==(const AvoInterceptGradientAttributeRequest&,
                         const AvoInterceptGradientAttributeRequest&) = default;
};

constexpr auto json_record(AvoInterceptGradientAttributeRequest*) {
  using namespace quarvel_platform::json;
  using R = AvoInterceptGradientAttributeRequest;
  // The last two fields have no default function, so a missing key leaves them without a value
  // rather than zero.
  return record<R>("AvoInterceptGradientAttributeRequest",
                   defaulted("schema_version", &R::schema_version, &default_pipeline_schema_version),
                   field("method", &R::method), field("sample_shape", &R::sample_shape),
                   field("intercept", &R::intercept), field("gradient", &R::gradient),
                   defaulted("chi_angle_deg", &R::chi_angle_deg), defaulted("intercept_scalar", &R::intercept_scalar));
}

// The parameters are doubles, which hold every finite 32-bit input exactly; the written digits can
// therefore be longer than the request's, as 1.2 becomes 1.2000000476837158.
struct AvoInterceptGradientAttributeResponse {
  std::uint32_t schema_version = default_pipeline_schema_version();
  AvoInterceptGradientAttributeMethod method = AvoInterceptGradientAttributeMethod::ChiProjection;
  std::vector<std::uint64_t> sample_shape;
  // Always null for these attributes.
  std::optional<std::string> unit;
  F32LeSamples values_f32le;
  // Written in ascending byte order of the names.
  std::map<std::string, double> semantic_parameters;

  friend bool operator==(const AvoInterceptGradientAttributeResponse&,
                         const AvoInterceptGradientAttributeResponse&) = default;
};

constexpr auto json_record(AvoInterceptGradientAttributeResponse*) {
  using namespace quarvel_platform::json;
  using R = AvoInterceptGradientAttributeResponse;
  return record<R>("AvoInterceptGradientAttributeResponse", field("schema_version", &R::schema_version),
                   field("method", &R::method), field("sample_shape", &R::sample_shape), optional("unit", &R::unit),
                   field("values_f32le", &R::values_f32le), field("semantic_parameters", &R::semantic_parameters));
}

}  // namespace quarvel_seismic::contracts::operations
