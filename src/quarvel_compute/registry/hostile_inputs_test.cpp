// Every built-in function given hostile samples and parameters straight to
// execute: each call returns a full-length output or one of the functions'
// own errors (and stays clean under the undefined-behaviour sanitizer).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "quarvel_compute/registry/registry.hpp"
#include "quarvel_compute/testing/curves.hpp"
#include "quarvel_core/error.hpp"

namespace quarvel_compute::registry {
namespace {
namespace hostile_inputs_test {

using V = ComputeParameterValue;

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The extremes are picked for arithmetic: 1e308 overflows when squared, 1e-300 squared underflows
// to zero, and 5e-324 is the smallest positive double. The ordinary values let some samples get
// past the first checks.
const std::vector<double> kHostile = {0.0,  -0.0, kInf, -kInf, kNan, 5e-324, -5e-324, 1e308, -1e308, 10.0,
                                      10.5, 1.0,  150,  2.3,   3000, 1500,   25,      0.25,  -5,     1e-300};

// Every curve input name of a function, in binding order.
std::vector<std::string> input_names(const LogComputeFunction& f) {
  std::vector<std::string> out;
  for (const auto& spec : f.input_specs()) {
    // A single-curve spec adds one name and a pair adds two, left before right.
    if (const auto* s = std::get_if<SingleCurveInputSpec>(&spec)) out.push_back(s->parameter_name);
    if (const auto* p = std::get_if<CurvePairInputSpec>(&spec)) {
      out.push_back(p->left_parameter_name);
      out.push_back(p->right_parameter_name);
    }
  }
  return out;
}

std::vector<ComputeParameters> hostile_parameters(const LogComputeFunction& f) {
  // The first set is empty, so every function also runs on its defaults. Each later set changes
  // one parameter and leaves the others alone, so five parameters give 1 + 5 * 11 = 56 sets.
  std::vector<ComputeParameters> out = {{}};
  for (const auto& d : f.parameters()) {
    const std::string& name = parameter_name(d);
    for (double x : {kInf, -kInf, kNan, 1e300, -3.0, 0.0, -0.0, 5e-324, 89.5, -90.0, 90.0})
      out.push_back({{name, V::Number(x)}});
  }
  return out;
}

// Matches the whole message, so a reworded error must be updated here too. 'C0' is the name the
// test below gives to the first curve.
bool is_own_error(const std::string& message) {
  static const std::set<std::string> fixed = {
      "parameter 'angle_deg' must be in [0, 90) degrees",
      "parameter 'chi_deg' must be in [-90, 90] degrees",
      "elastic impedance requires at least one positive Vp, Vs, and density sample",
      "extended elastic impedance requires at least one positive Vp, Vs, and density sample",
      "gr_max must be greater than gr_min",
      "curve 'C0' has no numeric samples to normalize",
      "curve 'C0' has no numeric samples to scale",
  };
  return fixed.count(message) > 0;
}

TEST(HostileInputs, EveryLogFunctionReturnsAFullCurveOrItsOwnError) {
  ComputeRegistry registry;
  std::size_t runs = 0, refused = 0;
  for (const auto& f : registry.log_functions()) {
    const auto names = input_names(*f);
    // Steps of 3 shift the start through 0, 3, up to 18, so the inputs meet in new combinations.
    for (std::size_t rotation = 0; rotation < kHostile.size(); rotation += 3) {
      for (const char* unit : {"", "kg/m3", "%"}) {
        // Full length, empty and a single sample, because empty or tiny curves are where ranges
        // and averages tend to break.
        for (std::size_t length : {kHostile.size(), std::size_t{0}, std::size_t{1}}) {
          std::vector<LogCurveData> curves;
          for (std::size_t k = 0; k < names.size(); ++k) {
            std::vector<double> v;
            // Input k walks the list in steps of k + 1, so the inputs differ at the same position.
            // For k = 1, i = 2 and rotation 3 the index is 7, which is 1e308.
            for (std::size_t i = 0; i < length; ++i) v.push_back(kHostile[(i * (k + 1) + rotation) % kHostile.size()]);
            curves.push_back(
                testing::log_curve("C" + std::to_string(k), CurveSemanticType::Unknown, v, std::string(unit)));
          }
          // References are taken only once the vector is complete, because a later push_back could
          // move the curves and leave them dangling.
          BoundLogInputs in;
          for (std::size_t k = 0; k < names.size(); ++k) in.insert_or_assign(names[k], std::cref(curves[k]));
          for (const auto& params : hostile_parameters(*f)) {
            ++runs;
            // Only LasError is caught, so an exception of another kind escapes and fails the test.
            try {
              const ComputedCurve out = f->execute(in, params, std::nullopt);
              ASSERT_EQ(out.values.size(), length) << f->metadata().id;
            } catch (const quarvel_core::LasError& e) {
              ++refused;
              ASSERT_TRUE(is_own_error(e.message())) << f->metadata().id << ": " << e.message();
            }
          }
        }
      }
    }
  }
  // At least one run must have returned a curve; otherwise a function set that refuses everything
  // would pass.
  EXPECT_GT(runs, refused);
}

// Checks row counts only, not values: a hostile row must be kept, not dropped.
TEST(HostileInputs, RowFunctionsKeepEveryRow) {
  ComputeRegistry registry;
  std::vector<TrajectoryDataRow> stations;
  std::vector<TopDataRow> tops;
  std::vector<PressureObservationDataRow> pressures;
  std::vector<DrillingObservationDataRow> drilling;
  for (double x : kHostile) {
    stations.push_back(TrajectoryDataRow{x, x, x, x, x, x});
    tops.push_back(TopDataRow{"t", x, x, {}, {}, {}, {}});
    pressures.push_back(PressureObservationDataRow{x, x, " \t", {}, {}});
    drilling.push_back(DrillingObservationDataRow{x, "- -", x, {}, {}, {}});
  }
  // The same "window" is handed to every function, whether it declares one or not. The values
  // cover non-finite, huge, negative, zero and fractional sizes.
  for (double w : {kInf, -kInf, kNan, 1e300, -3.0, 0.0, 2.5}) {
    const ComputeParameters p = {{"window", V::Number(w)}};
    for (const auto& f : registry.trajectory_functions()) EXPECT_EQ(f->execute(stations, p).size(), stations.size());
    for (const auto& f : registry.top_set_functions()) EXPECT_EQ(f->execute(tops, p).size(), tops.size());
    for (const auto& f : registry.pressure_functions()) EXPECT_EQ(f->execute(pressures, p).size(), pressures.size());
    for (const auto& f : registry.drilling_functions()) EXPECT_EQ(f->execute(drilling, p).size(), drilling.size());
    for (const auto& f : registry.trajectory_functions()) EXPECT_TRUE(f->execute({}, p).empty());
  }
}

}  // namespace hostile_inputs_test
}  // namespace
}  // namespace quarvel_compute::registry
