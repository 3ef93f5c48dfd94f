// The normalisation functions against an independent evaluation in Python
// (in-order loops for every sum, NumPy for the element-wise steps) on 10,000
// generated samples with gaps, signed zeros, subnormals, huge values and
// infinities: the
// results must be bit-equal, with missing samples at the same positions.

#include <gtest/gtest.h>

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

#include "quarvel_compute/registry/normalization.hpp"
#include "quarvel_compute/registry/registry.hpp"
#include "quarvel_compute/testing/curves.hpp"
#include "quarvel_platform/fs/tree.hpp"

namespace quarvel_compute::registry {
namespace {
namespace normalization_reference_test {

using testing::kMissing;
using V = ComputeParameterValue;

// Must stay above 4600, because generated() blanks positions 4000 to 4599 by index; the closing
// count of comparisons is built from it too.
constexpr std::size_t kSamples = 10'000;

enum class Extremes { None, Huge, Infinite };

// One series of a slow sine around 60 with noise, salted with special values. Two numbers are
// drawn per sample whichever branch is taken, so the special cases don't shift the draws of later
// samples. The seed makes a run repeatable.
std::vector<double> generated(Extremes extremes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> v(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) {
    const double u = unit(rng);
    double x = 60.0 + 40.0 * std::sin(static_cast<double>(i) * 0.013) + (unit(rng) - 0.5) * 7.3;
    // The limits are cumulative, so the order of the tests matters: u = 0.0115 fails the first and
    // gives -0.0, u = 0.0135 gives one of the seven smallest subnormals. Huge values take the band
    // from 0.014 to 0.015, infinities the top thousandth, and both alternate in sign with the
    // parity of i.
    if (u < 0.01) x = kMissing;
    else if (u < 0.012) x = -0.0;
    else if (u < 0.013) x = 0.0;
    else if (u < 0.014) x = 4.9e-324 * static_cast<double>(1 + i % 7);  // subnormal
    else if (extremes == Extremes::Huge && u < 0.015) x = (i % 2 ? 1.0 : -1.0) * 1e300;
    else if (extremes == Extremes::Infinite && u > 0.999)
      x = (i % 2 ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
    v[i] = x;
  }
  // With a window of 501 (250 to each side), positions 4250 to 4349 see nothing but the gap, so
  // 100 outputs must be missing.
  for (std::size_t i = 4000; i < 4600; ++i) v[i] = kMissing;  // a gap longer than the widest window
  return v;
}

// Stricter than ==, which would let -0.0 pass for 0.0. NaNs match whatever their payload, since
// the reference's text doesn't carry one.
bool same_bits(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
  return std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

TEST(NormalizationReference, BitEqualToAnIndependentEvaluation) {
  const std::vector<std::vector<double>> series = {generated(Extremes::None, 17), generated(Extremes::Huge, 23),
                                                   generated(Extremes::Infinite, 29)};
  std::ostringstream in;
  for (const auto& s : series) {
    in << "series " << s.size() << "\n";
    // Hexadecimal text holds the double exactly, so both sides start from the same bits.
    for (double x : s) in << (std::isnan(x) ? std::string("missing") : fmt::format("{:a}", x)) << "\n";
  }
  // A folder of its own: test runs of other checkouts may share the machine.
  const auto tmp = quarvel_platform::fs::TempDir::create("quarvel-normalization-");
  const std::string input_path = (tmp / "in.txt").string();
  const std::string output_path = (tmp / "out.txt").string();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // script reads it.
  std::ofstream(input_path) << in.str();
  const std::string cmd = "/usr/bin/python3 " QUARVEL_TEST_FIXTURES "/compute/normalization_reference.py < " +
                          input_path + " > " + output_path;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "the Python reference could not run";
  std::ifstream out(output_path);

  ComputeRegistry registry;
  struct Run {
    std::string name;
    std::string id;
    ComputeParameters params;
  };
  // The list isn't sent to the script: names and order here must match the blocks it prints,
  // because its output is read straight through.
  std::vector<Run> runs;
  for (int w : {0, 1, 2, 4, 5, 501})
    runs.push_back({fmt::format("moving_average_{}", w), "core:moving_average", {{"window", V::Number(w)}}});
  runs.push_back({"zscore", "core:zscore_normalize", {}});
  runs.push_back({"minmax_0.0_1.0", "core:minmax_scale", {}});
  // A target range that runs downwards: the smallest sample maps to 2.5 and the largest to -1.5.
  runs.push_back(
      {"minmax_2.5_-1.5", "core:minmax_scale", {{"target_min", V::Number(2.5)}, {"target_max", V::Number(-1.5)}}});
  runs.push_back({"gap_flag", "core:gap_flag", {}});

  std::size_t compared = 0;
  for (const auto& s : series) {
    const std::vector<LogCurveData> curves = {testing::log_curve("X", CurveSemanticType::Unknown, s)};
    for (const auto& run : runs) {
      std::string line;
      ASSERT_TRUE(std::getline(out, line));
      // The heading of each block is checked first, so a block out of step fails here and not as a
      // wrong value.
      ASSERT_EQ(line, "fn " + run.name);
      // A window of 0 is below the definition's minimum: straight to execute.
      const ComputedCurve got =
          run.params.count("window") && run.params.at("window") == V::Number(0)
              ? MovingAverageFunction().execute({{"curve", std::cref(curves[0])}}, run.params, std::nullopt)
              : registry.run_log_compute(run.id, curves, {{"curve", "X"}}, run.params, std::nullopt).curve;
      ASSERT_EQ(got.values.size(), s.size());
      for (std::size_t i = 0; i < s.size(); ++i) {
        ASSERT_TRUE(std::getline(out, line));
        // Stays empty for a missing sample; a NaN in the text is parsed as a present value, and
        // same_bits keeps the two apart.
        std::optional<double> want;
        if (line != "missing") want = std::strtod(line.c_str(), nullptr);
        ASSERT_TRUE(same_bits(got.values[i], want))
            << run.name << " at " << i << ": " << testing::bits_text(got.values[i]) << " vs " << line;
        ++compared;
      }
    }
  }
  // 3 series x 10 runs x 10,000 samples = 300,000 comparisons.
  EXPECT_EQ(compared, series.size() * runs.size() * kSamples);
}

}  // namespace normalization_reference_test
}  // namespace
}  // namespace quarvel_compute::registry
