/*
 * Checks the pipeline runner mostly by comparing bytes: a parallel run must equal the same
 * operations applied one trace at a time. Further tests cover empty work, dead traces, partial and
 * surplus runs, refusals, secondary inputs, calls from inside the pool, and the source and sink
 * variant. The last two tests belong together: one is disabled in normal runs and writes its
 * result to a file, and the other starts it in child processes with different worker counts and
 * compares the files.
 */
#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/processing_test_support.hpp"
#include "quarvel_seismic_runtime/processing/trace_operations.hpp"

namespace quarvel_seismic_runtime::processing {
namespace {
namespace pipeline_application_test {

namespace tl = quarvel_seismic::contracts::processing;
using testing::error_text;
using Ops = std::vector<TraceLocalProcessingOperation>;
using Op = TraceLocalVolumeArithmeticOperator;

std::vector<float> seeded(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<float> v(n);
  // The shift keeps the top 24 bits, which a float holds exactly. Scaling by 2^-23 gives [0, 2),
  // and the subtraction moves that to [-1, 1).
  for (auto& x : v) x = static_cast<float>(rng() >> 40) * 0x1p-23f - 1.0f;
  return v;
}

// Compares bits rather than values: identical NaNs are equal, while 0 and -0 differ.
bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// One operation of every kind but volume arithmetic.
const Ops kEvery = {tl::AmplitudeScalar{2.5f},
                    tl::TraceRmsNormalize{},
                    tl::AgcRms{40.0f},
                    tl::PhaseRotation{33.0f},
                    tl::Envelope{},
                    tl::InstantaneousPhase{},
                    tl::InstantaneousFrequency{},
                    tl::Sweetness{},
                    tl::LowpassFilter{30.0f, 60.0f},
                    tl::HighpassFilter{4.0f, 8.0f},
                    tl::BandpassFilter{5.0f, 10.0f, 40.0f, 60.0f}};

// The pipeline most runs use: a filter, then gain.
const Ops kFilterAgc = {tl::BandpassFilter{5.0f, 10.0f, 40.0f, 60.0f}, tl::AgcRms{500.0f}};

TEST(PipelineApplication, PoolRunMatchesSingleTraceCalls) {
  const std::size_t spt = 301, traces = 37;  // block tails of every size
  for (const auto& op : kEvery) {
    // The gain behind each operation makes the order matter: every trace has to pass through both
    // steps in sequence.
    const Ops ops = {op, tl::AgcRms{100.0f}};
    auto data = seeded(spt * traces, 5);
    auto expected = data;
    // One state with the spectral workspace serves all traces and both operations, so leftovers
    // from an earlier trace would show up as a difference too.
    TraceComputeState state(spt, true);
    for (std::size_t t = 0; t < traces; ++t)
      for (const auto& o : ops)
        apply_operation_to_trace(std::span<float>(expected).subspan(t * spt, spt), t, spt, state, o, nullptr, 4.0f);
    apply_pipeline_to_traces(data, traces, spt, std::nullopt, ops, 4.0f);
    EXPECT_TRUE(same_bytes(data, expected)) << tl::operator_id(op);
  }
}

TEST(PipelineApplication, NothingToDo) {
  const auto original = seeded(12, 1);
  auto data = original;
  // The four calls each make one thing empty: the trace count, the trace length, the buffer and
  // the pipeline.
  apply_pipeline_to_traces(data, 0, 4, std::nullopt, kFilterAgc, 4.0f);
  apply_pipeline_to_traces(data, 3, 0, std::nullopt, kFilterAgc, 4.0f);
  apply_pipeline_to_traces(std::span<float>(), 3, 4, std::nullopt, kFilterAgc, 4.0f);
  apply_pipeline_to_traces(data, 3, 4, std::nullopt, Ops{}, 4.0f);  // no empty-pipeline failure here
  EXPECT_TRUE(same_bytes(data, original));
}

TEST(PipelineApplication, DeadTracesAndBufferLengths) {
  const std::size_t spt = 64;
  const auto original = seeded(spt * 6, 2);
  // Expected result for the first len values of trace t, computed alone from the untouched input.
  // The state keeps the full length spt even when len is shorter, as it does in the pooled run.
  auto single = [&](std::size_t t, std::size_t len, const Ops& ops) {
    std::vector<float> x(original.begin() + static_cast<long>(t * spt),
                         original.begin() + static_cast<long>(t * spt + len));
    TraceComputeState state(spt, true);
    for (const auto& o : ops) apply_operation_to_trace(x, t, spt, state, o, nullptr, 4.0f);
    return x;
  };
  auto slice = [&](const std::vector<float>& v, std::size_t t, std::size_t len) {
    return std::vector<float>(v.begin() + static_cast<long>(t * spt), v.begin() + static_cast<long>(t * spt + len));
  };

  // Occupancy shorter than the trace count: traces past its end are live.
  auto data = original;
  // Traces 1 and 3 are dead. The byte 7 makes trace 2 live, and traces 4 and 5 have no byte at
  // all.
  const std::vector<std::uint8_t> occupancy = {1, 0, 7, 0};
  apply_pipeline_to_traces(data, 6, spt, std::span<const std::uint8_t>(occupancy), kFilterAgc, 4.0f);
  for (std::size_t t = 0; t < 6; ++t) {
    const bool dead = t < occupancy.size() && occupancy[t] == 0;
    EXPECT_EQ(slice(data, t, spt), dead ? slice(original, t, spt) : single(t, spt, kFilterAgc)) << t;
  }

  // A buffer longer than the counted traces: the rest is unchanged.
  data = original;
  // Six runs in the buffer but only four counted, so runs 4 and 5 must keep their input.
  apply_pipeline_to_traces(data, 4, spt, std::nullopt, kFilterAgc, 4.0f);
  EXPECT_EQ(slice(data, 3, spt), single(3, spt, kFilterAgc));
  EXPECT_EQ(slice(data, 4, 2 * spt), slice(original, 4, 2 * spt));

  // A shorter buffer: the partial last run is a shorter trace. Pointwise
  // operations succeed on it; AGC and the spectral ones fail.
  std::vector<float> shorter(original.begin(), original.begin() + static_cast<long>(5 * spt + 10));
  const Ops pointwise = {tl::AmplitudeScalar{3.0f}, tl::TraceRmsNormalize{}};
  // 330 values make five full traces and a sixth of 10 values, which is compared with the same
  // operations on those 10 values alone.
  apply_pipeline_to_traces(shorter, 6, spt, std::nullopt, pointwise, 4.0f);
  EXPECT_EQ(slice(shorter, 5, 10), single(5, 10, pointwise));
  EXPECT_EQ(slice(shorter, 2, spt), single(2, spt, pointwise));
  // Starts again from the input, since the pointwise run has changed the buffer.
  shorter.assign(original.begin(), original.begin() + static_cast<long>(5 * spt + 10));
  EXPECT_EQ(error_text([&] { apply_pipeline_to_traces(shorter, 6, spt, std::nullopt, Ops{tl::AgcRms{100.0f}}, 4.0f); }),
            "AGC workspace length mismatch: expected trace length 64, found 10");
  EXPECT_EQ(error_text([&] { apply_pipeline_to_traces(shorter, 6, spt, std::nullopt, Ops{tl::Envelope{}}, 4.0f); }),
            "envelope workspace length mismatch: expected 64, found 10");
  EXPECT_EQ(error_text([&] {
              apply_pipeline_to_traces(shorter, 6, spt, std::nullopt, Ops{tl::LowpassFilter{10.0f, 20.0f}}, 4.0f);
            }),
            "lowpass workspace length mismatch: expected 64, found 10");
}

// A refusal must come before any trace is touched. The arithmetic pipeline begins with a scalar,
// so the comparison after all the refusals would reveal a run that had started before it failed.
TEST(PipelineApplication, RefusalsLeaveTheBufferUnchanged) {
  const auto original = seeded(40, 3);
  auto data = original;
  const Ops arithmetic = {tl::AmplitudeScalar{2.0f}, tl::VolumeArithmetic{Op::Add, "other.qmvol"}};
  EXPECT_EQ(error_text([&] { apply_pipeline_to_traces(data, 4, 10, std::nullopt, arithmetic, 4.0f); }),
            "volume arithmetic requires store-backed secondary inputs");
  // The internal entry accepts volume arithmetic in principle and objects only to the null
  // secondary inputs, hence the different message.
  EXPECT_EQ(
      error_text([&] { apply_pipeline_to_traces_internal(data, 4, 10, std::nullopt, arithmetic, 4.0f, nullptr); }),
      "volume arithmetic requires secondary trace matrices");
  EXPECT_EQ(
      error_text([&] { apply_pipeline_to_traces(data, 4, 10, std::nullopt, Ops{tl::AmplitudeScalar{20.0f}}, 4.0f); }),
      "amplitude scalar factor must be in [0.0, 10], found 20");
  // The interval matters only when an operation needs it.
  EXPECT_EQ(error_text([&] { apply_pipeline_to_traces(data, 4, 10, std::nullopt, kFilterAgc, 0.0f); }),
            "sample interval must be finite and > 0 ms, found 0");
  EXPECT_TRUE(same_bytes(data, original));
  // An envelope alone does not use the interval, so even NaN passes and the buffer is processed.
  apply_pipeline_to_traces(data, 4, 10, std::nullopt, Ops{tl::Envelope{}}, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(same_bytes(data, original));
}

TEST(PipelineApplication, VolumeArithmeticWithSecondaryInputs) {
  const std::size_t spt = 3;
  std::vector<float> data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  SecondaryInputs inputs;
  // Three secondary traces of three samples, the middle one marked dead. The operation below names
  // its store with a leading blank and must still find the key b.
  inputs["b"] = SecondaryTraceMatrix{{10, 10, 10, 20, 20, 20, 30, 30, 30}, std::vector<std::uint8_t>{1, 0, 1}};
  const Ops ops = {tl::VolumeArithmetic{Op::Multiply, " b"}};
  const std::vector<std::uint8_t> occupancy = {1, 1, 0};
  // Trace 0 becomes 1 * 10, 2 * 10 and 3 * 10. An interval of 0 is accepted because arithmetic
  // does not need one.
  apply_pipeline_to_traces_internal(data, 3, spt, std::span<const std::uint8_t>(occupancy), ops, 0.0f, &inputs);
  // Trace 1 is dead in the secondary store (zeroed); trace 2 is dead here.
  EXPECT_EQ(data, (std::vector<float>{10, 20, 30, 0, 0, 0, 7, 8, 9}));
  EXPECT_EQ(error_text([&] {
              apply_pipeline_to_traces_internal(data, 3, spt, std::nullopt, Ops{tl::VolumeArithmetic{Op::Add, "c"}},
                                                4.0f, &inputs);
            }),
            "volume arithmetic secondary input 'c' was not loaded");
}

// The callers already run on pool workers when they start a parallel run on the same pool. All six
// must finish, and none may disturb the result of another.
TEST(PipelineApplication, CallFromAPoolWorkerCompletes) {
  const std::size_t spt = 128, traces = 40;
  auto expected = seeded(spt * traces, 4);
  apply_pipeline_to_traces(expected, traces, spt, std::nullopt, kFilterAgc, 4.0f);
  // Every group starts from the same seeded input, so one expected buffer serves for all of them.
  std::vector<std::vector<float>> groups(6, seeded(spt * traces, 4));
  compute_pool().execute([&] {
    tbb::parallel_for(std::size_t{0}, groups.size(), [&](std::size_t g) {
      apply_pipeline_to_traces(groups[g], traces, spt, std::nullopt, kFilterAgc, 4.0f);
    });
  });
  for (const auto& g : groups) EXPECT_TRUE(same_bytes(g, expected));
}

// Run in a child process by the test below, with the worker count set.
// A sink sees every value of the buffer once, processed; of several failed
// ranges the lowest one's failure is thrown, and a failed run wins over any.
TEST(PipelineApplication, SinkTakesEveryRangeOnceAndFailsInIndexOrder) {
  const std::size_t spt = 301, traces = 37;
  // 37 * 301 + 5 = 11142 values. The last five form an uncounted partial run, which must still be
  // copied in and reach the sink.
  const auto original = seeded(spt * traces + 5, 4);  // and values past the counted traces
  auto expected = original;
  apply_pipeline_to_traces(expected, traces, spt, std::nullopt, kFilterAgc, 4.0f);
  const TraceSourceCopy source = [&](std::size_t first, std::span<float> out) {
    std::memcpy(out.data(), original.data() + first, out.size_bytes());
  };

  // The working buffer starts as zeros, so correct output depends on the source having filled all
  // of it.
  std::vector<float> data(original.size()), seen(original.size());
  std::vector<int> times(original.size(), 0);
  std::mutex mutex;
  const TraceSink collect = [&](std::size_t first, std::span<const float> values) {
    // Workers call the sink concurrently, so the recording is serialized.
    std::lock_guard lock(mutex);
    for (std::size_t k = 0; k < values.size(); ++k) {
      seen[first + k] = values[k];
      ++times[first + k];
    }
  };
  apply_pipeline_to_copied_traces_internal(source, data, traces, spt, std::nullopt, kFilterAgc, 4.0f, nullptr,
                                           &collect);
  EXPECT_TRUE(same_bytes(data, expected));
  EXPECT_TRUE(same_bytes(seen, expected));
  // A value delivered twice or not at all has a count other than 1 and makes the total fall short.
  EXPECT_EQ(std::count(times.begin(), times.end(), 1), static_cast<long>(times.size()));

  const auto failing_at = [](std::vector<std::size_t> traces_failing) {
    return TraceSink([traces_failing, spt](std::size_t first, std::span<const float> values) {
      // Throws when the range contains the first sample of a listed trace. The message names the
      // trace, which shows whose failure came through.
      for (const std::size_t t : traces_failing)
        if (t * spt >= first && t * spt < first + values.size()) fail(fmt::format("write of trace {} failed", t));
    });
  };
  // The first row lists the higher trace first, so the expected message depends on position in the
  // buffer and not on order in the list.
  for (const auto& [failing, message] :
       std::vector<std::pair<std::vector<std::size_t>, std::string>>{{{30, 5}, "write of trace 5 failed"},
                                                                     {{36}, "write of trace 36 failed"},
                                                                     {{0, 20, 36}, "write of trace 0 failed"}}) {
    const TraceSink sink = failing_at(failing);
    EXPECT_EQ(error_text([&] {
                apply_pipeline_to_copied_traces_internal(source, data, traces, spt, std::nullopt, kFilterAgc, 4.0f,
                                                         nullptr, &sink);
              }),
              message);
  }
  // A shorter last run fails the AGC: that failure, whatever the writes did.
  std::vector<float> shorter(spt * 5 + 10);
  // Every one of the six runs also fails in its write, yet the processing failure is the one that
  // must come out.
  const TraceSink every = failing_at({0, 1, 2, 3, 4, 5});
  EXPECT_EQ(error_text([&] {
              apply_pipeline_to_copied_traces_internal(source, shorter, 6, spt, std::nullopt, Ops{tl::AgcRms{100.0f}},
                                                       4.0f, nullptr, &every);
            }),
            "AGC workspace length mismatch: expected trace length 301, found 10");
}

// Skipped in an ordinary run because it needs both environment variables. The next test starts it
// in a process of its own and reads the file it writes.
TEST(PipelineApplication, DISABLED_WriteRunForWorkerCount) {
  const char* out = std::getenv("QUARVEL_TEST_RUN_OUTPUT");
  const char* want = std::getenv("QUARVEL_BENCHMARK_WORKERS");
  ASSERT_NE(out, nullptr);
  ASSERT_NE(want, nullptr);
  // Confirms that the pool took the requested count; otherwise the comparison between counts would
  // prove nothing.
  ASSERT_EQ(configured_compute_threads(), std::stoul(want));
  const std::size_t spt = 751, traces = 2000;
  auto data = seeded(spt * traces, 9);
  Ops ops = kEvery;
  ops.insert(ops.end(), kFilterAgc.begin(), kFilterAgc.end());
  for (std::size_t t = 0; t < traces; t += 97) data[t * spt] = 1e30f;  // uneven work
  apply_pipeline_to_traces(data, traces, spt, std::nullopt, kFilterAgc, 4.0f);
  // Works on the output of the run before it, so a difference in either run can reach the file.
  apply_pipeline_to_traces(data, traces, spt, std::nullopt, ops, 4.0f);
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(float)));
}

// The worker count is read once per process, so each count needs a fresh process. The test runs
// its own executable again with a filter that selects only the disabled test.
TEST(PipelineApplication, SameBytesForAnyWorkerCount) {
  std::string self(4096, '\0');
  const ssize_t len = ::readlink("/proc/self/exe", self.data(), self.size());
  ASSERT_GT(len, 0);
  // readlink writes no terminating zero, so the string is cut to the returned length.
  self.resize(static_cast<std::size_t>(len));
  auto run = [&](int workers) {
    // The process id and worker count keep the files of concurrent runs apart. The file is removed
    // once read, so the second run with one worker cannot pick up old output.
    const std::string out =
        ::testing::TempDir() + "pipeline_run_" + std::to_string(::getpid()) + "_" + std::to_string(workers) + ".bin";
    const std::string cmd = "QUARVEL_BENCHMARK_WORKERS=" + std::to_string(workers) + " QUARVEL_TEST_RUN_OUTPUT=" + out +
                            " " + self +
                            " --gtest_also_run_disabled_tests"
                            " --gtest_filter=PipelineApplication.DISABLED_WriteRunForWorkerCount > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    return bytes;
  };
  const std::string one = run(1);
  // 6008000 bytes. Without this check, failed child runs could all return empty strings and
  // compare as equal.
  ASSERT_EQ(one.size(), 751u * 2000u * sizeof(float));
  // Comparing inside EXPECT_TRUE keeps megabytes of binary data out of the failure message.
  EXPECT_TRUE(one == run(4));
  // Repeats the first count, which tells variation from run to run apart from dependence on the
  // number of workers.
  EXPECT_TRUE(one == run(1));
}

}  // namespace pipeline_application_test
}  // namespace
}  // namespace quarvel_seismic_runtime::processing
