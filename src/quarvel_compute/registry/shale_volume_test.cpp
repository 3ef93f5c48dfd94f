// The linear, Clavier and Steiber shale volumes.

#include "quarvel_compute/registry/shale_volume.hpp"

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
namespace shale_volume_test {

using testing::bits_texts;
using testing::expected_texts;
using testing::kMissing;
using testing::log_curve;
using testing::outcome;
using T = CurveSemanticType;
using V = ComputeParameterValue;

const double kInf = std::numeric_limits<double>::infinity();

// Runs one transform with its default mnemonic and returns the samples as texts for comparison.
// The curve is bound through `std::cref`, so it is kept in the local `c`, which outlives the call
// to `execute`.
std::vector<std::string> run(const ShaleVolumeFunction& f, std::vector<double> gr, ComputeParameters p = {}) {
  const LogCurveData c = log_curve("GR", T::GammaRay, std::move(gr));
  return bits_texts(f.execute({{"gr_curve", std::cref(c)}}, p, std::nullopt).values);
}

TEST(ShaleVolume, TransformsOfTheEdgeCases) {
  // The literals 1.2 and 0.95 are the indexes 0.5 and 0.25 with Clavier's 0.7 already added; the
  // results are about 0.307 and 0.126.
  const double clavier_half = 1.7 - std::sqrt(3.38 - 1.2 * 1.2);
  const double clavier_quarter = 1.7 - std::sqrt(3.38 - 0.95 * 0.95);
  // The expectation is built with the same formula as the code under test, so it is first held
  // against a separately written figure.
  ASSERT_NEAR(clavier_half, 0.307, 1e-3);
  struct Case {
    std::vector<double> gr;
    ComputeParameters params;
    std::vector<double> linear, clavier, steiber;
  };
  // In the second row 10 gives a negative index, held at 0, while 200 gives 170 / 70, about 2.43,
  // where Clavier's root would be negative and its fixed 1 applies. The missing marker must come
  // back unchanged from all three transforms. The row with gr_max 0.001 shows that a very narrow
  // range still works: 0.0005 / 0.001 = 0.5.
  const std::vector<Case> cases = {
      // Indexes 0.5 and 0.25 with the defaults 30 and 100.
      {{65, 47.5}, {}, {0.5, 0.25}, {clavier_half, clavier_quarter}, {0.25, 0.1}},
      // At or below gr_min, above gr_max, exactly at gr_max (Clavier: 1 - 2^-52).
      {{30, 10, 200, 100}, {}, {0, 0, 1, 1}, {0, 0, 1, 0.9999999999999998}, {0, 0, 1, 1}},
      {{-1e6, kMissing, kInf, -kInf}, {}, {0, kMissing, 1, 0}, {0, kMissing, 1, 0}, {0, kMissing, 1, 0}},
      {{0.0005}, {{"gr_min", V::Number(0)}, {"gr_max", V::Number(0.001)}}, {0.5}, {clavier_half}, {0.25}},
      // A text parameter counts as absent: the fallback 30 applies.
      {{65}, {{"gr_min", V::String("40")}}, {0.5}, {clavier_half}, {0.25}},
      {{}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(VShaleLinearFunction(), c.gr, c.params), expected_texts(c.linear));
    EXPECT_EQ(run(VShaleClavierFunction(), c.gr, c.params), expected_texts(c.clavier));
    EXPECT_EQ(run(VShaleSteiberFunction(), c.gr, c.params), expected_texts(c.steiber));
  }
  // A NaN index (never a log sample: NaN there is a missing value).
  EXPECT_TRUE(std::isnan(shale_volume(ShaleVolumeTransform::Linear, std::nan(""))));
  // NaN makes both `t >= 0.0` and `d > 0.0` false, so these two transforms take their fallback of
  // 1.
  EXPECT_EQ(shale_volume(ShaleVolumeTransform::Clavier, std::nan("")), 1.0);
  EXPECT_EQ(shale_volume(ShaleVolumeTransform::Steiber, std::nan("")), 1.0);
}

TEST(ShaleVolume, OutputsAndFailures) {
  const LogCurveData c = log_curve("GR_CORR", T::GammaRay, {65});
  const VShaleLinearFunction linear;
  const VShaleClavierFunction clavier;
  const VShaleSteiberFunction steiber;
  // `f` refers to the function objects declared above, so they have to outlive this array.
  const struct {
    const ShaleVolumeFunction& f;
    std::string mnemonic, description;
  } cases[] = {{linear, "VSH_LIN", "VShale (Linear) from GR_CORR"},
               {clavier, "VSH_CLAV", "VShale (Clavier) from GR_CORR"},
               {steiber, "VSH_STEI", "VShale (Steiber) from GR_CORR"}};
  for (const auto& k : cases) {
    const auto out = k.f.execute({{"gr_curve", std::cref(c)}}, {}, std::nullopt);
    EXPECT_EQ(out.curve_name, k.mnemonic);
    EXPECT_EQ(out.original_mnemonic, k.mnemonic);
    EXPECT_EQ(out.unit, "v/v");
    EXPECT_EQ(out.description, k.description);
    EXPECT_EQ(out.semantic_type, T::VShale);
    // A mnemonic given by the caller replaces the transform's own.
    EXPECT_EQ(k.f.execute({{"gr_curve", std::cref(c)}}, {}, "VSH").original_mnemonic, "VSH");
    EXPECT_EQ(outcome([&] {
                // Both the curve and a valid range are absent here, since gr_max 1 lies below the
                // default gr_min of 30; the missing curve has to be reported first.
                k.f.execute({}, {{"gr_max", V::Number(1)}}, std::nullopt);
              }),
              "Validation error: gamma ray curve is required");
    EXPECT_EQ(outcome([&] {
                k.f.execute({{"gr_curve", std::cref(c)}}, {{"gr_min", V::Number(50)}, {"gr_max", V::Number(50)}},
                            std::nullopt);
              }),
              "Validation error: gr_max must be greater than gr_min");
    EXPECT_EQ(outcome([&] {
                // Only gr_max is given, so it is checked against the default gr_min of 30.
                k.f.execute({{"gr_curve", std::cref(c)}}, {{"gr_max", V::Number(20)}}, std::nullopt);
              }),
              "Validation error: gr_max must be greater than gr_min");
  }
  ComputeRegistry r;
  EXPECT_EQ(outcome([&] {
              // `execute` has no lower bound of its own and would accept -1, as 100 is greater;
              // the error comes from running through the registry, in line with the minimum of 0
              // declared in `parameters`.
              r.run_log_compute("petro:vshale_linear", {c}, {{"gr_curve", "GR_CORR"}}, {{"gr_min", V::Number(-1)}},
                                std::nullopt);
            }),
            "Validation error: parameter 'gr_min' must be >= 0");
}

}  // namespace shale_volume_test
}  // namespace
}  // namespace quarvel_compute::registry
