// Gassmann fluid substitution.

#include "quarvel_compute/registry/gassmann.hpp"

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
namespace gassmann_test {

using testing::bits_text;
using testing::bits_texts;
using testing::kMissing;
using testing::log_curve;
using testing::outcome;
using T = CurveSemanticType;
using V = ComputeParameterValue;

const double kInf = std::numeric_limits<double>::infinity();

// Checks that a percent marker in the unit wins, and that the size of the value decides only when
// there is none.
TEST(PorosityToFraction, UnitTextThenSize) {
  struct Case {
    std::optional<std::string> unit;
    double value;
    std::optional<double> fraction;
  };
  // "p.u." contains no marker because the dot splits "pu", so its 25 is converted by size, as for
  // "dec". The "%" with 0.25 shows that a marker also applies to values below 1, and the bare 1
  // shows that the size limit itself is not percent.
  const std::vector<Case> cases = {
      {"%", 25, 0.25},
      {" PCT ", 25, 0.25},
      {"Percent", 25, 0.25},
      {"PU", 25, 0.25},
      {"p.u.", 25, 0.25},
      {"dec", 25, 0.25},
      {std::nullopt, 25, 0.25},
      {"%", 0.25, 0.25 / 100},
      {"%", 150, std::nullopt},
      {std::nullopt, 1, 1.0},
      {std::nullopt, 0, 0.0},
      {std::nullopt, 100, 1.0},
      {std::nullopt, 150, std::nullopt},
      {"v/v", 0.3, 0.3},
      {std::nullopt, -0.1, std::nullopt},
      {std::nullopt, kInf, std::nullopt},
      {"%", std::nan(""), std::nullopt},
      {std::nullopt, -0.0, -0.0},
  };
  // Comparing bit texts tells -0.0 from 0.0 and handles absent results in the same way as present
  // ones.
  for (const auto& c : cases)
    EXPECT_EQ(bits_text(porosity_to_fraction(c.unit, c.value)), bits_text(c.fraction))
        << c.unit.value_or("-") << " " << c.value;
}

struct Curves {
  LogCurveData vp, vs, rho, phi;
  // The map holds references to the members, so the Curves object must outlive every use of the
  // result.
  BoundLogInputs bound() const {
    return {{"vp_curve", std::cref(vp)},
            {"vs_curve", std::cref(vs)},
            {"density_curve", std::cref(rho)},
            {"porosity_curve", std::cref(phi)}};
  }
};

// Without phi_unit the porosity is read by size, which the percent sample in the next tests relies
// on.
Curves sample_curves(std::vector<double> vp, std::vector<double> vs, std::vector<double> rho, std::vector<double> phi,
                     std::optional<std::string> phi_unit = {}) {
  return {log_curve("VP", T::PVelocity, std::move(vp)), log_curve("VS", T::SVelocity, std::move(vs)),
          log_curve("RHOB", T::BulkDensity, std::move(rho)),
          log_curve("PHIE", T::EffectivePorosity, std::move(phi), std::move(phi_unit))};
}

// Traces one sample by hand, then checks that the three curve functions give the same numbers as
// the single-sample call.
TEST(Gassmann, TheDefaultSample) {
  const auto sub =
      gassmann_substitution_sample(std::nullopt, std::nullopt, GassmannParameters{}, 3000, 1500, 2.3, 0.25);
  ASSERT_TRUE(sub);
  // mu = 2.3 * 1.5^2, K1 = 13.8, rho2 = 2.1, K2 about 9.29 GPa.
  const double mu = 2.3 * (1500.0 * 1500.0) * 1e-6;
  const double rho2 = 2.3 - 0.25 * 1.0 + 0.25 * 0.2;
  EXPECT_NEAR(rho2, 2.1, 1e-12);
  // Works back from Vp: 2.776 squared times 2.1 is about 16.19, and taking off 4/3 of mu, 6.9,
  // leaves K2.
  const double k2 = (sub->first / 1000) * (sub->first / 1000) * rho2 - (4.0 / 3.0) * mu;
  EXPECT_NEAR(k2, 9.29, 0.01);
  // Vp falls from 3000 because the loss of bulk modulus outweighs the lower density, while Vs
  // rises from 1500 because only the density changes.
  EXPECT_NEAR(sub->first, 2776, 1);
  EXPECT_NEAR(sub->second, 1570, 1);
  // Exact equality holds only while mu and rho2 are built with the same order of operations as in
  // the kernel.
  EXPECT_EQ(sub->second, 1000 * std::sqrt(mu / rho2));

  // "v/v" holds no percent marker and 0.25 is not above 1, so the porosity passes unchanged and
  // the curves can be compared exactly with the sample.
  const Curves c = sample_curves({3000}, {1500}, {2.3}, {0.25}, "v/v");
  const auto vp = GassmannSubstitutedVpFunction().execute(c.bound(), {}, std::nullopt);
  const auto vs = GassmannSubstitutedVsFunction().execute(c.bound(), {}, std::nullopt);
  const auto rho = GassmannSubstitutedDensityFunction().execute(c.bound(), {}, std::nullopt);
  EXPECT_EQ(vp.values[0], sub->first);
  EXPECT_EQ(vs.values[0], sub->second);
  EXPECT_EQ(rho.values[0], rho2);
  EXPECT_EQ(vp.curve_name, "VP_GASS");
  EXPECT_EQ(vp.unit, "m/s");
  EXPECT_EQ(vp.description, "Gassmann substituted Vp from VP, VS, RHOB, and PHIE");
  EXPECT_EQ(vs.curve_name, "VS_GASS");
  EXPECT_EQ(vs.semantic_type, T::SVelocity);
  EXPECT_EQ(vs.description, "Gassmann substituted Vs from VP, VS, RHOB, and PHIE");
  EXPECT_EQ(rho.curve_name, "RHOB_GASS");
  EXPECT_EQ(rho.unit, "g/cc");
  EXPECT_EQ(rho.semantic_type, T::BulkDensity);
  EXPECT_EQ(rho.description, "Gassmann substituted density from RHOB and PHIE");
  // A mnemonic given by the caller replaces the fallback name.
  EXPECT_EQ(GassmannSubstitutedVpFunction().execute(c.bound(), {}, "VP2").original_mnemonic, "VP2");
}

TEST(Gassmann, SamplesThatCannotBeSubstituted) {
  // Positions: ok, porosity 0, vp 0, vs -1, missing vp, missing porosity, density 0, density kg/m3 by size,
  // porosity percent by size, 150 % porosity.
  const Curves c = sample_curves({3000, 3000, 0, 3000, kMissing, 3000, 3000, 3000, 3000, 3000},
                                 {1500, 1500, 1500, -1, 1500, 1500, 1500, 1500, 1500, 1500},
                                 {2.3, 2.3, 2.3, 2.3, 2.3, 2.3, 0, 2300, 2.3, 2.3},
                                 {0.25, 0, 0.25, 0.25, 0.25, kMissing, 0.25, 0.25, 25, 150});
  // The empty braces give the struct defaults, the same values that execute resolves from an empty
  // parameter map.
  const auto ok = gassmann_substitution_sample(std::nullopt, std::nullopt, {}, 3000, 1500, 2.3, 0.25)->first;
  const std::string v = bits_text(ok);
  // The outputs keep their positions, so a rejected sample leaves a gap and does not shift its
  // neighbours. The 2300 density and the 25 porosity must land on exactly the same bits as 2.3 and
  // 0.25.
  EXPECT_EQ(
      bits_texts(GassmannSubstitutedVpFunction().execute(c.bound(), {}, std::nullopt).values),
      (std::vector<std::string>{v, "missing", "missing", "missing", "missing", "missing", "missing", v, v, "missing"}));
  // The density function ignores the velocities.
  const std::string r = bits_text(2.3 - 0.25 * 1.0 + 0.25 * 0.2);
  // Positions 2 to 4, counted from zero, have a bad or missing velocity and still give a density.
  // Zero porosity stays missing here too.
  EXPECT_EQ(bits_texts(GassmannSubstitutedDensityFunction().execute(c.bound(), {}, std::nullopt).values),
            (std::vector<std::string>{r, "missing", r, r, r, "missing", "missing", r, r, "missing"}));
  // The mineral modulus equal to the initial fluid's: every velocity missing, the density still computed.
  const ComputeParameters same = {{"matrix_bulk_modulus_gpa", V::Number(2.3)}};
  // With K0 = Kfl1 = 2.3 a divisor of the kernel is zero, so it returns before dividing.
  for (const auto& x : GassmannSubstitutedVsFunction().execute(c.bound(), same, std::nullopt).values)
    EXPECT_EQ(x, std::nullopt);
  // Exact equality is fair here: 0.25 * 0.2 only scales by a power of two and gives the same
  // double as 0.05.
  EXPECT_EQ(GassmannSubstitutedDensityFunction().execute(c.bound(), same, std::nullopt).values[0], 2.3 - 0.25 + 0.05);
  // A substituted density that is not positive.
  const ComputeParameters light = {{"initial_fluid_density_gcc", V::Number(20)}};
  // 2.3 - 0.25 * 20 + 0.05 is -2.65, so the density function and the kernel must both reject the
  // sample.
  EXPECT_EQ(GassmannSubstitutedDensityFunction().execute(c.bound(), light, std::nullopt).values[0], std::nullopt);
  EXPECT_EQ(GassmannSubstitutedVpFunction().execute(c.bound(), light, std::nullopt).values[0], std::nullopt);
}

TEST(Gassmann, ParametersInputsAndValidation) {
  // Ties the fallbacks in resolve_gassmann_parameters to the member initializers of the struct.
  EXPECT_EQ(resolve_gassmann_parameters({}), GassmannParameters{});
  // The number is taken, but the text "0.5" is not parsed as one, so that parameter keeps its
  // default of 0.2.
  const auto g = resolve_gassmann_parameters(
      {{"matrix_bulk_modulus_gpa", V::Number(40)}, {"substituted_fluid_density_gcc", V::String("0.5")}});
  EXPECT_EQ(g.k0, 40);
  EXPECT_EQ(g.rho_fl2, 0.2);
  const auto defs = gassmann_parameters();
  // An assertion that stops the test, since defs[4] is read further down.
  ASSERT_EQ(defs.size(), 5u);
  for (const auto& d : defs) {
    const auto& n = std::get<NumberParameterDefinition>(d);
    EXPECT_EQ(n.min, 1e-6);
    EXPECT_EQ(n.max, std::nullopt);
  }
  // Pins the serialized form: the field order, the minimum written as 1e-6 and the absent maximum
  // as null.
  EXPECT_EQ(quarvel_platform::json::to_compact(defs[4]),
            R"({"Number":{"name":"substituted_fluid_density_gcc","label":"Substituted Fluid Density",)"
            R"("description":"Substituted pore-fluid density in g/cc.","default":0.2,"min":1e-6,"max":null,)"
            R"("unit":"g/cc"}})");

  const Curves c = sample_curves({3000}, {1500}, {2.3}, {0.25});
  const BoundLogInputs density_only = {{"density_curve", std::cref(c.rho)}};
  // Lacks both vs and density, so the error expected below also pins the lookup order, with vs
  // reported first.
  const BoundLogInputs no_vs = {{"vp_curve", std::cref(c.vp)}, {"porosity_curve", std::cref(c.phi)}};
  EXPECT_EQ(outcome([&] { GassmannSubstitutedDensityFunction().execute({}, {}, std::nullopt); }),
            "Validation error: density curve is required");
  EXPECT_EQ(outcome([&] { GassmannSubstitutedDensityFunction().execute(density_only, {}, std::nullopt); }),
            "Validation error: porosity curve is required");
  EXPECT_EQ(outcome([&] { GassmannSubstitutedVpFunction().execute(no_vs, {}, std::nullopt); }),
            "Validation error: vs curve is required");
  EXPECT_EQ(outcome([&] { GassmannSubstitutedVsFunction().execute(density_only, {}, std::nullopt); }),
            "Validation error: vp curve is required");

  // From here the calls go through the registry, which checks parameters and bindings; the direct
  // execute calls above reported only absent curves.
  ComputeRegistry r;
  const std::vector<LogCurveData> curves = {c.vp, c.vs, c.rho, c.phi};
  // Maps each input name to a curve name, and the latter must match the names set in
  // sample_curves.
  const CurveBindings b = {
      {"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", "RHOB"}, {"porosity_curve", "PHIE"}};
  // Zero is below the declared minimum of 1e-6, which the message prints in full decimals.
  EXPECT_EQ(outcome([&] {
              r.run_log_compute("rock_physics:gassmann_substituted_vp", curves, b,
                                {{"matrix_bulk_modulus_gpa", V::Number(0)}}, std::nullopt);
            }),
            "Validation error: parameter 'matrix_bulk_modulus_gpa' must be >= 0.000001");
  // Density and porosity are unbound as well; vs is named because it comes next in the input
  // specs.
  EXPECT_EQ(outcome([&] {
              r.run_log_compute("rock_physics:gassmann_substituted_vs", curves, {{"vp_curve", "VP"}}, {}, std::nullopt);
            }),
            "Validation error: compute binding 'vs_curve' is required");
  // The porosity input accepts either porosity type, and names both when refused.
  EXPECT_EQ(outcome([&] {
              r.run_log_compute("rock_physics:gassmann_substituted_density", curves,
                                {{"density_curve", "RHOB"}, {"porosity_curve", "VP"}}, {}, std::nullopt);
            }),
            "Validation error: curve bound to 'porosity_curve' has semantic type 'P-wave Velocity' but expected "
            "Effective Porosity, Neutron Porosity");
}

}  // namespace gassmann_test
}  // namespace
}  // namespace quarvel_compute::registry
