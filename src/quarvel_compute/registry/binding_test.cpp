// Input binding, shared depths, parameter validation and the numeric reader.

#include "quarvel_compute/registry/binding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quarvel_compute/testing/las_outcome.hpp"

namespace quarvel_compute::registry {
namespace {

using testing::outcome;
using T = CurveSemanticType;
using V = ComputeParameterValue;

// Builds a curve whose mnemonic equals its name and whose values are all 1.0, one per depth. The
// default two depths let curves built without a depth list pass the shared-depth check against
// each other.
LogCurveData curve(std::string name, T type, std::vector<double> depths = {1.0, 2.0}) {
  LogCurveData c;
  c.curve_name = name;
  c.original_mnemonic = name;
  c.semantic_type = type;
  // Sized from `depths` before the move on the next line empties it.
  c.values.assign(depths.size(), 1.0);
  c.depths = std::move(depths);
  return c;
}

// One single-curve input as a whole specification list; leaving out the types gives an input that
// accepts any type.
std::vector<ComputeInputSpec> single(std::string name, std::vector<T> allowed = {}) {
  return {SingleCurveInputSpec{std::move(name), std::move(allowed)}};
}

// Runs a resolution with the default depth comparison and keeps only its outcome: "ok" or the
// error text. Tests that inspect the bound inputs call resolve_log_input_bindings themselves.
std::string bind(const std::vector<ComputeInputSpec>& specs, const std::vector<LogCurveData>& curves,
                 const CurveBindings& bindings) {
  return outcome([&] { resolve_log_input_bindings("fn:id", specs, curves, bindings); });
}

// The supplied binding for "curve" goes unread because the specifications drive the loop, not the
// caller's map.
TEST(InputBinding, EmptySpecificationsBindNothing) {
  auto r = resolve_log_input_bindings("fn:id", {}, {curve("GR", T::GammaRay)}, {{"curve", "GR"}});
  EXPECT_TRUE(r.inputs.empty());
  EXPECT_TRUE(r.bindings.empty());
}

TEST(InputBinding, FailuresInTheirOrder) {
  // All three curves carry the same default depths, so no row of the table can fail on the depth
  // check and each message comes from binding or typing.
  const std::vector<LogCurveData> curves = {curve("GR", T::GammaRay), curve("DT", T::Sonic), curve("DEPT", T::Depth)};
  const ComputeInputSpec pair = CurvePairInputSpec{"vp_curve", {T::PVelocity}, "density_curve", {T::BulkDensity}};
  struct Case {
    std::vector<ComputeInputSpec> specs;
    CurveBindings bindings;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // An empty allowed-types list accepts any type, Depth included.
      {single("curve"), {{"curve", "DEPT"}}, "ok"},
      {single("curve"), {{"other", "GR"}}, "Validation error: compute binding 'curve' is required"},
      {single("curve"), {{"curve", "gr"}}, "Validation error: curve 'gr' is not available in the selected log asset"},
      {single("gr_curve", {T::GammaRay}),
       {{"gr_curve", "DT"}},
       "Validation error: curve bound to 'gr_curve' has semantic type 'Sonic' but expected Gamma Ray"},
      {single("p", {T::EffectivePorosity, T::NeutronPorosity}),
       {{"p", "GR"}},
       "Validation error: curve bound to 'p' has semantic type 'Gamma Ray' but expected Effective Porosity, "
       "Neutron Porosity"},
      // The left side of a pair is reported even when both are missing.
      {{pair}, {}, "Validation error: compute binding 'vp_curve' is required"},
      {{pair},
       {{"vp_curve", "GR"}},
       "Validation error: curve bound to 'vp_curve' has semantic type 'Gamma Ray' but expected P-wave Velocity"},
      // A row kind fails only once the specifications before it are bound.
      {{SingleCurveInputSpec{"curve", {}}, TrajectoryInputSpec{}},
       {},
       "Validation error: compute binding 'curve' is required"},
      {{SingleCurveInputSpec{"curve", {}}, TrajectoryInputSpec{}},
       {{"curve", "GR"}},
       "Validation error: function 'fn:id' is not supported for log execution"},
      {{TopSetInputSpec{}}, {}, "Validation error: function 'fn:id' is not supported for log execution"},
  };
  // The expected text is streamed as well, so a failing row can be told apart from the others in
  // the output.
  for (const auto& c : cases) EXPECT_EQ(bind(c.specs, curves, c.bindings), c.expected) << c.expected;
}

// The two curves share a name but differ in type: had the Sonic one been kept, the Gamma Ray check
// would throw. The extra binding names a curve that does not exist, which would fail if it were
// ever looked up.
TEST(InputBinding, LaterCurveOfOneNameWinsAndUnaskedBindingsAreIgnored) {
  std::vector<LogCurveData> curves = {curve("GR", T::Sonic), curve("GR", T::GammaRay)};
  auto r = resolve_log_input_bindings("fn:id", single("gr_curve", {T::GammaRay}), curves,
                                      {{"gr_curve", "GR"}, {"unused", "nowhere"}});
  ASSERT_EQ(r.inputs.size(), 1u);
  // Compares addresses, proving that the bound input is the caller's second element itself and not
  // a copy of it.
  EXPECT_EQ(&r.inputs.at("gr_curve").get(), &curves[1]);
  ASSERT_EQ(r.bindings.size(), 1u);
  EXPECT_EQ(r.bindings[0], (ComputeInputBinding{"gr_curve", "GR", T::GammaRay}));
}

TEST(SharedDepths, ToleranceLengthAndReference) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto pair_specs =
      std::vector<ComputeInputSpec>{CurvePairInputSpec{"vp_curve", {T::PVelocity}, "density_curve", {T::BulkDensity}}};
  struct Case {
    std::vector<double> vp_depths, rho_depths;
    std::string expected;
  };
  // Both lists hold 0, 1, 2 and so on, agreeing over the first 100 rows, so only the length check
  // can reject them. The table tries the longer list on each side.
  std::vector<double> hundred(100), hundred_one(101);
  for (int i = 0; i < 101; ++i) hundred_one[i] = i;
  for (int i = 0; i < 100; ++i) hundred[i] = i;
  // RHOB is bound to "density_curve", which sorts before "vp_curve", so it is the reference and
  // each message names VP as the diverging curve. The two failing tolerance rows put the deeper
  // sample on opposite sides, which shows that the absolute difference is what counts.
  const std::vector<Case> cases = {
      {{0.0, 5.0}, {1e-9, 5.0}, "ok"},
      {{0.0, 5.0}, {0.0, 5.0 + 2e-9}, "Validation error: curve 'VP' depth index diverges from 'RHOB' at row 1"},
      {{0.0, 2e-9}, {0.0, 0.0}, "Validation error: curve 'VP' depth index diverges from 'RHOB' at row 1"},
      {{nan, 1.0}, {0.0, 1.0}, "ok"},
      {{inf, 1.0}, {inf, 1.0}, "ok"},  // inf - inf is NaN: not greater than the tolerance
      {hundred, hundred_one, "Validation error: curve 'VP' does not share the same sample count as 'RHOB'"},
      {hundred_one, hundred, "Validation error: curve 'VP' does not share the same sample count as 'RHOB'"},
  };
  for (const auto& c : cases) {
    std::vector<LogCurveData> curves = {curve("VP", T::PVelocity, c.vp_depths),
                                        curve("RHOB", T::BulkDensity, c.rho_depths)};
    // The curves are rebuilt for each row because resolution refers into them; the helper drops
    // its result before this vector goes away.
    EXPECT_EQ(bind(pair_specs, curves, {{"vp_curve", "VP"}, {"density_curve", "RHOB"}}), c.expected);
  }
  // The bindings list keeps binding order while the reference sorts first.
  std::vector<LogCurveData> curves = {curve("VP", T::PVelocity), curve("RHOB", T::BulkDensity)};
  // Calls the resolver directly to see both orders at once: the vector lists vp_curve then
  // density_curve, while the map starts with density_curve.
  auto r = resolve_log_input_bindings("fn:id", pair_specs, curves, {{"vp_curve", "VP"}, {"density_curve", "RHOB"}});
  ASSERT_EQ(r.bindings.size(), 2u);
  EXPECT_EQ(r.bindings[0].parameter_name, "vp_curve");
  EXPECT_EQ(r.bindings[1].parameter_name, "density_curve");
  EXPECT_EQ(r.inputs.begin()->first, "density_curve");
}

// Curve `b` has four values against two depths, yet passes, because only the depth vectors are
// measured. The second call covers the empty map, which must return before a reference curve is
// taken.
TEST(SharedDepths, ValuesListsAreNotCompared) {
  LogCurveData a = curve("A", T::GammaRay), b = curve("B", T::GammaRay);
  b.values = {1.0, 2.0, 3.0, 4.0};
  EXPECT_EQ(outcome([&] { ensure_shared_depths({{"a", std::cref(a)}, {"b", std::cref(b)}}); }), "ok");
  EXPECT_EQ(outcome([&] { ensure_shared_depths({}); }), "ok");
}

TEST(SharedDepths, OneIndexHeldApartIsNotCompared) {
  // The curves of one log with the index kept beside them: their own depths
  // are empty and nothing is compared; the same curves compared fail.
  const auto specs =
      std::vector<ComputeInputSpec>{CurvePairInputSpec{"vp_curve", {T::PVelocity}, "density_curve", {T::BulkDensity}}};
  std::vector<LogCurveData> curves = {curve("VP", T::PVelocity, {}), curve("RHOB", T::BulkDensity, {})};
  curves[0].values = {1.0, 2.0};
  curves[1].values = {3.0, 4.0};
  const CurveBindings b = {{"vp_curve", "VP"}, {"density_curve", "RHOB"}};
  // Filling one side is what makes the compared run fail, with 0 depths for VP against 2 for RHOB.
  // Two empty depth vectors would have equal sizes and no row to diverge, so they would pass even
  // under EachCurve.
  curves[1].depths = {1.0, 2.0};
  EXPECT_EQ(outcome([&] { resolve_log_input_bindings("fn:id", specs, curves, b); }),
            "Validation error: curve 'VP' does not share the same sample count as 'RHOB'");
  // Back to both indexes empty before the Shared run, which binds the same curves without looking
  // at their depths.
  curves[1].depths.clear();
  auto r = resolve_log_input_bindings("fn:id", specs, curves, b, DepthCheck::Shared);
  ASSERT_EQ(r.inputs.size(), 2u);
  // The values are still reached through the bound reference although the curve holds no depths of
  // its own.
  EXPECT_EQ(r.inputs.at("vp_curve").get().values, curves[0].values);
}

// Default 5, lower bound 1, upper bound 501: the numbers behind the window rows in the table
// below.
std::vector<ComputeParameterDefinition> window_definition() {
  return {number_param("window", "Window", "w", 5.0, 1.0, 501.0, "samples")};
}

TEST(ParameterValidation, NumberBoundsDefaultsAndVariants) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<ComputeParameterDefinition> definitions;
    ComputeParameters values;
    std::string expected;
  };
  // The empty braces leave the default and both bounds unset, so a missing or mistyped value has
  // nothing to stand in for it.
  const auto no_default = std::vector<ComputeParameterDefinition>{number_param("k", "K", "", {}, {}, {}, {})};
  // Both bounds are inclusive, as 1 and 501 pass while 0.5 and 502 fail. "Window" with 1000 passes
  // because that key is ignored and the default 5 is checked instead. The limits in the messages
  // are plain decimals: 1e-6 appears as 0.000001 and 501.0 as 501.
  const std::vector<Case> cases = {
      {window_definition(), {}, "ok"},
      {window_definition(), {{"window", V::Number(1)}}, "ok"},
      {window_definition(), {{"window", V::Number(501)}}, "ok"},
      {window_definition(), {{"window", V::Number(0.5)}}, "Validation error: parameter 'window' must be >= 1"},
      {window_definition(), {{"window", V::Number(502)}}, "Validation error: parameter 'window' must be <= 501"},
      {window_definition(), {{"window", V::String("7")}}, "ok"},
      {window_definition(), {{"Window", V::Number(1000)}}, "ok"},  // names match exactly
      {window_definition(), {{"window", V::Number(nan)}}, "ok"},   // NaN is neither below nor above
      {no_default, {}, "Validation error: numeric compute parameter 'k' is required"},
      {no_default, {{"k", V::Boolean(true)}}, "Validation error: numeric compute parameter 'k' is required"},
      // A default that stands in is checked against the bounds too.
      {{number_param("k", "K", "", 0.0, 1e-6, {}, {})}, {}, "Validation error: parameter 'k' must be >= 0.000001"},
      {{number_param("chi", "C", "", 0.0, -90.0, 90.0, {})},
       {{"chi", V::Number(-90.5)}},
       "Validation error: parameter 'chi' must be >= -90"},
      {{number_param("a", "A", "", 0.0, 0.0, 89.0, {})},
       {{"a", V::Number(89.5)}},
       "Validation error: parameter 'a' must be <= 89"},
      // The first failing definition is the one reported.
      {{number_param("a", "A", "", {}, {}, {}, {}), number_param("b", "B", "", {}, {}, {}, {})},
       {},
       "Validation error: numeric compute parameter 'a' is required"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome([&] { validate_compute_parameters(c.definitions, c.values); }), c.expected);
}

TEST(ParameterValidation, StringAndBooleanNeedAValueOrDefault) {
  // "mode" is defined first, so an error about "flag" proves that the mode value was accepted.
  // That is how the table shows that an empty string is enough.
  const std::vector<ComputeParameterDefinition> defs = {StringParameterDefinition{"mode", "Mode", "", std::nullopt},
                                                        BooleanParameterDefinition{"flag", "Flag", "", std::nullopt}};
  struct Case {
    ComputeParameters values;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "Validation error: string compute parameter 'mode' is required"},
      {{{"mode", V::Number(1)}}, "Validation error: string compute parameter 'mode' is required"},
      {{{"mode", V::String("")}}, "Validation error: boolean compute parameter 'flag' is required"},
      {{{"mode", V::String("x")}, {"flag", V::String("true")}},
       "Validation error: boolean compute parameter 'flag' is required"},
      {{{"mode", V::String("x")}, {"flag", V::Boolean(false)}}, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome([&] { validate_compute_parameters(defs, c.values); }), c.expected);
  const std::vector<ComputeParameterDefinition> with_defaults = {StringParameterDefinition{"mode", "Mode", "", "fast"},
                                                                 BooleanParameterDefinition{"flag", "Flag", "", false}};
  // Number 0 is not read as a boolean and counts as absent, but the default `false` satisfies the
  // check: what matters is that a default exists, not that it is true.
  EXPECT_EQ(outcome([&] { validate_compute_parameters(with_defaults, {{"flag", V::Number(0)}}); }), "ok");
}

TEST(NumericParamValue, ValueThenFallbackThenError) {
  // 9999 lies far above the window limit used earlier, and "3" is text that looks like a number;
  // the reader returns the first as it is and does not parse the second.
  const ComputeParameters values = {{"window", V::Number(9999)}, {"text", V::String("3")}};
  EXPECT_EQ(numeric_param_value(values, "window", 5.0), 9999.0);  // bounds are not checked here
  EXPECT_EQ(numeric_param_value(values, "missing", 5.0), 5.0);
  EXPECT_EQ(numeric_param_value(values, "text", 3.5), 3.5);
  // With no fallback left, a value of the wrong variant produces the same message as a missing
  // one.
  EXPECT_EQ(outcome([&] { numeric_param_value(values, "text", std::nullopt); }),
            "Validation error: parameter 'text' is required");
}

}  // namespace
}  // namespace quarvel_compute::registry
