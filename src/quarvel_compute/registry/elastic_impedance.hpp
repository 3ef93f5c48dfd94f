#pragma once
// Angle-dependent impedance logs: the normalised elastic impedance at an
// incident angle and the extended elastic impedance at a rotation angle chi.
// Both normalise by reference terms drawn from the curves themselves (mean
// Vp, Vs and density, and the mean squared Vs/Vp ratio over the usable
// samples) and record them with the angle as semantic parameters.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quarvel_compute/registry/interfaces.hpp"

namespace quarvel_compute::registry {

struct ImpedanceReferenceTerms {
  double vp0 = 0.0;   // mean P-wave velocity, m/s
  double vs0 = 0.0;   // mean S-wave velocity, m/s
  double rho0 = 0.0;  // mean density, g/cc
  double k = 0.0;     // mean of (Vs/Vp)² per sample
  friend bool operator==(const ImpedanceReferenceTerms&, const ImpedanceReferenceTerms&) = default;
};

// Means over the positions (walked in step, up to the shortest curve) where
// every sample is present, the density converts and both velocities are
// positive; sums run in sample order. Nothing when no position is usable.
std::optional<ImpedanceReferenceTerms> impedance_reference_terms(const LogCurveData& vp, const LogCurveData& vs,
                                                                 const LogCurveData& density);

// The angle under `angle_key` and the four terms under their fixed names.
std::map<std::string, double> impedance_semantic_parameters(std::string_view angle_key, double angle_deg,
                                                            const ImpedanceReferenceTerms& terms);

// vp^a · vs^b · r^c · Vp0^(1−a) · Vs0^(−b) · ρ0^(1−c) with a = 1 + tan²θ,
// b = −8·K·sin²θ, c = 1 − 4·K·sin²θ; nothing unless vp, vs and r are finite
// and positive.
std::optional<double> normalized_elastic_impedance_sample(double vp, double vs, double density_gcc, double angle_deg,
                                                          const ImpedanceReferenceTerms& terms);

// Vp0·ρ0 · (vp/Vp0)^p · (vs/Vs0)^q · (r/ρ0)^s with p = cos χ + sin χ,
// q = −8·K·sin χ, s = cos χ − 4·K·sin χ; the same guard.
std::optional<double> extended_elastic_impedance_sample(double vp, double vs, double density_gcc, double chi_deg,
                                                        const ImpedanceReferenceTerms& terms);

class ElasticImpedanceFunction final : public LogComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  // Refuses an angle outside [0, 90) itself (the definition's bounds are
  // 0 to 89).
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

class ExtendedElasticImpedanceFunction final : public LogComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeInputSpec> input_specs() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  // Refuses a chi outside [-90, 90].
  ComputedCurve execute(const BoundLogInputs& inputs, const ComputeParameters& parameters,
                        const std::optional<std::string>& output_mnemonic) const override;
};

}  // namespace quarvel_compute::registry
