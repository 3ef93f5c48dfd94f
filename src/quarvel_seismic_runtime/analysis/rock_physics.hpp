#pragma once
// Rock-physics and AVO intercept-gradient attributes: one value per sample
// from per-sample arrays, with the unit of the result and the parameters the
// computation used. Pure calculations; every failure is a SeismicStoreError
// whose message the user sees word for word.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_seismic/contracts/avo.hpp"
#include "quarvel_seismic/contracts/rock_physics.hpp"
#include "quarvel_seismic_runtime/analysis/kernel_outcome.hpp"

namespace quarvel_seismic_runtime::rock_physics {

using quarvel_seismic::contracts::operations::AvoInterceptGradientAttributeMethod;
using quarvel_seismic::contracts::operations::AvoInterceptGradientAttributeRequest;
using quarvel_seismic::contracts::operations::AvoInterceptGradientAttributeResponse;
using quarvel_seismic::contracts::operations::RockPhysicsAttributeMethod;
using quarvel_seismic::contracts::operations::RockPhysicsAttributeRequest;
using quarvel_seismic::contracts::operations::RockPhysicsAttributeResponse;

RockPhysicsAttributeResponse rock_physics_attribute(RockPhysicsAttributeRequest request);
AvoInterceptGradientAttributeResponse avo_intercept_gradient_attribute(AvoInterceptGradientAttributeRequest request);

// A per-sample input with its failure texts, built at compile time so the
// kernels never format or allocate.
struct SampleField {
  std::string_view name;
  const char* positive_message;  // "'{}' must contain positive finite samples"
  const char* finite_message;    // "'{}' must contain finite samples"
};

#define QUARVEL_SAMPLE_FIELD(n) \
  SampleField { n, "'" n "' must contain positive finite samples", "'" n "' must contain finite samples" }
inline constexpr SampleField kVp = QUARVEL_SAMPLE_FIELD("vp_m_per_s");
inline constexpr SampleField kVs = QUARVEL_SAMPLE_FIELD("vs_m_per_s");
inline constexpr SampleField kDensity = QUARVEL_SAMPLE_FIELD("density_g_cc");
inline constexpr SampleField kIntercept = QUARVEL_SAMPLE_FIELD("intercept");
inline constexpr SampleField kGradient = QUARVEL_SAMPLE_FIELD("gradient");
#undef QUARVEL_SAMPLE_FIELD

// The normalisation of the two elastic-impedance methods.
struct ImpedanceReferenceTerms {
  double vp_m_per_s = 0.0;    // α0
  double vs_m_per_s = 0.0;    // β0
  double density_g_cc = 0.0;  // ρ0
  double velocity_ratio_k = 0.0;

  friend bool operator==(const ImpedanceReferenceTerms&, const ImpedanceReferenceTerms&) = default;
};

using SemanticParameters = std::map<std::string, double>;

// ---------------------------------------------------------------- validators
// Each throws its message on failure.

std::size_t validate_sample_shape(const std::vector<std::uint64_t>& shape);
void validate_exact_len(std::string_view name, const std::vector<float>& values, std::size_t n);
// The array when given (after checking its length), else nullptr.
const std::vector<float>* optional_samples(const std::optional<std::vector<float>>& values, std::string_view name,
                                           std::size_t n);
const std::vector<float>& required_samples(const std::vector<float>* values, std::string_view name);
// The kernels' checks: finite and above 0, or only finite.
analysis::Outcome<double> validate_positive_sample(const SampleField& field, double value);
analysis::Outcome<double> validate_finite_sample(const SampleField& field, double value);
double validate_finite_scalar(std::optional<float> value, std::string_view name);
// Present, finite and in [0, 90) degrees.
double validate_incident_angle(std::optional<float> angle_deg);
// Present, finite and in [-90, 90] degrees.
double validate_chi_angle(std::optional<float> angle_deg);

// ---------------------------------------------------------------- impedance terms

// Means of vp, vs, density and (vs/vp)² over the samples where all three are
// finite and positive, summed in index order.
ImpedanceReferenceTerms impedance_reference_terms(const std::vector<float>& vp, const std::vector<float>& vs,
                                                  const std::vector<float>& density);
SemanticParameters impedance_semantic_parameters(std::string_view angle_key, const ImpedanceReferenceTerms& terms,
                                                 double angle_deg);
ImpedanceReferenceTerms impedance_reference_terms_from_map(const SemanticParameters& parameters);
std::optional<std::string> unit_for_method(RockPhysicsAttributeMethod method);

// ---------------------------------------------------------------- kernels

analysis::Outcome<double> acoustic_impedance_sample(double vp, double density);
analysis::Outcome<double> shear_impedance_sample(double vs, double density);
analysis::Outcome<double> lambda_rho_sample(double vp, double vs, double density);
analysis::Outcome<double> mu_rho_sample(double vs, double density);
analysis::Outcome<double> vp_vs_ratio_sample(double vp, double vs);
analysis::Outcome<double> poissons_ratio_sample(double vp, double vs);
analysis::Outcome<double> normalized_elastic_impedance_sample(const ImpedanceReferenceTerms& terms, double vp,
                                                              double vs, double density, double angle_deg);
analysis::Outcome<double> extended_elastic_impedance_sample(const ImpedanceReferenceTerms& terms, double vp, double vs,
                                                            double density, double chi_deg);

}  // namespace quarvel_seismic_runtime::rock_physics
