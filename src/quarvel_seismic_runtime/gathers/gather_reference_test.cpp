// The gather kernels against a float32 NumPy transcription of their formulas
// (tests/fixtures/gathers/gather_reference.py, run with Debian's python3):
// NMO correction, stretch mute and offset mute of random gathers, equal to
// the bit.

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/gathers/gather_processing.hpp"
#include "quarvel_seismic_runtime/gathers/gather_test_support.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::gather_processing {
namespace {

namespace fs = std::filesystem;
namespace models = quarvel_seismic::contracts::models;
namespace tl = quarvel_seismic::contracts::processing;

// The bytes go out in native order with no header, so the reader has to know the element type. The
// callers put it in the extension: f64 for the offsets, f32 for the sample axis and the
// amplitudes.
template <typename T>
void write_values(const fs::path& p, const std::vector<T>& v) {
  quarvel_platform::fs::write_file(p, std::string_view(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T)));
}

// 60 traces at random offsets (a few negative, unsorted), `samples` samples
// 4 ms apart from `first_ms`, normal amplitudes.
GatherPlane random_gather(std::uint32_t seed, std::uint64_t samples, float first_ms) {
  // One generator feeds the offsets first and the amplitudes after them, so changing the number of
  // traces also changes every amplitude of a seed.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> offset(-200.0, 3200.0);
  std::normal_distribution<float> amplitude(0.0f, 1.0f);
  std::vector<double> offsets(60);
  for (auto& o : offsets) o = offset(rng);
  GatherPlane g = testing::offset_gather(std::move(offsets), samples, 4.0f, first_ms);
  for (auto& a : g.amplitudes) a = amplitude(rng);
  return g;
}

// Writes the gather and the pipeline into `dir`, runs the script on them and reads back its
// result. The gather must still be unprocessed here. File names are fixed, so each call replaces
// the files of the case before.
std::vector<float> numpy_reference(const fs::path& dir, const GatherPlane& g, const tl::GatherProcessingPipeline& p) {
  write_values(dir / "offsets.f64", g.horizontal_axis);
  write_values(dir / "axis.f32", g.sample_axis);
  write_values(dir / "amps.f32", g.amplitudes);
  quarvel_platform::fs::write_file(dir / "case.json", quarvel_platform::json::to_pretty(p));
  const std::string cmd =
      "/usr/bin/python3 " QUARVEL_TEST_FIXTURES "/gathers/gather_reference.py kernels " + dir.string();
  // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
  // returning void.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "the Python reference could not run";
  return testing::read_floats(dir / "expected.f32");
}

TEST(GatherReferenceTest, KernelsEqualTheNumpyReferenceToTheBit) {
  testing::ScratchDir scratch;
  // The knots at 400 and 400.0004 ms are still distinct floats, so the velocity climbs from 1850
  // to 2100 almost as a step and the interpolation has to divide by a tiny interval.
  const models::VelocityFunctionSource pairs =
      models::TimeVelocityPairs{{0, 400, 400.0004f, 900, 1600}, {1480, 1850, 2100, 2600, 3300}};
  const models::VelocityFunctionSource constant = models::ConstantVelocity{2150.5f};
  struct Case {
    std::uint32_t seed;
    float first_ms;
    std::vector<tl::GatherProcessingOperation> operations;
  };
  const Case cases[] = {
      {1, 0.0f, {tl::NmoCorrection{constant}}},
      {2, 0.0f, {tl::NmoCorrection{pairs}, tl::StretchMute{pairs, 0.45f}, tl::OffsetMute{100.0f, 2800.0f}}},
      // An axis that starts before 0 ms and one that starts late.
      {3, -12.0f, {tl::StretchMute{constant, 0.2f}, tl::NmoCorrection{pairs}, tl::OffsetMute{std::nullopt, 1500.0f}}},
      {4, 96.0f, {tl::NmoCorrection{pairs}, tl::NmoCorrection{constant}, tl::StretchMute{pairs, 1.5f}}},
  };
  for (const auto& c : cases) {
    GatherPlane g = random_gather(c.seed, 251, c.first_ms);
    tl::GatherProcessingPipeline p;
    p.operations = c.operations;
    // The reference has to be taken first: the next call overwrites the amplitudes of `g` in
    // place.
    const std::vector<float> expected = numpy_reference(scratch.path(), g, p);
    apply_gather_processing_pipeline(g, p);
    ASSERT_EQ(expected.size(), g.amplitudes.size()) << c.seed;
    std::size_t differing = 0, nonzero = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Comparing bits tells 0.0 from -0.0 and lets identical NaNs match; == would do the opposite
      // in both cases.
      if (std::bit_cast<std::uint32_t>(expected[i]) != std::bit_cast<std::uint32_t>(g.amplitudes[i])) {
        // Only the first difference of a case is printed. Traces lie one after another, 251
        // samples each, so index 502 is trace 2, sample 0.
        if (differing++ == 0)
          ADD_FAILURE() << "case " << c.seed << " differs first at trace " << i / 251 << " sample " << i % 251
                        << ": expected " << expected[i] << ", found " << g.amplitudes[i];
      }
      // With 60 * 251 = 15060 values, the bounds below ask for more than 1506 nonzero ones and at
      // least one zero.
      nonzero += g.amplitudes[i] != 0.0f;
    }
    EXPECT_EQ(differing, 0u) << c.seed;
    // The case muted some samples and kept others.
    EXPECT_GT(nonzero, expected.size() / 10) << c.seed;
    EXPECT_LT(nonzero, expected.size()) << c.seed;
  }
}

}  // namespace
}  // namespace quarvel_seismic_runtime::gather_processing
