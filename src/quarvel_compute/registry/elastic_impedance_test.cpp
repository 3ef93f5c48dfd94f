// Elastic and extended elastic impedance with their reference terms.

#include "quarvel_compute/registry/elastic_impedance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quarvel_compute/registry/registry.hpp"
#include "quarvel_compute/testing/curves.hpp"
#include "quarvel_compute/testing/las_outcome.hpp"

namespace quarvel_compute::registry {
namespace {

using testing::kMissing;
using testing::log_curve;
using testing::outcome;
using T = CurveSemanticType;
using V = ComputeParameterValue;

const double kInf = std::numeric_limits<double>::infinity();

// bound() hands out references to the members, so the object must stay alive as long as the inputs
// made from it are in use.
struct Curves {
  LogCurveData vp, vs, rho;
  BoundLogInputs bound() const {
    return {{"vp_curve", std::cref(vp)}, {"vs_curve", std::cref(vs)}, {"density_curve", std::cref(rho)}};
  }
};

// Both positions have Vs/Vp = 0.5, so k is exactly 0.25, and the means 2500, 1250 and 2.25 are
// exact in binary too. That is what lets the tests below compare with EXPECT_EQ.
Curves worked_example(std::optional<std::string> density_unit = {}) {
  return {log_curve("VP", T::PVelocity, {3000, 2000}), log_curve("VS", T::SVelocity, {1500, 1000}),
          log_curve("RHOB", T::BulkDensity, {2.5, 2.0}, std::move(density_unit))};
}

TEST(ImpedanceReferenceTerms, MeansOverUsablePositions) {
  const Curves c = worked_example();
  EXPECT_EQ(impedance_reference_terms(c.vp, c.vs, c.rho), (ImpedanceReferenceTerms{2500, 1250, 2.25, 0.25}));
  // Missing, non-positive velocities and densities read as kg/m3 by size.
  const Curves skip = {log_curve("VP", T::PVelocity, {3000, kMissing, -1, 2000, 3000}),
                       log_curve("VS", T::SVelocity, {1500, 1000, 1000, 800, 1500}),
                       log_curve("RHOB", T::BulkDensity, {2500, 2.0, 2.0, 2200, 0})};
  // Positions 0 and 3 survive: position 1 lacks vp, 2 has a negative vp and 4 a zero density. The
  // means are then (3000 + 2000) / 2 = 2500 and (1500 + 800) / 2 = 1150.
  const auto t = impedance_reference_terms(skip.vp, skip.vs, skip.rho);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->vp0, 2500);
  EXPECT_EQ(t->vs0, 1150);
  // Exact equality holds because the expectation adds and divides in the same order as the code;
  // the decimal 2.35 on the next line is compared with a rounding allowance instead.
  EXPECT_EQ(t->rho0, (2.5 + 2.2) / 2);
  EXPECT_DOUBLE_EQ(t->rho0, 2.35);
  // The mean of 0.25 and 0.16, about 0.205, written out in the code's own order of operations.
  EXPECT_EQ(t->k, ((1500.0 / 3000.0) * (1500.0 / 3000.0) + (800.0 / 2000.0) * (800.0 / 2000.0)) / 2);
  const Curves none = {log_curve("VP", T::PVelocity, {3000}), log_curve("VS", T::SVelocity, {1500}),
                       log_curve("RHOB", T::BulkDensity, {kMissing})};
  // The velocities are fine here, but the only position has no density, so nothing is counted.
  EXPECT_EQ(impedance_reference_terms(none.vp, none.vs, none.rho), std::nullopt);
}

TEST(ElasticImpedance, ValuesAtTheEdgeCaseAngles) {
  const Curves c = worked_example();
  ElasticImpedanceFunction ei;
  ExtendedElasticImpedanceFunction eei;
  auto ei_at = [&](double angle) { return ei.execute(c.bound(), {{"angle_deg", V::Number(angle)}}, std::nullopt); };
  auto eei_at = [&](double chi) { return eei.execute(c.bound(), {{"chi_deg", V::Number(chi)}}, std::nullopt); };
  // No parameter is passed, so the angle falls back to 0 and each value is plainly vp times
  // density: 3000 * 2.5 and 2000 * 2.0.
  const auto zero = ei.execute(c.bound(), {}, std::nullopt);
  EXPECT_EQ(zero.values, (std::vector<std::optional<double>>{7500.0, 4000.0}));
  struct Case {
    ComputedCurve out;
    double first, second, tolerance;
  };
  // The tolerance of 10 belongs to expectations given to three digits, 1e-9 to those with a closed
  // form. At chi 45 both samples give 2500 * 2.25 = 5625: with k = 0.25 the density exponent is 0,
  // and the equal vp and vs ratios cancel.
  const std::vector<Case> cases = {
      {ei_at(30), 7.09e3, 4.28e3, 10}, {ei_at(45), 7.12e3, 4.24e3, 10},   {eei_at(0), 7500, 4000, 1e-9},
      {eei_at(45), 5625, 5625, 1e-9},  {eei_at(-45), 8.45e3, 3.47e3, 10},
  };
  for (const auto& k : cases) {
    ASSERT_EQ(k.out.values.size(), 2u);
    EXPECT_NEAR(*k.out.values[0], k.first, k.tolerance);
    EXPECT_NEAR(*k.out.values[1], k.second, k.tolerance);
  }
  EXPECT_EQ(zero.semantic_parameters, (std::map<std::string, double>{{"incident_angle_deg", 0},
                                                                     {"normalization_reference_density_g_cc", 2.25},
                                                                     {"normalization_reference_vp_m_per_s", 2500},
                                                                     {"normalization_reference_vs_m_per_s", 1250},
                                                                     {"velocity_ratio_k", 0.25}}));
  // std::map sorts its keys, so the chi key comes before the normalization and velocity ones and
  // begin() finds it.
  EXPECT_EQ(eei_at(-45).semantic_parameters.begin()->first, "chi_angle_deg");
  EXPECT_EQ(eei_at(-45).semantic_parameters.begin()->second, -45);
  // The per-sample functions agree with the runs.
  const ImpedanceReferenceTerms t{2500, 1250, 2.25, 0.25};
  // Exact equality is fair because both routes evaluate the same struct with the same terms; t
  // repeats the means of the worked example.
  EXPECT_EQ(normalized_elastic_impedance_sample(3000, 1500, 2.5, 30, t), ei_at(30).values[0]);
  EXPECT_EQ(extended_elastic_impedance_sample(2000, 1000, 2.0, -45, t), eei_at(-45).values[1]);
  // A zero velocity and an infinite one are both turned away before any power is taken.
  EXPECT_EQ(normalized_elastic_impedance_sample(3000, 0, 2.5, 30, t), std::nullopt);
  EXPECT_EQ(extended_elastic_impedance_sample(kInf, 1500, 2.5, 30, t), std::nullopt);
}

TEST(ElasticImpedance, DensityUnitsNamesAndDescriptions) {
  const Curves kg = worked_example("kg/m3");
  // 2.5 and 2.0 read as kg/m3 both in the reference terms and in every sample.
  const auto t = impedance_reference_terms(kg.vp, kg.vs, kg.rho);
  // The unit text wins over the size of the number: 2.5 would pass for g/cc, yet under kg/m3 it
  // becomes 0.0025.
  EXPECT_EQ(t->rho0, (0.0025 + 0.002) / 2);
  ElasticImpedanceFunction ei;
  // The run would give a different value if its samples and its reference terms read the density
  // differently at other angles; at angle 0 this checks the sample conversion alone, since the
  // normalising factors are 1.
  EXPECT_EQ(ei.execute(kg.bound(), {}, std::nullopt).values[0], 3000 * 0.0025);
  Curves named = worked_example();
  named.vp.curve_name = "VP";
  named.vs.curve_name = "VS";
  named.rho.curve_name = "RHOB";
  const auto out = ei.execute(named.bound(), {{"angle_deg", V::Number(30)}}, std::nullopt);
  EXPECT_EQ(out.curve_name, "EI");
  EXPECT_EQ(out.unit, "(m/s)*(g/cc)");
  EXPECT_EQ(out.semantic_type, T::ElasticImpedance);
  EXPECT_EQ(out.description, "Elastic impedance from VP, VS, and RHOB at 30 deg");
  // A caller's mnemonic does not enter the description, which goes on naming the input curves and
  // the angle actually used, 12.5 and not the 30 in the name.
  EXPECT_EQ(ei.execute(named.bound(), {{"angle_deg", V::Number(12.5)}}, "EI30").description,
            "Elastic impedance from VP, VS, and RHOB at 12.5 deg");
  const auto e = ExtendedElasticImpedanceFunction().execute(named.bound(), {{"chi_deg", V::Number(-45)}}, "X");
  EXPECT_EQ(e.curve_name, "X");
  EXPECT_EQ(e.original_mnemonic, "X");
  EXPECT_EQ(e.description, "Extended elastic impedance from VP, VS, and RHOB at chi -45 deg");
  EXPECT_EQ(ExtendedElasticImpedanceFunction().execute(named.bound(), {}, std::nullopt).curve_name, "EEI");
}

// Two checks are told apart by their messages: the registry applies the parameter definition's
// bounds, while a direct execute has only its own range check.
TEST(ElasticImpedance, AngleRangesThroughTheRegistryAndDirectly) {
  const Curves c = worked_example();
  const std::vector<LogCurveData> curves = {c.vp, c.vs, c.rho};
  const CurveBindings b = {{"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", "RHOB"}};
  ComputeRegistry r;
  auto via_registry = [&](const char* id, const char* key, V angle) {
    return outcome([&] { r.run_log_compute(id, curves, b, {{key, angle}}, std::nullopt); });
  };
  const char* ei = "rock_physics:elastic_impedance";
  const char* eei = "rock_physics:extended_elastic_impedance";
  EXPECT_EQ(via_registry(ei, "angle_deg", V::Number(0)), "ok");
  EXPECT_EQ(via_registry(ei, "angle_deg", V::Number(89)), "ok");
  EXPECT_EQ(via_registry(ei, "angle_deg", V::Number(89.5)), "Validation error: parameter 'angle_deg' must be <= 89");
  EXPECT_EQ(via_registry(ei, "angle_deg", V::Number(90)), "Validation error: parameter 'angle_deg' must be <= 89");
  EXPECT_EQ(via_registry(eei, "chi_deg", V::Number(-90)), "ok");
  EXPECT_EQ(via_registry(eei, "chi_deg", V::Number(90)), "ok");
  EXPECT_EQ(via_registry(eei, "chi_deg", V::Number(90.5)), "Validation error: parameter 'chi_deg' must be <= 90");
  // A text angle stands for 0.
  const auto text_angle = r.run_log_compute(ei, curves, b, {{"angle_deg", V::String("30")}}, std::nullopt);
  // The text "30" is not parsed. The values are those of angle 0, and 0 is also what gets
  // recorded, so the parameters still describe the curve truthfully.
  EXPECT_EQ(text_angle.curve.values[0], 7500.0);
  EXPECT_EQ(text_angle.curve.semantic_parameters.at("incident_angle_deg"), 0.0);

  auto direct = [&](const LogComputeFunction& f, const char* key, double angle) {
    return outcome([&] { f.execute(c.bound(), {{key, V::Number(angle)}}, std::nullopt); });
  };
  ElasticImpedanceFunction f;
  ExtendedElasticImpedanceFunction g;
  const std::string ei_range = "Validation error: parameter 'angle_deg' must be in [0, 90) degrees";
  const std::string eei_range = "Validation error: parameter 'chi_deg' must be in [-90, 90] degrees";
  // The registry refused this same angle above; execute itself accepts anything below 90.
  EXPECT_EQ(direct(f, "angle_deg", 89.5), "ok");
  // 90 itself is outside the half-open range, and NaN is listed because it would slip through
  // plain comparisons.
  for (double bad : {90.0, -0.5, kInf, -kInf, std::nan("")}) EXPECT_EQ(direct(f, "angle_deg", bad), ei_range) << bad;
  for (double bad : {90.5, -90.5, kInf, -kInf, std::nan("")}) EXPECT_EQ(direct(g, "chi_deg", bad), eei_range) << bad;
}

TEST(ElasticImpedance, Failures) {
  const Curves c = worked_example();
  // All three inputs are present, so the lookups succeed and the failure can come only from the
  // reference terms.
  const Curves unusable = {c.vp, c.vs, log_curve("RHOB", T::BulkDensity, {kMissing, kMissing})};
  ElasticImpedanceFunction ei;
  ExtendedElasticImpedanceFunction eei;
  const BoundLogInputs vs_only = {{"vs_curve", std::cref(c.vs)}};
  const BoundLogInputs no_density = {{"vp_curve", std::cref(c.vp)}, {"vs_curve", std::cref(c.vs)}};
  // Each call runs while the array is being initialised; the loop at the end merely compares the
  // collected texts.
  const struct {
    std::string got, expected;
  } cases[] = {
      // Inputs are looked up before the angle is read.
      {outcome([&] {
         // The angle of 95 is out of range as well, so getting the vp message shows that the
         // lookup came first.
         ei.execute(vs_only, {{"angle_deg", V::Number(95)}}, std::nullopt);
       }),
       "Validation error: vp curve is required"},
      {outcome([&] {
         eei.execute({{"vp_curve", std::cref(c.vp)}}, {}, std::nullopt);
       }),
       "Validation error: vs curve is required"},
      {outcome([&] { ei.execute(no_density, {}, std::nullopt); }), "Validation error: density curve is required"},
      {outcome([&] { ei.execute(unusable.bound(), {}, std::nullopt); }),
       "Validation error: elastic impedance requires at least one positive Vp, Vs, and density sample"},
      {outcome([&] { eei.execute(unusable.bound(), {}, std::nullopt); }),
       "Validation error: extended elastic impedance requires at least one positive Vp, Vs, and density sample"},
      // The angle is checked before the reference terms.
      {outcome([&] {
         // Density is missing throughout and the angle is bad; the angle message shows that the
         // averaging was not reached.
         ei.execute(unusable.bound(), {{"angle_deg", V::Number(90)}}, std::nullopt);
       }),
       "Validation error: parameter 'angle_deg' must be in [0, 90) degrees"},
  };
  for (const auto& k : cases) EXPECT_EQ(k.got, k.expected);
}

}  // namespace
}  // namespace quarvel_compute::registry
