// The registry's lists, the run operations, their order of checks and the
// execution manifests.

#include "quarvel_compute/registry/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "quarvel_compute/registry/elastic.hpp"
#include "quarvel_compute/registry/elastic_impedance.hpp"
#include "quarvel_compute/registry/gassmann.hpp"
#include "quarvel_compute/registry/shale_volume.hpp"
#include "quarvel_compute/testing/curves.hpp"
#include "quarvel_compute/testing/las_outcome.hpp"

namespace quarvel_compute::registry {
namespace {

using testing::kMissing;
using testing::log_curve;
using testing::outcome;
using T = CurveSemanticType;
using V = ComputeParameterValue;
namespace json = quarvel_platform::json;

// Collects the ids in list order. It is a template because each family's list has its own element
// type.
template <typename List>
std::vector<std::string> ids(const List& list) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(f->metadata().id);
  return out;
}

// Compares whole vectors, so an added, dropped or swapped function fails here. Other tests in this
// file pick functions by index, such as log_functions()[1] for the z-score, and rely on the order
// fixed here.
TEST(ComputeRegistry, ListsInTableOrder) {
  ComputeRegistry r;
  EXPECT_EQ(ids(r.trajectory_functions()),
            (std::vector<std::string>{"trajectory:smooth_inclination", "trajectory:normalize_azimuth"}));
  EXPECT_EQ(ids(r.top_set_functions()),
            (std::vector<std::string>{"tops:sort_by_depth", "tops:fill_base_from_next_top"}));
  EXPECT_EQ(ids(r.pressure_functions()),
            (std::vector<std::string>{"pressure:moving_average", "pressure:normalize_phase_labels"}));
  EXPECT_EQ(ids(r.drilling_functions()),
            (std::vector<std::string>{"drilling:moving_average_value", "drilling:normalize_event_kind"}));
  EXPECT_EQ(ids(r.log_functions()), (std::vector<std::string>{"core:moving_average",
                                                              "core:zscore_normalize",
                                                              "core:minmax_scale",
                                                              "core:gap_flag",
                                                              "petro:vshale_linear",
                                                              "petro:vshale_clavier",
                                                              "petro:vshale_steiber",
                                                              "rock_physics:sonic_to_vp",
                                                              "rock_physics:shear_sonic_to_vs",
                                                              "rock_physics:vp_vs_ratio",
                                                              "rock_physics:acoustic_impedance",
                                                              "rock_physics:elastic_impedance",
                                                              "rock_physics:extended_elastic_impedance",
                                                              "rock_physics:shear_impedance",
                                                              "rock_physics:lambda_rho",
                                                              "rock_physics:mu_rho",
                                                              "rock_physics:poissons_ratio",
                                                              "rock_physics:gassmann_substituted_density",
                                                              "rock_physics:gassmann_substituted_vp",
                                                              "rock_physics:gassmann_substituted_vs"}));
  // These checks cover the log family only.
  for (const auto& f : r.log_functions()) {
    EXPECT_TRUE(f->is_deterministic());
    EXPECT_EQ(f->version(), "1.0.0");
    const auto m = f->metadata();
    // Takes one character more than the provider's length, so the colon is checked too. For
    // provider "core" the first five characters of the id must be "core:".
    EXPECT_EQ(m.provider + ":", m.id.substr(0, m.provider.size() + 1));
    EXPECT_EQ(m, f->metadata());  // built afresh, equal every time
  }
}

TEST(ComputeRegistry, MetadataOfEveryFunction) {
  // Rows are filled by position: id, provider, name, category, description, default mnemonic,
  // output type, tags. They run log, trajectory, top set, pressure, drilling, each in list order.
  // A new function needs its row at the matching place, or every row after it is compared with the
  // wrong function.
  const std::vector<ComputeFunctionMetadata> expected = {
      // clang-format off
      {"core:moving_average", "core", "Moving Average", "Transforms", "Smooth a numeric log curve with a centered moving average window.", "MA", T::Computed, {"transform", "smoothing"}},
      {"core:zscore_normalize", "core", "Z-score Normalize", "Transforms", "Convert a numeric log curve to z-scores.", "ZSCORE", T::Computed, {"transform", "normalize"}},
      {"core:minmax_scale", "core", "Min-Max Scale", "Transforms", "Scale a numeric log curve into a target numeric range.", "SCALED", T::Computed, {"transform", "scale"}},
      {"core:gap_flag", "core", "Gap Flags", "Quality Control", "Flag missing samples in a numeric log curve.", "GAP_FLAG", T::Computed, {"qc", "gaps"}},
      {"petro:vshale_linear", "petro", "VShale (Linear)", "Petrophysics", "Calculate VShale (Linear) from gamma ray.", "VSH_LIN", T::VShale, {"petrophysics", "vshale"}},
      {"petro:vshale_clavier", "petro", "VShale (Clavier)", "Petrophysics", "Calculate VShale (Clavier) from gamma ray.", "VSH_CLAV", T::VShale, {"petrophysics", "vshale"}},
      {"petro:vshale_steiber", "petro", "VShale (Steiber)", "Petrophysics", "Calculate VShale (Steiber) from gamma ray.", "VSH_STEI", T::VShale, {"petrophysics", "vshale"}},
      {"rock_physics:sonic_to_vp", "rock_physics", "Sonic to Vp", "Rock Physics", "Convert compressional slowness to P-wave velocity.", "VP", T::PVelocity, {"velocity", "rock-physics"}},
      {"rock_physics:shear_sonic_to_vs", "rock_physics", "Shear Sonic to Vs", "Rock Physics", "Convert shear slowness to S-wave velocity.", "VS", T::SVelocity, {"velocity", "rock-physics"}},
      {"rock_physics:vp_vs_ratio", "rock_physics", "Vp/Vs Ratio", "Rock Physics", "Compute Vp/Vs ratio from P-wave and S-wave velocity.", "VPVS", T::VpVsRatio, {"rock-physics", "elastic"}},
      {"rock_physics:acoustic_impedance", "rock_physics", "Acoustic Impedance", "Rock Physics", "Multiply P-wave velocity by bulk density.", "AI", T::AcousticImpedance, {"rock-physics", "impedance"}},
      {"rock_physics:elastic_impedance", "rock_physics", "Elastic Impedance", "Rock Physics", "Compute normalized elastic impedance from Vp, Vs, and bulk density.", "EI", T::ElasticImpedance, {"rock-physics", "impedance", "avo"}},
      {"rock_physics:extended_elastic_impedance", "rock_physics", "Extended Elastic Impedance", "Rock Physics", "Compute rotated extended elastic impedance from Vp, Vs, and bulk density.", "EEI", T::ExtendedElasticImpedance, {"rock-physics", "impedance", "avo"}},
      {"rock_physics:shear_impedance", "rock_physics", "Shear Impedance", "Rock Physics", "Multiply S-wave velocity by bulk density.", "SI", T::ShearImpedance, {"rock-physics", "impedance"}},
      {"rock_physics:lambda_rho", "rock_physics", "Lambda-Rho", "Rock Physics", "Compute lambda-rho from Vp, Vs, and bulk density.", "LRHO", T::LambdaRho, {"rock-physics", "elastic"}},
      {"rock_physics:mu_rho", "rock_physics", "Mu-Rho", "Rock Physics", "Compute mu-rho from Vs and bulk density.", "MRHO", T::MuRho, {"rock-physics", "elastic"}},
      {"rock_physics:poissons_ratio", "rock_physics", "Poisson's Ratio", "Rock Physics", "Compute Poisson's ratio from P-wave and S-wave velocity.", "PR", T::PoissonsRatio, {"rock-physics", "elastic"}},
      {"rock_physics:gassmann_substituted_density", "rock_physics", "Gassmann Substituted Density", "Rock Physics", "Compute substituted bulk density from porosity and fluid properties.", "RHOB_GASS", T::BulkDensity, {"rock-physics", "gassmann"}},
      {"rock_physics:gassmann_substituted_vp", "rock_physics", "Gassmann Substituted Vp", "Rock Physics", "Compute substituted P-wave velocity from Gassmann fluid substitution.", "VP_GASS", T::PVelocity, {"rock-physics", "gassmann"}},
      {"rock_physics:gassmann_substituted_vs", "rock_physics", "Gassmann Substituted Vs", "Rock Physics", "Compute substituted S-wave velocity from Gassmann fluid substitution.", "VS_GASS", T::SVelocity, {"rock-physics", "gassmann"}},
      {"trajectory:smooth_inclination", "trajectory", "Smooth Inclination", "Trajectory", "Apply a moving average to trajectory inclination.", "trajectory_smooth_inclination", T::Computed, {"trajectory", "smoothing"}},
      {"trajectory:normalize_azimuth", "trajectory", "Normalize Azimuth", "Trajectory", "Wrap azimuth values into the 0-360 degree interval.", "trajectory_normalize_azimuth", T::Computed, {"trajectory", "normalization"}},
      {"tops:sort_by_depth", "tops", "Sort Tops by Depth", "Interpretation", "Sort top markers by ascending top depth.", "tops_sort_by_depth", T::Computed, {"tops", "ordering"}},
      {"tops:fill_base_from_next_top", "tops", "Fill Base Depths", "Interpretation", "Fill missing base depths from the next top in depth order.", "tops_fill_base", T::Computed, {"tops", "intervals"}},
      {"pressure:moving_average", "pressure", "Smooth Pressure", "Pressure", "Apply a moving average to pressure observations.", "pressure_moving_average", T::Computed, {"pressure", "smoothing"}},
      {"pressure:normalize_phase_labels", "pressure", "Normalize Phase Labels", "Pressure", "Normalize phase strings into uppercase labels.", "pressure_normalize_phase", T::Computed, {"pressure", "cleanup"}},
      {"drilling:moving_average_value", "drilling", "Smooth Observation Values", "Drilling", "Apply a moving average to drilling observation values.", "drilling_moving_average", T::Computed, {"drilling", "smoothing"}},
      {"drilling:normalize_event_kind", "drilling", "Normalize Event Kind", "Drilling", "Normalize drilling event labels into uppercase underscore form.", "drilling_normalize_event", T::Computed, {"drilling", "cleanup"}},
      // clang-format on
  };
  ComputeRegistry r;
  std::vector<ComputeFunctionMetadata> got;
  // Appends the families in the same sequence as the table above, since the two vectors are
  // matched by index alone.
  for (const auto& f : r.log_functions()) got.push_back(f->metadata());
  for (const auto& f : r.trajectory_functions()) got.push_back(f->metadata());
  for (const auto& f : r.top_set_functions()) got.push_back(f->metadata());
  for (const auto& f : r.pressure_functions()) got.push_back(f->metadata());
  for (const auto& f : r.drilling_functions()) got.push_back(f->metadata());
  // Stops the test on a size mismatch, because the loop below indexes expected by the size of got
  // and could otherwise read past its end.
  ASSERT_EQ(got.size(), expected.size());
  // Comparing JSON text makes a mismatch show both entries in full, and it runs each function's
  // metadata through the serializer.
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(json::to_compact(got[i]), json::to_compact(expected[i]));
}

// The texts are compared exactly, so key order and number format count as well as the values: a
// default of 5 must be written as 5.0, and each parameter is wrapped in an object keyed by its
// kind, such as "Number".
TEST(ComputeRegistry, JsonOfMetadataParametersAndInputs) {
  ComputeRegistry r;
  EXPECT_EQ(json::to_compact(r.log_functions()[0]->metadata()),
            R"({"id":"core:moving_average","provider":"core","name":"Moving Average","category":"Transforms",)"
            R"("description":"Smooth a numeric log curve with a centered moving average window.",)"
            R"("default_output_mnemonic":"MA","output_curve_type":"Computed","tags":["transform","smoothing"]})");
  EXPECT_EQ(json::to_compact(r.trajectory_functions()[0]->parameters()),
            R"([{"Number":{"name":"window","label":"Window","description":"Centered moving-average window in rows.",)"
            R"("default":5.0,"min":1.0,"max":101.0,"unit":"rows"}}])");
  // Same parameter name and default as the trajectory window, but with its own upper bound and
  // unit: 501 samples here against 101 rows there. The two definitions must not be merged.
  EXPECT_EQ(
      json::to_compact(r.log_functions()[0]->parameters()),
      R"([{"Number":{"name":"window","label":"Window","description":"Centered moving average window size in samples.",)"
      R"("default":5.0,"min":1.0,"max":501.0,"unit":"samples"}}])");
  // Absent bounds and units are written as null, not left out, so a reader of the JSON finds the
  // same keys on each number parameter.
  EXPECT_EQ(json::to_compact(r.log_functions()[2]->parameters()),
            R"([{"Number":{"name":"target_min","label":"Target Min","description":"Minimum output value.",)"
            R"("default":0.0,"min":null,"max":null,"unit":null}},)"
            R"({"Number":{"name":"target_max","label":"Target Max","description":"Maximum output value.",)"
            R"("default":1.0,"min":null,"max":null,"unit":null}}])");
  // An empty allowed_types list does not restrict the curve. The z-score run in the
  // order-of-checks test binds a GammaRay curve to this input and gets as far as execution.
  EXPECT_EQ(json::to_compact(r.log_functions()[1]->input_specs()),
            R"([{"SingleCurve":{"parameter_name":"curve","allowed_types":[]}}])");
  // A function without parameters gives an empty list.
  EXPECT_TRUE(r.top_set_functions()[0]->parameters().empty());
}

TEST(ComputeRegistry, AnIdIsFoundInItsOwnFamilyOnly) {
  ComputeRegistry r;
  const std::vector<LogCurveData> curves = {log_curve("GR", T::GammaRay, {1, 2, 3})};
  // Curves, binding and parameters stay valid and fixed, so the id is the only thing that varies.
  // The outcome is "ok" or the text of the error.
  auto log_run = [&](std::string id) {
    return outcome([&] { r.run_log_compute(id, curves, {{"curve", "GR"}}, {}, std::nullopt); });
  };
  // Shows that the setup itself works, so the failures below can only come from the id.
  EXPECT_EQ(log_run("core:moving_average"), "ok");
  // In turn: an id of another family, a different letter case, a leading space, a trailing space
  // and the empty id. Lookup neither folds case nor trims, and the message repeats the id
  // unchanged, spaces included.
  for (std::string id :
       {"trajectory:smooth_inclination", "Core:moving_average", " core:moving_average", "core:moving_average ", ""})
    EXPECT_EQ(log_run(id), "Validation error: unknown compute function '" + id + "'");
  // Each id used in these four runs exists, but in another family. Empty rows are enough, since
  // the lookup fails before the rows are touched.
  EXPECT_EQ(outcome([&] { r.run_trajectory_compute("core:moving_average", {}, {}); }),
            "Validation error: unknown compute function 'core:moving_average'");
  EXPECT_EQ(outcome([&] { r.run_top_set_compute("trajectory:normalize_azimuth", {}, {}); }),
            "Validation error: unknown compute function 'trajectory:normalize_azimuth'");
  EXPECT_EQ(outcome([&] { r.run_pressure_compute("drilling:moving_average_value", {}, {}); }),
            "Validation error: unknown compute function 'drilling:moving_average_value'");
  EXPECT_EQ(outcome([&] { r.run_drilling_compute("pressure:moving_average", {}, {}); }),
            "Validation error: unknown compute function 'pressure:moving_average'");
  // The find methods answer with nullptr where a run would throw, so a caller can probe for an id
  // without handling an error.
  EXPECT_NE(r.find_log_function("core:gap_flag"), nullptr);
  EXPECT_EQ(r.find_log_function("tops:sort_by_depth"), nullptr);
  EXPECT_NE(r.find_top_set_function("tops:sort_by_depth"), nullptr);
}

// Starts with several faults at once and removes them one by one. The message that appears each
// time shows which check came first, as the later faults are still present.
TEST(ComputeRegistry, ChecksInOrderUnknownBindingParametersExecution) {
  ComputeRegistry r;
  // Both samples are missing, a fault that the checks before execution do not see. It comes into
  // play only in the z-score case, where all the earlier checks pass.
  const std::vector<LogCurveData> curves = {log_curve("GR", T::GammaRay, {kMissing, kMissing})};
  // One below the window's minimum of 1.
  const ComputeParameters out_of_bounds = {{"window", V::Number(0)}};
  EXPECT_EQ(outcome([&] { r.run_log_compute("nope", curves, {}, out_of_bounds, std::nullopt); }),
            "Validation error: unknown compute function 'nope'");
  // The id is now valid but the binding is absent and the window still bad, so binding must be
  // reported ahead of the parameter.
  EXPECT_EQ(outcome([&] { r.run_log_compute("core:moving_average", curves, {}, out_of_bounds, std::nullopt); }),
            "Validation error: compute binding 'curve' is required");
  // With the binding supplied, the window is the first fault left. The all-missing curve is not
  // reported, because execution has not started.
  EXPECT_EQ(outcome([&] {
              r.run_log_compute("core:moving_average", curves, {{"curve", "GR"}}, out_of_bounds, std::nullopt);
            }),
            "Validation error: parameter 'window' must be >= 1");
  // Nothing is left for the earlier checks to reject, so this error comes from the function itself
  // and must reach the caller unchanged.
  EXPECT_EQ(outcome([&] {
              r.run_log_compute("core:zscore_normalize", curves, {{"curve", "GR"}}, {}, std::nullopt);
            }),
            "Validation error: curve 'GR' has no numeric samples to normalize");
  // Row runs have no binding step. The window is one above the limit of 101 and is refused even
  // though there are no rows to smooth.
  EXPECT_EQ(outcome([&] {
              r.run_trajectory_compute("trajectory:smooth_inclination", {}, {{"window", V::Number(102)}});
            }),
            "Validation error: parameter 'window' must be <= 101");
}

TEST(ComputeRegistry, ALargeLogIsComputedSampleBySampleAsASmallOneIs) {
  // Logs this long are computed in pieces on several threads: every output
  // equals its sample computed alone, bit for bit, and the moving average
  // its in-order window sum.
  const std::size_t n = 150001;
  // Each curve gets its odd samples at multiples of a different prime. They therefore mostly fall
  // on different rows, which tests one bad input at a time: at index 89 only vp is missing. Index
  // 0 is the case where all five are odd together.
  std::vector<double> gr(n), vp(n), vs(n), rho(n), phi(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    // Present values lie between 20 and 150, which takes the gamma ray index used below under 0
    // and over 1, so both ends of the shale volume transform are reached.
    gr[i] = i % 97 == 0 ? kMissing : 20.0 + 130.0 * std::abs(std::sin(t * 0.013));
    vp[i] = i % 89 == 0 ? kMissing : 1500.0 + 4000.0 * std::abs(std::cos(t * 0.007));
    // A negative velocity is not NaN, so it passes the presence test below and reaches the sample
    // functions. The same holds for the porosity of 40 in v/v. How such values are treated must
    // match between the full run and the single sample.
    vs[i] = i % 113 == 0 ? -5.0 : 700.0 + 2300.0 * std::abs(std::sin(t * 0.011));
    rho[i] = i % 101 == 0 ? kMissing : 1.9 + 0.9 * std::abs(std::sin(t * 0.017));
    phi[i] = i % 103 == 0 ? 40.0 : 0.02 + 0.33 * std::abs(std::cos(t * 0.019));
  }
  // The order matters: the impedance reference terms below pick VP, VS and RHOB by index 1, 2 and
  // 3.
  const std::vector<LogCurveData> curves = {
      log_curve("GR", T::GammaRay, gr),      log_curve("VP", T::PVelocity, vp, "m/s"),
      log_curve("VS", T::SVelocity, vs, "m/s"), log_curve("RHOB", T::BulkDensity, rho, "g/cc"),
      log_curve("PHIE", T::EffectivePorosity, phi, "v/v")};
  ComputeRegistry r;
  // Leaving out params runs the function with its defaults, so the expected values must be worked
  // out with the same defaults.
  auto values = [&](const char* id, CurveBindings bindings, ComputeParameters params = {}) {
    return r.run_log_compute(id, curves, bindings, params, std::nullopt).curve.values;
  };
  // Compares the text form of the bits, so there is no tolerance and a difference in the last
  // place fails. The size is checked first because out is indexed up to n. An ASSERT here leaves
  // only this lambda, so the comparisons that follow still run.
  auto expect_each = [&](const std::vector<std::optional<double>>& out, auto sample) {
    ASSERT_EQ(out.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(testing::bits_text(out[i]), testing::bits_text(sample(i))) << i;
  };
  // Tests for NaN only. Values that are present but out of range count as present and are left to
  // the sample function.
  auto present = [](std::initializer_list<double> xs) {
    for (double x : xs)
      if (std::isnan(x)) return false;
    return true;
  };

  expect_each(values("petro:vshale_clavier", {{"gr_curve", "GR"}}), [&](std::size_t i) -> std::optional<double> {
    if (!present({gr[i]})) return std::nullopt;
    // No parameters were passed, so 30 and 70 stand for the function's default range: the index is
    // 0 at 30 and 1 at 100. A sample of 65 gives (65 - 30) / 70 = 0.5.
    return shale_volume(ShaleVolumeTransform::Clavier, (gr[i] - 30.0) / 70.0);
  });
  // The terms are derived from the three whole curves, not from one sample, so they are computed
  // once and shared by each expected value. The ASSERT guards the dereference of terms in the
  // lambda below.
  const auto terms = impedance_reference_terms(curves[1], curves[2], curves[3]);
  ASSERT_TRUE(terms.has_value());
  expect_each(values("rock_physics:elastic_impedance", {{"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", "RHOB"}},
                     {{"angle_deg", V::Number(30)}}),
              [&](std::size_t i) -> std::optional<double> {
                if (!present({vp[i], vs[i], rho[i]})) return std::nullopt;
                // The conversion can yield no value, and the output sample is then expected to be
                // missing.
                const auto d = density_to_gcc(rho[i], std::string("g/cc"));
                if (!d) return std::nullopt;
                // The angle repeats the angle_deg given to the run above; change both together.
                return normalized_elastic_impedance_sample(vp[i], vs[i], *d, 30.0, *terms);
              });
  expect_each(values("rock_physics:gassmann_substituted_vp",
                     {{"vp_curve", "VP"}, {"vs_curve", "VS"}, {"density_curve", "RHOB"}, {"porosity_curve", "PHIE"}}),
              [&](std::size_t i) -> std::optional<double> {
                if (!present({vp[i], vs[i], rho[i], phi[i]})) return std::nullopt;
                // Default-constructed parameters match the run above, which passes none. The units
                // repeat those of the RHOB and PHIE curves.
                const auto v = gassmann_substitution_sample(std::string("g/cc"), std::string("v/v"),
                                                            GassmannParameters{}, vp[i], vs[i], rho[i], phi[i]);
                if (!v) return std::nullopt;
                // The sample function returns a pair, and the Vp output is checked against its
                // first member.
                return v->first;
              });
  // Half-widths are 2 and 20, so a window covers 5 or 41 samples away from the ends of the log.
  for (double window : {5.0, 41.0}) {
    const long h = static_cast<long>(window) / 2;
    expect_each(values("core:moving_average", {{"curve", "GR"}}, {{"window", V::Number(window)}}),
                [&](std::size_t at) -> std::optional<double> {
                  // Signed, because i - h goes below zero near the start, where an unsigned index
                  // would wrap round to a huge value.
                  const long i = static_cast<long>(at);
                  double sum = 0.0;
                  int count = 0;
                  // The window is cut at both ends of the log and missing samples are skipped, so
                  // the divisor is the number of values found. At index 0 with window 5, k runs
                  // over 0, 1 and 2, sample 0 is missing, and the mean is taken over two values.
                  // Adding from the lowest index up matters: a running sum could round differently
                  // and fail the bit comparison.
                  for (long k = std::max(0L, i - h); k <= std::min<long>(n - 1, i + h); ++k)
                    if (!std::isnan(gr[k])) sum += gr[k], ++count;
                  if (count == 0) return std::nullopt;
                  return sum / count;
                });
  }
}

TEST(ComputeRegistry, ManifestOfALogRun) {
  ComputeRegistry r;
  // The bound curve is second in the list and has a gap in the middle, so taking the first curve
  // instead of the named one would show in both the values and the manifest.
  const std::vector<LogCurveData> curves = {log_curve("DEPT", T::Depth, {1, 2, 3}),
                                            log_curve("GR_2", T::GammaRay, {10, kMissing, 30}, "gAPI")};
  // The undeclared parameter passes validation and is recorded all the same. It comes before
  // "window" in the JSON below, although it is listed second here.
  const ComputeParameters params = {{"window", V::Number(3)}, {"undeclared", V::String("kept")}};
  // The binding "extra" names a real curve but no input of the function. It raises no error and
  // does not appear among the recorded inputs.
  const auto run =
      r.run_log_compute("core:moving_average", curves, {{"curve", "GR_2"}, {"extra", "DEPT"}}, params, std::nullopt);
  EXPECT_EQ(run.curve.curve_name, "MA");
  // With window 3 the first mean sees 10 and a gap and gives 10, the middle one gives (10 + 30) /
  // 2 = 20, and the last gives 30. A missing centre sample is thus filled from its neighbours.
  EXPECT_EQ(testing::bits_texts(run.curve.values), (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_EQ(json::to_compact(run.manifest),
            R"({"function_id":"core:moving_average","provider":"core","function_name":"Moving Average",)"
            R"("function_version":"1.0.0","operator_package":"quarvel-builtins","operator_package_version":"0.1.0",)"
            R"("operator_runtime":"host","deterministic":true,"source_asset_id":"","source_logical_asset_id":"",)"
            R"("inputs":[{"parameter_name":"curve","curve_name":"GR_2","semantic_type":"GammaRay"}],)"
            R"("parameters":{"undeclared":{"String":"kept"},"window":{"Number":3.0}},)"
            R"("output_curve_name":"MA","output_curve_type":"Computed","executed_at_unix_seconds":0})");
  // Defaults the function applied are not recorded; a given mnemonic names the output.
  const auto named = r.run_log_compute("core:gap_flag", curves, {{"curve", "GR_2"}}, {}, std::string("FLAGS"));
  // The run was given no parameters, so the record is empty.
  EXPECT_TRUE(named.manifest.parameters.empty());
  EXPECT_EQ(named.curve.curve_name, "FLAGS");
  // The given mnemonic replaces the default GAP_FLAG in both name fields of the curve, and the
  // manifest takes it from there.
  EXPECT_EQ(named.curve.original_mnemonic, "FLAGS");
  EXPECT_EQ(named.manifest.output_curve_name, "FLAGS");
}

TEST(ComputeRegistry, ManifestOfATopSetRun) {
  ComputeRegistry r;
  // The rows are given deepest first, 2000 before 1500, so the sort has to swap them and an
  // untouched copy would fail.
  TopDataRow a, b;
  a.name = "B";
  a.top_depth = 2000;
  b.name = "A";
  b.top_depth = 1500;
  const std::vector<TopDataRow> rows = {a, b};
  const auto run = r.run_top_set_compute("tops:sort_by_depth", rows, {});
  ASSERT_EQ(run.rows.size(), 2u);
  EXPECT_EQ(run.rows[0].name, "A");
  EXPECT_EQ(rows[0].name, "B");  // the caller's rows are left as they were
  EXPECT_EQ(
      json::to_compact(run.manifest),
      R"({"function_id":"tops:sort_by_depth","provider":"tops","function_name":"Sort Tops by Depth",)"
      R"("function_version":"1.0.0","operator_package":"quarvel-builtins","operator_package_version":"0.1.0",)"
      R"("operator_runtime":"host","deterministic":true,"source_asset_id":"","source_logical_asset_id":"",)"
      R"("inputs":[{"parameter_name":"tops_rows","curve_name":"tops","semantic_type":"Computed"}],)"
      R"("parameters":{},"output_curve_name":"tops","output_curve_type":"Computed","executed_at_unix_seconds":0})");
  // One run for each of the other row families. Empty rows are enough, because the labels depend
  // on the family and not on the data.
  const struct {
    std::string parameter, label;
    ComputeExecutionManifest manifest;
  } others[] = {
      {"trajectory_rows", "trajectory", r.run_trajectory_compute("trajectory:normalize_azimuth", {}, {}).manifest},
      {"pressure_rows", "pressure",
       r.run_pressure_compute("pressure:moving_average", {}, {{"window", V::Number(3)}}).manifest},
      {"drilling_rows", "drilling", r.run_drilling_compute("drilling:normalize_event_kind", {}, {}).manifest},
  };
  for (const auto& o : others) {
    // Guards the access to inputs[0] on the next line.
    ASSERT_EQ(o.manifest.inputs.size(), 1u);
    EXPECT_EQ(o.manifest.inputs[0], (ComputeInputBinding{o.parameter, o.label, T::Computed}));
    EXPECT_EQ(o.manifest.output_curve_name, o.label);
  }
  // Index 1 is the pressure run, the only one of the three given a parameter. It is recorded even
  // though there were no rows to average.
  EXPECT_EQ(others[1].manifest.parameters.at("window"), V::Number(3));
}

// Calls the helper directly with a version, a flag and a parameter chosen for the test, which
// shows that they are copied from the arguments and neither asked of a function nor validated.
TEST(StructuredManifest, BuildsFromItsArguments) {
  ComputeRegistry r;
  // The reference points into the registry's list, so r must outlive it.
  const auto& f = *r.pressure_functions()[1];
  const auto m = structured_manifest(f.metadata(), "2.0.0", false, {{"x", V::Boolean(true)}}, "in", "out");
  EXPECT_EQ(m.function_id, "pressure:normalize_phase_labels");
  EXPECT_EQ(m.function_version, "2.0.0");
  EXPECT_FALSE(m.deterministic);
  // "in" becomes the parameter name and "out" the curve name of the binding; "out" is used again
  // as the output name.
  EXPECT_EQ(m.inputs, (std::vector<ComputeInputBinding>{{"in", "out", T::Computed}}));
  EXPECT_EQ(m.output_curve_name, "out");
  // Not an argument of its own: the type comes from the metadata of the function passed in.
  EXPECT_EQ(m.output_curve_type, T::Computed);
  EXPECT_EQ(m.parameters.size(), 1u);
}

}  // namespace
}  // namespace quarvel_compute::registry
