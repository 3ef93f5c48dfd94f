// The sixteen petrophysics functions against an independent NumPy evaluation
// of their formulas on 10,000-row curve sets with gaps, zeros, negatives,
// infinities, densities in g/cc and kg/m3 (with and without the unit text)
// and porosities as fractions and percent. Bit-equal where only + - * / and
// the square root enter; within 4 ulp where tan, sin, cos or pow do (the two
// elastic impedances); missing at the same positions.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quarvel_compute/registry/registry.hpp"
#include "quarvel_compute/testing/curves.hpp"
#include "quarvel_platform/fs/tree.hpp"

namespace quarvel_compute::registry {
namespace {

using testing::kMissing;
using T = CurveSemanticType;
using V = ComputeParameterValue;

// Rows in every curve. All curves need the same length, because the functions combine them row by
// row.
constexpr std::size_t kRows = 10'000;
const double kInfinity = std::numeric_limits<double>::infinity();

// A trend between lo and hi with noise; 1 % missing, and the given share of
// zeros, negatives and (when asked) infinities.
std::vector<double> generated(std::mt19937_64& rng, double lo, double hi, bool infinities) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> v(kRows);
  for (std::size_t i = 0; i < kRows; ++i) {
    const double u = unit(rng);
    // The trend runs from 0.1 to 0.9 and the noise adds at most 0.1 either way, so an ordinary
    // value stays between lo and hi. For gamma ray from 5 to 160, a sum of 0.5 gives 5 + 155 x 0.5
    // = 82.5.
    const double trend = 0.5 + 0.4 * std::sin(static_cast<double>(i) * 0.0021);
    double x = lo + (hi - lo) * (trend + (unit(rng) - 0.5) * 0.2);
    // Cumulative limits, tested in order: 1 % missing, then 0.3 % each of zeros, negated values
    // and, if asked for, infinities. So u = 0.015 flips the sign. Without infinities the last band
    // keeps its ordinary value.
    if (u < 0.01) x = kMissing;
    else if (u < 0.013) x = 0.0;
    else if (u < 0.016) x = -x;
    else if (infinities && u < 0.019) x = i % 2 ? kInfinity : -kInfinity;
    v[i] = x;
  }
  return v;
}

// One function call to compare. The label heads its block in the script's output and has to differ
// between runs that share an id.
struct ReferenceRun {
  std::string label;
  std::string id;
  CurveBindings bindings;
  ComputeParameters params;
  // Results of pow and the trigonometric functions may differ in the last bits between maths
  // libraries, so these runs get a tolerance; the others must match exactly.
  bool transcendental = false;
};

// Counts the representable doubles between two values. Read as integers, the bits of negative
// doubles grow as the value falls, so key() mirrors them below zero. Both zeros then map to 0 and
// have distance 0, and the smallest subnormals of either sign map to 1 and -1, a distance of 2.
// NaN has no place in this order, so the caller must deal with it first.
std::uint64_t ulp_distance(double a, double b) {
  auto key = [](double d) {
    const auto bits = std::bit_cast<std::int64_t>(d);
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
  };
  const std::int64_t ka = key(a), kb = key(b);
  return ka > kb ? static_cast<std::uint64_t>(ka - kb) : static_cast<std::uint64_t>(kb - ka);
}

TEST(PetrophysicsReference, AgreesWithAnIndependentNumPyEvaluation) {
  // All curves draw from this one generator in turn, so inserting or moving an add() call changes
  // the data of the curves after it.
  std::mt19937_64 rng(2024);
  std::vector<LogCurveData> curves;
  // Runs refer to curves by name, so names must be unique, while the position in the list doesn't
  // matter.
  auto add = [&](const char* name, T type, std::vector<double> v, std::optional<std::string> unit) {
    curves.push_back(testing::log_curve(name, type, std::move(v), std::move(unit)));
  };
  add("GR", T::GammaRay, generated(rng, 5, 160, true), "gAPI");
  // Slowness in us/ft, and in us/m, some of it above 1000.
  add("DT", T::Sonic, generated(rng, 40, 1600, true), "us/ft");
  add("DTS", T::ShearSonic, generated(rng, 80, 3000, true), std::nullopt);
  add("VP", T::PVelocity, generated(rng, 1500, 6000, false), "m/s");
  // The same range as VP but with infinities added, so that runs can choose between the two.
  add("VP_INF", T::PVelocity, generated(rng, 1500, 6000, true), "m/s");
  add("VS", T::SVelocity, generated(rng, 700, 3300, false), "m/s");
  add("RHOB_GCC", T::BulkDensity, generated(rng, 1.8, 2.9, false), "g/cc");
  // Upper case and outer spaces check that the unit is still recognised when written untidily.
  add("RHOB_KG", T::BulkDensity, generated(rng, 1800, 2900, false), " KG/M3 ");
  // Has no unit text, so the scale must be told from each sample's size: every third row is in the
  // thousands, for example 2400 beside 2.4 in the next.
  auto mixed = generated(rng, 1.8, 2.9, true);
  for (std::size_t i = 0; i < kRows; i += 3) mixed[i] *= 1000;  // kg/m3 by size
  // Two neighbouring values that lie between the ordinary ranges of the two scales, where a rule
  // based on size has to decide.
  mixed[7] = 10.0;
  mixed[8] = 10.5;
  add("RHOB_MIXED", T::BulkDensity, mixed, std::nullopt);
  add("PHI_FRAC", T::EffectivePorosity, generated(rng, 0.02, 0.4, false), "v/v");
  add("PHI_PCT", T::EffectivePorosity, generated(rng, 2, 40, false), "%");
  add("PHI_PU", T::NeutronPorosity, generated(rng, 2, 40, true), "PU");
  auto phi_mixed = generated(rng, 0.02, 0.4, false);
  // Every other row becomes a percentage, so 0.25 turns into 25.
  for (std::size_t i = 0; i < kRows; i += 2) phi_mixed[i] *= 100;  // percent by size
  // 1.0 can be read as a whole fraction or as one percent, and the 150 set below is more than a
  // full percentage. Both sit on odd rows, which the loop above leaves alone.
  phi_mixed[5] = 1.0;
  phi_mixed[9] = 150.0;
  add("PHI_MIXED", T::EffectivePorosity, phi_mixed, std::nullopt);

  std::vector<ReferenceRun> runs;
  for (const char* id : {"petro:vshale_linear", "petro:vshale_clavier", "petro:vshale_steiber"}) {
    // Each shale formula runs with its default limits and then with 20 and 120. The curve spans 5
    // to 160, so the second run has samples beyond both limits.
    runs.push_back({id, id, {{"gr_curve", "GR"}}, {}});
    runs.push_back({std::string(id) + "/20-120",
                    id,
                    {{"gr_curve", "GR"}},
                    {{"gr_min", V::Number(20)}, {"gr_max", V::Number(120)}}});
  }
  runs.push_back({"sonic_to_vp", "rock_physics:sonic_to_vp", {{"sonic_curve", "DT"}}, {}});
  runs.push_back({"shear_sonic_to_vs", "rock_physics:shear_sonic_to_vs", {{"shear_sonic_curve", "DTS"}}, {}});
  for (const char* vp : {"VP", "VP_INF"}) {
    runs.push_back(
        {std::string("vp_vs/") + vp, "rock_physics:vp_vs_ratio", {{"vp_curve", vp}, {"vs_curve", "VS"}}, {}});
    runs.push_back(
        {std::string("poisson/") + vp, "rock_physics:poissons_ratio", {{"vp_curve", vp}, {"vs_curve", "VS"}}, {}});
  }
  // Each density curve gets 27 runs: four simple products, five angles, six chi values and twelve
  // fluid substitutions.
  for (const char* rho : {"RHOB_GCC", "RHOB_KG", "RHOB_MIXED"}) {
    const std::string r = rho;
    runs.push_back(
        {"ai/" + r, "rock_physics:acoustic_impedance", {{"vp_curve", "VP_INF"}, {"density_curve", rho}}, {}});
    runs.push_back({"si/" + r, "rock_physics:shear_impedance", {{"vs_curve", "VS"}, {"density_curve", rho}}, {}});
    runs.push_back({"lambda_rho/" + r,
                    "rock_physics:lambda_rho",
                    {{"vp_curve", "VP_INF"}, {"vs_curve", "VS"}, {"density_curve", rho}},
                    {}});
    runs.push_back({"mu_rho/" + r, "rock_physics:mu_rho", {{"vs_curve", "VS"}, {"density_curve", rho}}, {}});
    // At 0 degrees the sine and tangent vanish; at 89 the tangent is about 57, which puts the
    // power function under strain.
    for (double angle : {0.0, 12.5, 30.0, 45.0, 89.0})
      runs.push_back({fmt::format("ei/{}/{}", r, angle),
                      "rock_physics:elastic_impedance",
                      {{"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", rho}},
                      {{"angle_deg", V::Number(angle)}},
                      true});
    // Covers both ends of the range, where the cosine all but vanishes, and both signs between
    // them.
    for (double chi : {-90.0, -45.0, 0.0, 20.0, 45.0, 90.0})
      runs.push_back({fmt::format("eei/{}/{}", r, chi),
                      "rock_physics:extended_elastic_impedance",
                      {{"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", rho}},
                      {{"chi_deg", V::Number(chi)}},
                      true});
    // Every way of giving porosity meets every way of giving density, so the two unit decisions
    // are tested together: 3 x 4 pairs with three functions each make 36 runs.
    for (const char* phi : {"PHI_FRAC", "PHI_PCT", "PHI_PU", "PHI_MIXED"}) {
      const std::string suffix = r + "/" + phi;
      runs.push_back({"gassmann_density/" + suffix,
                      "rock_physics:gassmann_substituted_density",
                      {{"density_curve", rho}, {"porosity_curve", phi}},
                      {}});
      for (const char* id : {"rock_physics:gassmann_substituted_vp", "rock_physics:gassmann_substituted_vs"})
        runs.push_back({std::string(id) + "/" + suffix,
                        id,
                        {{"vp_curve", "VP_INF"}, {"vs_curve", "VS"}, {"density_curve", rho}, {"porosity_curve", phi}},
                        {}});
    }
  }
  // The one substitution run that sets parameters; five are replaced together, while the runs
  // above rely on the defaults.
  runs.push_back(
      {"gassmann_vp/brine-to-oil",
       "rock_physics:gassmann_substituted_vp",
       {{"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", "RHOB_GCC"}, {"porosity_curve", "PHI_FRAC"}},
       {{"matrix_bulk_modulus_gpa", V::Number(36.6)},
        {"initial_fluid_bulk_modulus_gpa", V::Number(2.8)},
        {"substituted_fluid_bulk_modulus_gpa", V::Number(1.1)},
        {"initial_fluid_density_gcc", V::Number(1.09)},
        {"substituted_fluid_density_gcc", V::Number(0.78)}}});

  std::ostringstream in;
  for (const auto& c : curves) {
    // A dash fills the place of an absent unit, so the line always has the same number of words.
    std::string unit = c.unit ? *c.unit : "-";
    std::replace(unit.begin(), unit.end(), ' ', '~');  // one word on the line
    in << "curve " << c.curve_name << " " << unit << " " << c.values.size() << "\n";
    for (double x : c.values) in << (std::isnan(x) ? std::string("missing") : fmt::format("{:a}", x)) << "\n";
  }
  for (const auto& r : runs) {
    in << "run " << r.label << " " << r.id << "\n";
    // Unlike the curves, bindings and parameters are sent without a count, so each run needs its
    // closing "end" line.
    for (const auto& [input, curve] : r.bindings) in << "bind " << input << " " << curve << "\n";
    // Dereferences the number directly, so each parameter in the list above must be numeric.
    // Hexadecimal text passes it on without rounding.
    for (const auto& [name, value] : r.params)
      in << "param " << name << " " << fmt::format("{:a}", *value.as_f64()) << "\n";
    in << "end\n";
  }
  const std::string text = in.str();

  // A folder of its own: test runs of other checkouts may share the machine.
  const auto tmp = quarvel_platform::fs::TempDir::create("quarvel-petrophysics-");
  const std::string input_path = (tmp / "in.txt").string();
  const std::string output_path = (tmp / "out.txt").string();
  // The unnamed stream is closed when the statement ends, before the script starts to read.
  std::ofstream(input_path) << text;
  const std::string cmd = "/usr/bin/python3 " QUARVEL_TEST_FIXTURES "/compute/petrophysics_reference.py < " +
                          input_path + " > " + output_path;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "the NumPy reference could not run";
  std::ifstream out(output_path);

  ComputeRegistry registry;
  std::size_t present = 0, inexact = 0;
  std::uint64_t worst = 0;
  for (const auto& r : runs) {
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    // Blocks come back in the order the runs were sent; a wrong heading stops the test before any
    // value is compared with another run's.
    ASSERT_EQ(line, "fn " + r.label);
    const auto got = registry.run_log_compute(r.id, curves, r.bindings, r.params, std::nullopt).curve.values;
    ASSERT_EQ(got.size(), kRows) << r.label;
    for (std::size_t i = 0; i < kRows; ++i) {
      ASSERT_TRUE(std::getline(out, line));
      // Missing has to agree in both directions: here the function may not give a value, and below
      // it may not leave one out.
      if (line == "missing") {
        ASSERT_FALSE(got[i].has_value()) << r.label << " at " << i << ": " << *got[i];
        continue;
      }
      ASSERT_TRUE(got[i].has_value()) << r.label << " at " << i << ": want " << line;
      const double want = std::strtod(line.c_str(), nullptr);
      ++present;
      // A present NaN differs from a missing sample and must be NaN on both sides. The branch also
      // keeps NaN away from ulp_distance.
      if (std::isnan(want) || std::isnan(*got[i])) {
        ASSERT_TRUE(std::isnan(want) && std::isnan(*got[i])) << r.label << " at " << i;
        continue;
      }
      const std::uint64_t d = ulp_distance(*got[i], want);
      if (d > 0) ++inexact;
      // Only runs with a tolerance move the maximum; in the others the check below ends the test
      // at the first difference.
      worst = std::max(worst, r.transcendental ? d : worst);
      ASSERT_LE(d, r.transcendental ? 4u : 0u)
          << r.label << " at " << i << ": " << testing::bits_text(got[i]) << " vs " << line;
    }
  }
  // Keeps the test from passing on gaps alone: of 94 runs x 10,000 rows, more than 470,000 must
  // have held a value.
  EXPECT_GT(present, runs.size() * kRows / 2);
  // Printed on success too, so that a maximum creeping up to the limit of 4 can be noticed before
  // it fails.
  std::printf("compared %zu present values; %zu not bit-equal (elastic impedances), worst %llu ulp\n", present, inexact,
              static_cast<unsigned long long>(worst));
}

}  // namespace
}  // namespace quarvel_compute::registry
