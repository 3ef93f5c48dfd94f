// The materialized attributes against an independent NumPy evaluation of the
// same formulas (tests/fixtures/processing/neighborhood_reference.py).

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_seismic_runtime/processing/driver_test_support.hpp"
#include "quarvel_seismic_runtime/processing/neighborhood_materialize.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {
namespace {
namespace neighborhood_reference_test {

namespace fs = std::filesystem;
namespace pr = quarvel_seismic::contracts::processing;
using processing::testing::dense_of;
using quarvel_seismic_runtime::testing::ScratchDir;
using storage::Shape3;

// The script's command line below repeats these extents as the literal 9 7 40, so both have to
// change together.
const Shape3 kShape{9, 7, 40};

// Seeded noise, an event one sample deeper per inline, one two samples
// deeper per crossline, and a few dead traces.
processing::testing::SourceStore write_reference_store(const fs::path& root) {
  processing::testing::SourceStore s;
  s.root = root;
  const auto noise = processing::testing::seeded_values(kShape[0] * kShape[1] * kShape[2], 77);
  s.dense = storage::DenseVolume{kShape, std::vector<float>(noise.size())};
  for (std::uint64_t i = 0; i < kShape[0]; ++i)
    for (std::uint64_t x = 0; x < kShape[1]; ++x)
      for (std::uint64_t t = 0; t < kShape[2]; ++t) {
        // The first event peaks where a is 0: at sample 6 on inline 0 and at sample 14 on inline
        // 8. The second, negative one runs from sample 20 on crossline 0 to sample 32 on crossline
        // 6, so both stay inside the 40 samples.
        const float a = static_cast<float>(t) - static_cast<float>(6 + i);
        const float b = static_cast<float>(t) - static_cast<float>(20 + 2 * x);
        s.dense.at(i, x, t) = 0.2f * noise[(i * kShape[1] + x) * kShape[2] + t] + std::exp(-0.5f * a * a) -
                              0.8f * std::exp(-0.3f * b * b);
      }
  storage::DenseOccupancy occ{{kShape[0], kShape[1]}, std::vector<std::uint8_t>(kShape[0] * kShape[1], 1)};
  // Trace indices 0, 26, 30 and 62: two opposite corners of the volume and two traces inside it.
  // Only the occupancy byte is cleared; s.dense keeps its generated samples there.
  for (const auto& [i, x] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {3, 5}, {4, 2}, {8, 6}})
    occ.values[i * kShape[1] + x] = 0;
  s.occupancy = occ;
  // Tiles of 4 by 3 traces do not divide 9 by 7, so the last tile in each direction holds a single
  // line.
  auto writer = storage::qmvol::QmvolWriter::create(
      root, quarvel_seismic_runtime::testing::volume_of_shape(kShape[0], kShape[1], kShape[2]), {4, 3, 40}, true);
  storage::write_dense_volume(writer, s.dense, s.occupancy);
  writer.finalize();
  return s;
}

std::string bytes_of(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

// Distance in units of the gap above the larger magnitude: 1 and 1 + 2^-23 are 1 apart. Equal
// values return early, which also covers equal infinities, whose difference would be NaN. A NaN
// input gives NaN, and that fails the <= 1 test of the caller.
float ulps(float a, float b) {
  if (a == b) return 0.0f;
  const float spacing =
      std::nextafter(std::max(std::fabs(a), std::fabs(b)), INFINITY) - std::max(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) / spacing;
}

TEST(NeighborhoodReference, EveryAttributeMatchesNumPy) {
  ScratchDir dir;
  const auto src = write_reference_store(dir / "in.qmvol");
  // Raw samples without a header, which is why the script is also given the shape.
  quarvel_platform::fs::write_file(dir / "dense.f32",
                                   bytes_of(src.dense.values.data(), src.dense.values.size() * sizeof(float)));
  quarvel_platform::fs::write_file(dir / "occupancy.u8",
                                   bytes_of(src.occupancy->values.data(), src.occupancy->values.size()));
  using S = LocalVolumeStatistic;
  using D = NeighborhoodDipOutput;
  // A square window, a window of one inline, a window of one crossline, and one whose stepouts
  // exceed the 4 by 3 tile, so its halo needs more than the adjacent tiles.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> stepouts = {{1, 1}, {0, 2}, {2, 0}, {5, 4}};
  const std::size_t n = kShape[0] * kShape[1] * kShape[2];
  int run = 0;
  for (const float gate : {4.0f, 10.0f, 24.0f}) {
    for (const auto& [si, sx] : stepouts) {
      SCOPED_TRACE("gate " + std::to_string(gate) + " stepouts " + std::to_string(si) + "/" + std::to_string(sx));
      const fs::path ref = dir / ("ref." + std::to_string(run) + ".f32");
      const std::string cmd = "/usr/bin/python3 " + std::string(QUARVEL_TEST_FIXTURES) +
                              "/processing/neighborhood_reference.py " + (dir / "dense.f32").string() + " " +
                              (dir / "occupancy.u8").string() + " 9 7 40 " + std::to_string(si) + " " +
                              std::to_string(sx) + " " + std::to_string(gate) + " 4 " + ref.string();
      // Stops the test when the script fails, since the steps below need its output file.
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      const std::string raw = quarvel_platform::fs::read_file(ref);
      // Ten outputs of 2520 floats each, one after another: 100800 bytes.
      ASSERT_EQ(raw.size(), 10 * n * sizeof(float));
      const PostStackNeighborhoodWindow w{gate, si, sx};
      // The order must match the order of the blocks in the reference file: k selects both the
      // operation and its block, and the tolerances for 8 and 9 below go by the same position.
      const std::vector<pr::PostStackNeighborhoodProcessingOperation> ops = {pr::Similarity{w},
                                                                             pr::LocalVolumeStats{w, S::Mean},
                                                                             pr::LocalVolumeStats{w, S::Rms},
                                                                             pr::LocalVolumeStats{w, S::Variance},
                                                                             pr::LocalVolumeStats{w, S::Minimum},
                                                                             pr::LocalVolumeStats{w, S::Maximum},
                                                                             pr::Dip{w, D::Inline},
                                                                             pr::Dip{w, D::Xline},
                                                                             pr::Dip{w, D::Azimuth},
                                                                             pr::Dip{w, D::AbsDip}};
      for (std::size_t k = 0; k < ops.size(); ++k) {
        const auto p = processing::testing::pipeline_with(ops[k]);
        const fs::path out = dir / ("out." + std::to_string(run) + "." + std::to_string(k) + ".qmvol");
        materialize_post_stack_neighborhood_processing_volume(src.root, out, p, {});
        const std::vector<float> ours = dense_of(out).values;
        std::vector<float> theirs(n);
        // Block k starts k * n floats into the file; copying the bytes avoids reading floats
        // through a char buffer.
        std::memcpy(theirs.data(), raw.data() + k * n * sizeof(float), n * sizeof(float));
        std::size_t mismatches = 0;
        for (std::size_t v = 0; v < n; ++v) {
          bool same;
          // Azimuth gets an absolute tolerance and AbsDip one unit in the last place. The other
          // outputs must agree bit for bit, so 0 and -0 count as different there.
          if (k == 8) same = std::fabs(ours[v] - theirs[v]) <= 1e-4f;
          else if (k == 9) same = ulps(ours[v], theirs[v]) <= 1.0f;
          else same = std::memcmp(&ours[v], &theirs[v], sizeof(float)) == 0;
          // The counter advances on every mismatch, but only the first three are printed; the
          // total is checked after the loop.
          if (!same && mismatches++ < 3)
            ADD_FAILURE() << "output " << k << " value " << v << ": " << ours[v] << " vs " << theirs[v];
        }
        EXPECT_EQ(mismatches, 0u) << "output " << k;
      }
      ++run;
    }
  }
}

}  // namespace neighborhood_reference_test
}  // namespace
}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
