// Elastic log conversions and their shared helpers.

#include "quarvel_compute/registry/elastic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "quarvel_compute/registry/registry.hpp"
#include "quarvel_compute/testing/curves.hpp"
#include "quarvel_compute/testing/las_outcome.hpp"

namespace quarvel_compute::registry {
namespace {
namespace elastic_test {

using testing::bits_text;
using testing::bits_texts;
using testing::expected_texts;
using testing::kMissing;
using testing::log_curve;
using testing::outcome;
using T = CurveSemanticType;

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(SlownessToVelocity, BySizeNeverByUnit) {
  struct Case {
    double slowness;
    std::optional<double> velocity;
  };
  // The formula follows the size of the number: the cases from 50 to 1000 match 304800 / x, so
  // 1000 gives 304.8, while 2000 matches 1000000 / x and gives 500. Zero, negative zero and
  // negatives give nothing; infinity gives 0, and the smallest positive double overflows to
  // infinity.
  const std::vector<Case> cases = {
      {100, 3048},        {50, 6096},           {1000, 304.8}, {2000, 500},           {500, 609.6},   {0, std::nullopt},
      {-5, std::nullopt}, {-0.0, std::nullopt}, {kInf, 0},     {-kInf, std::nullopt}, {5e-324, kInf},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bits_text(slowness_to_velocity(c.slowness)), bits_text(c.velocity)) << c.slowness;
  // NaN comes back as a NaN value, not as an empty result, so callers cannot rely on the optional
  // alone to filter it.
  EXPECT_TRUE(std::isnan(*slowness_to_velocity(kNan)));
  // The curve's unit text is not read: 500 gives 609.6 m/s whatever it says.
  SonicToVpFunction f;
  // Both units must lead to the same three texts, and the missing sample must stay missing at its
  // own position.
  for (const char* unit : {"us/ft", "us/m"}) {
    const LogCurveData dt = log_curve("DT", T::Sonic, {500, 100, kMissing}, std::string(unit));
    EXPECT_EQ(bits_texts(f.execute({{"sonic_curve", std::cref(dt)}}, {}, std::nullopt).values),
              (std::vector<std::string>{"609.6", "3048", "missing"}));
  }
}

TEST(DensityToGcc, UnitTextThenSize) {
  struct Case {
    double value;
    std::optional<std::string> unit;
    std::optional<double> gcc;
  };
  // Without a unit, 10 is still taken as g/cc while 10.5 is divided by 1000. A kg/m3 text, matched
  // regardless of case and blanks, forces the division even for 2.3, but a g/cm3 text does not
  // prevent it for 2300. Zero, negative, infinite and NaN densities give nothing.
  const std::vector<Case> cases = {
      {2.3, std::nullopt, 2.3},
      {2300, std::nullopt, 2.3},
      {2300, "kg/m3", 2.3},
      {2300, "g/cm3", 2.3},  // by size
      {10, std::nullopt, 10},
      {10.5, std::nullopt, 10.5 / 1000},
      {2.3, " KG / M3 ", 2.3 / 1000},
      {2.3, "\tKg/M3\n", 2.3 / 1000},
      {2.65, "kg/m^3", 2.65 / 1000},
      {2.65, "KG/M\u00b3", 2.65 / 1000},
      {2.65, "g/cc", 2.65},
      {2.65, "", 2.65},
      {0, std::nullopt, std::nullopt},
      {0, "kg/m3", std::nullopt},
      {-2.3, std::nullopt, std::nullopt},
      {kInf, std::nullopt, std::nullopt},
      {kNan, "kg/m3", std::nullopt},
      {5e-324, std::nullopt, 5e-324},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bits_text(density_to_gcc(c.value, c.unit)), bits_text(c.gcc)) << c.value << " " << c.unit.value_or("-");
}

TEST(ElasticHelpers, ModuliInGpa) {
  // Velocities count in km/s, which makes the product with g/cc come out in GPa: 2.3 * (3² - 2 *
  // 1.5²) = 2.3 * 4.5 = 10.35.
  EXPECT_DOUBLE_EQ(*lambda_rho_gpa(3000, 1500, 2.3), 10.35);
  // Here 2² - 2 * 1.5² = -0.5, so the result is negative; it is returned as it is, not treated as
  // missing.
  EXPECT_DOUBLE_EQ(*lambda_rho_gpa(2000, 1500, 2.3), -1.15);
  EXPECT_EQ(*mu_rho_gpa(1500, 2.3), 2.3 * (1.5 * 1.5));
  // Each argument is spoiled in turn while the others stay valid, so a check dropped for a single
  // argument would show.
  for (double bad : {0.0, -1.0, kInf, kNan}) {
    EXPECT_EQ(lambda_rho_gpa(bad, 1500, 2.3), std::nullopt);
    EXPECT_EQ(lambda_rho_gpa(3000, bad, 2.3), std::nullopt);
    EXPECT_EQ(lambda_rho_gpa(3000, 1500, bad), std::nullopt);
    EXPECT_EQ(mu_rho_gpa(bad, 2.3), std::nullopt);
    EXPECT_EQ(mu_rho_gpa(1500, bad), std::nullopt);
  }
  EXPECT_TRUE(empty_semantic_parameters().empty());
}

// Only references are stored, so the curves must outlive the result; a name given twice keeps the
// later curve.
BoundLogInputs bind(std::initializer_list<std::pair<const char*, const LogCurveData*>> curves) {
  BoundLogInputs in;
  for (const auto& [name, c] : curves) in.insert_or_assign(name, std::cref(*c));
  return in;
}

TEST(ElasticConversions, SamplesOfTheEdgeCases) {
  // Read the three curves as columns, one case per position: ordinary, low Vp/Vs, zero vs, zero
  // vp, negative vp, missing vs, missing vp, and equal velocities with zero density. The 2500 in
  // column 3 is read by size as 2.5 g/cc.
  const LogCurveData vp = log_curve("VP", T::PVelocity, {3000, 2000, 3000, 0, -1000, 3000, kMissing, 1500});
  const LogCurveData vs = log_curve("VS", T::SVelocity, {1500, 1500, 0, 1500, 1500, kMissing, 1500, 1500});
  const LogCurveData rho = log_curve("RHOB", T::BulkDensity, {2.3, 2.3, 2.3, 2500, 2.5, 2.3, 2.3, 0});
  const auto in = bind({{"vp_curve", &vp}, {"vs_curve", &vs}, {"density_curve", &rho}});
  const double m = kMissing;
  struct Case {
    std::unique_ptr<LogComputeFunction> f;
    std::vector<double> expected;
  };
  std::vector<Case> cases;
  // The last position still gives 1 because this ratio does not read density; a zero or negative
  // velocity on either side makes the sample missing.
  cases.push_back({std::make_unique<VpVsRatioFunction>(), {2, 2.0 / 1.5, m, m, m, m, m, 1}});
  // The velocity enters untested: 0 gives 0, a negative one a negative impedance.
  cases.push_back({std::make_unique<AcousticImpedanceFunction>(),
                   {3000 * 2.3, 2000 * 2.3, 3000 * 2.3, 0, -2500, 3000 * 2.3, m, m}});
  cases.push_back(
      {std::make_unique<ShearImpedanceFunction>(), {1500 * 2.3, 1500 * 2.3, 0, 3750, 3750, m, 1500 * 2.3, m}});
  // Lambda-rho needs all three samples positive, so just the first two positions survive, the
  // second with a negative value.
  cases.push_back({std::make_unique<LambdaRhoFunction>(),
                   {*lambda_rho_gpa(3000, 1500, 2.3), *lambda_rho_gpa(2000, 1500, 2.3), m, m, m, m, m, m}});
  // Vp is not an input here, so the positions with zero, negative or missing vp still give values,
  // whereas the zero vs is refused, unlike in the shear impedance above.
  cases.push_back(
      {std::make_unique<MuRhoFunction>(), {2.3 * 2.25, 2.3 * 2.25, m, 2.5 * 2.25, 2.5 * 2.25, m, 2.3 * 2.25, m}});
  // q = (vp/vs)², (q - 2) / (2(q - 1)); equal velocities give a vanishing denominator: missing.
  const double q = (2000.0 / 1500.0) * (2000.0 / 1500.0);
  // For Vp/Vs = 2, q is 4 and the ratio is 2 / 6 = 1/3. In the last position q is 1, and 2 * (q -
  // 1) would divide by zero.
  cases.push_back({std::make_unique<PoissonsRatioFunction>(), {1.0 / 3.0, (q - 2) / (2 * (q - 1)), m, m, m, m, m, m}});
  for (const auto& c : cases) {
    // The same three inputs go to each function, including those that use just two of them, so an
    // extra bound curve must do no harm.
    const auto out = c.f->execute(in, {}, std::nullopt);
    EXPECT_EQ(bits_texts(out.values), expected_texts(c.expected)) << c.f->metadata().id;
    EXPECT_TRUE(out.semantic_parameters.empty());
  }
  // With q about 1.78 the numerator is about -0.22 and the denominator about 1.56. A Vp/Vs below
  // the square root of 2 therefore gives a negative ratio, which is kept.
  const double poisson_negative = *PoissonsRatioFunction().execute(in, {}, std::nullopt).values[1];
  EXPECT_NEAR(poisson_negative, -0.14, 0.01);
}

TEST(ElasticConversions, ShortestInputEmptyInputAndNames) {
  const LogCurveData vp = log_curve("VP_1", T::PVelocity, {2000, 2000, 2000});
  const LogCurveData rho = log_curve("RHOB", T::BulkDensity, {2.5, 2500});
  const LogCurveData empty = log_curve("E", T::BulkDensity, {});
  AcousticImpedanceFunction ai;
  const auto out = ai.execute(bind({{"vp_curve", &vp}, {"density_curve", &rho}}), {}, std::nullopt);
  // The output stops at the shorter curve, two samples instead of three. Both are 2000 * 2.5,
  // since the unitless 2500 is converted by size and 2.5 is left alone.
  EXPECT_EQ(bits_texts(out.values), (std::vector<std::string>{"5000", "5000"}));
  EXPECT_EQ(out.curve_name, "AI");
  EXPECT_EQ(out.unit, "(m/s)*(g/cc)");
  EXPECT_EQ(out.description, "Acoustic impedance from VP_1 and RHOB");
  // An empty curve is not an error: the output is simply empty, in contrast to the absent inputs
  // tested below.
  EXPECT_TRUE(ai.execute(bind({{"vp_curve", &vp}, {"density_curve", &empty}}), {}, std::nullopt).values.empty());
  EXPECT_EQ(ai.execute(bind({{"vp_curve", &vp}, {"density_curve", &rho}}), {}, "IMP").original_mnemonic, "IMP");

  struct Named {
    std::unique_ptr<LogComputeFunction> f;
    std::string name;
    std::optional<std::string> unit;
    std::string description;
  };
  const LogCurveData dt = log_curve("DT", T::Sonic, {100});
  const LogCurveData dts = log_curve("DTS", T::ShearSonic, {200});
  const LogCurveData vs = log_curve("VS", T::SVelocity, {1000, 1000, 1000});
  // One set of inputs serves all the functions, each picking its curves by input name; the lengths
  // differ, which is harmless because only names and units are checked.
  const auto all = bind({{"sonic_curve", &dt},
                         {"shear_sonic_curve", &dts},
                         {"vp_curve", &vp},
                         {"vs_curve", &vs},
                         {"density_curve", &rho}});
  std::vector<Named> named;
  named.push_back({std::make_unique<SonicToVpFunction>(), "VP", "m/s", "Sonic to Vp from DT"});
  named.push_back({std::make_unique<ShearSonicToVsFunction>(), "VS", "m/s", "Shear Sonic to Vs from DTS"});
  named.push_back({std::make_unique<VpVsRatioFunction>(), "VPVS", "ratio", "Vp/Vs ratio from VP_1 and VS"});
  named.push_back(
      {std::make_unique<ShearImpedanceFunction>(), "SI", "(m/s)*(g/cc)", "Shear impedance from VS and RHOB"});
  named.push_back({std::make_unique<LambdaRhoFunction>(), "LRHO", "GPa", "Lambda-rho from VP_1, VS, and RHOB"});
  named.push_back({std::make_unique<MuRhoFunction>(), "MRHO", "GPa", "Mu-rho from VS and RHOB"});
  named.push_back({std::make_unique<PoissonsRatioFunction>(), "PR", std::nullopt, "Poisson's ratio from VP_1 and VS"});
  for (const auto& n : named) {
    const auto c = n.f->execute(all, {}, std::nullopt);
    EXPECT_EQ(c.curve_name, n.name);
    EXPECT_EQ(c.original_mnemonic, n.name);
    EXPECT_EQ(c.unit, n.unit);
    EXPECT_EQ(c.description, n.description);
    // The type on the produced curve has to agree with the one the function's metadata declares.
    EXPECT_EQ(c.semantic_type, n.f->metadata().output_curve_type);
    EXPECT_TRUE(n.f->parameters().empty());
  }
}

TEST(ElasticConversions, MissingInputsInTheirOrder) {
  // This curve fills whichever input a case needs. Its type does not matter, because execute fails
  // on the absent input before computing anything.
  const LogCurveData vp = log_curve("VP", T::PVelocity, {2000});
  const struct {
    std::string got, expected;
  } cases[] = {
      {outcome([&] {
         AcousticImpedanceFunction().execute(bind({{"vp_curve", &vp}}), {}, std::nullopt);
       }),
       "Validation error: density curve is required"},
      {outcome([&] { AcousticImpedanceFunction().execute({}, {}, std::nullopt); }),
       "Validation error: vp curve is required"},
      {outcome([&] { ShearImpedanceFunction().execute({}, {}, std::nullopt); }),
       "Validation error: vs curve is required"},
      {outcome([&] { SonicToVpFunction().execute({}, {}, std::nullopt); }),
       "Validation error: sonic_curve is required"},
      {outcome([&] { ShearSonicToVsFunction().execute({}, {}, std::nullopt); }),
       "Validation error: shear_sonic_curve is required"},
      {outcome([&] {
         // Both velocities are absent here and vp is reported, which fixes the lookup order for
         // functions with three inputs.
         LambdaRhoFunction().execute(bind({{"density_curve", &vp}}), {}, std::nullopt);
       }),
       "Validation error: vp curve is required"},
      {outcome([&] {
         MuRhoFunction().execute(bind({{"vs_curve", &vp}}), {}, std::nullopt);
       }),
       "Validation error: density curve is required"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  // Through the registry, binding refuses the missing input before execute could.
  ComputeRegistry r;
  // The wording differs from execute's own "vp curve is required", which shows that the binding
  // step raised the error.
  EXPECT_EQ(outcome([&] {
              r.run_log_compute("rock_physics:acoustic_impedance", {vp}, {{"density_curve", "VP"}}, {}, std::nullopt);
            }),
            "Validation error: compute binding 'vp_curve' is required");
}

}  // namespace elastic_test
}  // namespace
}  // namespace quarvel_compute::registry
