// The trace operations against an independent NumPy/SciPy reference
// (tests/fixtures/processing/trace_reference.py, run with Debian's python3):
// the time-domain operations, the mean, the derivative, the wrap and the mask
// gains bit for bit; whatever follows an FFT within tolerances.

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_seismic_runtime/processing/spectral.hpp"
#include "quarvel_seismic_runtime/processing/trace_operations.hpp"

namespace quarvel_seismic_runtime::processing {
namespace {
namespace trace_reference_test {

// One operation on one trace. The kind names the operation to the Python script and also picks the
// C++ call in the tests below. The meaning of params goes by position and depends on the kind:
// agc_rms takes {dt, window}, a mask_ kind takes {n, dt, corners...}.
struct Case {
  std::string kind;
  std::vector<float> params;
  std::vector<float> x;
  // No secondary trace and an empty one are different inputs. Both occur: at n = 1 the shortened
  // secondary has n / 2 = 0 samples.
  std::optional<std::vector<float>> secondary;
  // Filled by run_reference and empty until then. Kept as double, so the tolerance tests compare
  // against the reference before any rounding to float.
  std::vector<double> expected;
};

// Appends the bytes of v in the host's byte order and without padding. Callers writing a length
// name T explicitly, so the field width does not hang on the type of the argument.
template <typename T>
void put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Writes the cases, runs the reference and reads its results into the cases.
void run_reference(std::vector<Case>& cases) {
  // Each case is written as a u32 length and the kind, a u32 count and the params, a u32 count and
  // the samples, then an i32 count and the secondary samples. No number of cases goes in front,
  // and a change of this order must be made in the script too.
  std::string blob;
  for (const auto& c : cases) {
    put<std::uint32_t>(blob, static_cast<std::uint32_t>(c.kind.size()));
    blob += c.kind;
    put<std::uint32_t>(blob, static_cast<std::uint32_t>(c.params.size()));
    for (float p : c.params) put(blob, p);
    put<std::uint32_t>(blob, static_cast<std::uint32_t>(c.x.size()));
    for (float v : c.x) put(blob, v);
    // Signed, unlike the other counts, so that -1 can stand for no secondary trace while 0 still
    // means an empty one.
    put<std::int32_t>(blob, c.secondary ? static_cast<std::int32_t>(c.secondary->size()) : -1);
    if (c.secondary)
      for (float v : *c.secondary) put(blob, v);
  }
  const std::string dir = ::testing::TempDir();
  // The process id keeps test processes running side by side from overwriting each other's files.
  const std::string in = dir + "trace_reference_in_" + std::to_string(::getpid()) + ".bin";
  const std::string out = dir + "trace_reference_out_" + std::to_string(::getpid()) + ".bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script is started.
  std::ofstream(in, std::ios::binary).write(blob.data(), static_cast<std::streamsize>(blob.size()));
  const std::string cmd = "/usr/bin/python3 " QUARVEL_TEST_FIXTURES "/processing/trace_reference.py " + in + " " + out;
  // ASSERT returns from this function only. The callers go on, and their size checks then fail
  // because expected is still empty.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "the Python reference could not run";
  std::ifstream f(out, std::ios::binary);
  std::string res((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::size_t pos = 0;
  // Results come back in the order of the cases, each as a u32 count followed by that many
  // doubles. Nothing in the result names its case, so the order is all that pairs them.
  for (auto& c : cases) {
    ASSERT_LE(pos + 4, res.size());
    std::uint32_t count;
    std::memcpy(&count, res.data() + pos, 4);
    pos += 4;
    // Checked before the resize and the copy, so a short result file ends in a test failure and
    // not in a read past the buffer. The 8ull makes the product 64 bits wide.
    ASSERT_LE(pos + 8ull * count, res.size());
    c.expected.resize(count);
    std::memcpy(c.expected.data(), res.data() + pos, 8ull * count);
    pos += 8ull * count;
  }
  // Bytes left over would mean that the two sides disagree on the number of cases or on the
  // layout.
  ASSERT_EQ(pos, res.size());
}

// Seeded values in [-scale, scale).
std::vector<float> noise(std::size_t n, std::uint64_t seed, float scale = 1.0f) {
  // The standard fixes the output sequence of this engine, so a seed gives the same trace on every
  // run.
  std::mt19937_64 rng(seed);
  std::vector<float> v(n);
  // The shift keeps the top 24 bits, an integer a float holds exactly. Times 2^-23 it lies in [0,
  // 2), and minus 1 in [-1, 1): 2^23 gives 0 and 2^24 - 1 gives 1 - 2^-23.
  for (auto& x : v) x = (static_cast<float>(rng() >> 40) * 0x1p-23f - 1.0f) * scale;
  return v;
}

// A cosine whose frequency rises linearly from f0 to f1 Hz over the length of the trace.
std::vector<float> chirp(std::size_t n, float dt_ms, double f0, double f1, double amplitude = 1.0) {
  std::vector<float> v(n);
  const double dur = static_cast<double>(n) * dt_ms / 1000.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * dt_ms / 1000.0;
    const double k = dur > 0 ? (f1 - f0) / dur : 0.0;
    // The phase is the integral of the frequency f0 + k * t, hence the factor 0.5. With n = 1000
    // at 4 ms, 5 to 80 Hz gives k = 75 / 4 = 18.75 Hz per second, and the frequency at 2 s is 42.5
    // Hz.
    v[i] = static_cast<float>(amplitude * std::cos(2 * M_PI * (f0 * t + 0.5 * k * t * t)));
  }
  return v;
}

// Stricter than == for zeros, as 0.0 and -0.0 differ here, and looser for NaN, where two NaNs
// match whatever their payload bits.
bool same_bits(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Narrows each reference value to float before comparing bits; a float that was merely widened to
// double comes back unchanged. Stops at the first bad sample, so a broken case gives one message
// and not thousands.
void expect_exact(const Case& c, std::span<const float> got) {
  ASSERT_EQ(got.size(), c.expected.size()) << c.kind;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const float want = static_cast<float>(c.expected[i]);
    if (!same_bits(got[i], want)) {
      ADD_FAILURE() << c.kind << " n=" << c.x.size() << " sample " << i << ": got " << got[i] << " want " << want;
      return;
    }
  }
}

// Gives 0 for an empty trace. A NaN sample is passed over, because std::max keeps m when the
// comparison is false.
double max_abs(std::span<const float> x) {
  double m = 0;
  for (float v : x) m = std::max(m, static_cast<double>(std::fabs(v)));
  return m;
}

// Odd and even lengths, since n / 2 + 1 bins end differently for each, with powers of two among
// them and the one-sample trace, which has a single bin.
const std::vector<std::size_t> kLengths = {1, 2, 3, 8, 751, 1000, 1001, 1501, 4096};

TEST(TraceReference, TimeDomainBitForBit) {
  std::vector<Case> cases;
  std::uint64_t seed = 1;
  for (std::size_t n : kLengths) {
    for (float scale : {1.0f, 3000.0f, 1e-9f}) {
      const auto x = noise(n, seed++, scale);
      cases.push_back({"amplitude_scalar", {0.37f}, x, {}, {}});
      cases.push_back({"trace_rms_normalize", {}, x, {}, {}});
      for (float dt : {4.0f, 2.0f, 1.0f}) {
        // The windows include ones that are no whole number of samples (10 ms at 4 ms is 2.5) and
        // one longer than most traces (10000 ms at 4 ms is 2500 samples), so rounding and clipping
        // at the trace ends are both exercised.
        for (float w : {8.0f, 10.0f, 5.9f, 16.0f, 250.0f, 500.0f, 10000.0f})
          cases.push_back({"agc_rms", {dt, w}, x, {}, {}});
      }
      cases.push_back({"remove_mean", {}, x, {}, {}});
      cases.push_back({"derivative", {0.004f}, x, {}, {}});
      auto s = noise(n, seed++, scale);
      // Puts an exact zero and a very small value among the divisors of volume_divide. The guard
      // is needed because the indices 1 and 2 exist only from n = 3 on.
      if (n > 2) s[1] = 0.0f, s[2] = 1e-8f;
      for (const char* op : {"volume_add", "volume_subtract", "volume_multiply", "volume_divide"}) {
        cases.push_back({op, {}, x, s, {}});
        cases.push_back({op, {}, x, std::nullopt, {}});
        // A shorter secondary trace pairs only its own length.
        cases.push_back({op, {}, x, std::vector<float>(s.begin(), s.begin() + static_cast<long>(n / 2)), {}});
      }
    }
    // A silent trace has an RMS of 0, where a plain division would give NaN.
    cases.push_back({"trace_rms_normalize", {}, std::vector<float>(n, 0.0f), {}, {}});
    cases.push_back({"agc_rms", {4.0f, 100.0f}, std::vector<float>(n, 0.0f), {}, {}});
  }
  cases.push_back({"trace_rms_normalize", {}, {1e-7f, -1e-7f}, {}, {}});
  cases.push_back({"agc_rms", {4.0f, 10.0f}, {1, 2, 3, 4, 5}, {}, {}});
  // 10 ms over 1e-30 ms is about 1e31 samples, more than a 64-bit integer can hold.
  cases.push_back({"agc_rms", {1e-30f, 10.0f}, noise(40, 99), {}, {}});  // the window saturates
  // Both ends of the half turn, values just inside them, angles more than a turn away and a
  // negative zero, whose sign the bit comparison sees.
  cases.push_back(
      {"wrap", {}, {-540.0f, -180.0f, -179.5f, 0.0f, -0.0f, 179.9f, 180.0f, 359.0f, 720.25f, 1e9f, -1e-7f}, {}, {}});
  {
    auto angles = noise(500, 7, 2000.0f);
    cases.push_back({"wrap", {}, angles, {}, {}});
  }
  run_reference(cases);

  for (const auto& c : cases) {
    // Most operations work in place, so they get a copy and c.x stays as the input.
    std::vector<float> y = c.x;
    if (c.kind == "amplitude_scalar") {
      apply_amplitude_scalar(y, c.params[0]);
    } else if (c.kind == "trace_rms_normalize") {
      trace_rms_normalize(y);
    } else if (c.kind == "agc_rms") {
      TraceComputeState state(y.size(), false);
      state.apply_agc_rms(y, c.params[0], c.params[1]);
    } else if (c.kind.starts_with("volume_")) {
      using Op = TraceLocalVolumeArithmeticOperator;
      // Drops the seven characters of "volume_", so "volume_add" becomes "add". A name that
      // matches none of the first three is run as a division.
      const std::string op = c.kind.substr(7);
      const Op o = op == "add"        ? Op::Add
                   : op == "subtract" ? Op::Subtract
                   : op == "multiply" ? Op::Multiply
                                      : Op::Divide;
      std::optional<std::span<const float>> s;
      if (c.secondary) s = std::span<const float>(*c.secondary);
      apply_volume_arithmetic(y, s, o);
    } else if (c.kind == "remove_mean") {
      remove_trace_mean(y);
    } else if (c.kind == "derivative") {
      std::vector<float> d(y.size());
      // Reads from one buffer and writes to another, unlike the in-place operations, so the result
      // is moved into y for the common comparison.
      differentiate_trace(c.x, d, c.params[0]);
      y = d;
    } else if (c.kind == "wrap") {
      for (float& v : y) v = wrap_phase_degrees(v);
    }
    expect_exact(c, y);
  }
}

TEST(TraceReference, MaskGainsBitForBit) {
  struct Filter {
    const char* kind;
    std::vector<float> corners;
  };
  // Besides ordinary corners there are pairs with equal corners, where the ramp has no width, and
  // a lowpass from 0 to 125 Hz, which is the Nyquist frequency at 4 ms.
  const std::vector<Filter> filters = {
      {"lowpass", {30.0f, 45.5f}},
      {"lowpass", {40.0f, 40.0f}},
      {"lowpass", {0.0f, 125.0f}},
      {"highpass", {5.0f, 12.25f}},
      {"highpass", {20.0f, 20.0f}},
      {"bandpass", {5.0f, 10.0f, 30.0f, 40.0f}},
      {"bandpass", {3.3f, 7.1f, 61.9f, 111.7f}},
      {"bandpass", {20.0f, 20.0f, 20.0f, 20.0f}},
  };
  std::vector<Case> cases;
  for (std::size_t n : kLengths)
    for (float dt : {4.0f, 3.0f, 1.0f})
      for (const auto& f : filters) {
        // The length travels as a float like the other params. This is exact, since the largest
        // length, 4096, is far below 2^24, and the loop below casts it back.
        std::vector<float> p = {static_cast<float>(n), dt};
        p.insert(p.end(), f.corners.begin(), f.corners.end());
        cases.push_back({std::string("mask_") + f.kind, p, {}, {}, {}});
      }
  run_reference(cases);
  for (const auto& c : cases) {
    const auto n = static_cast<std::size_t>(c.params[0]);
    const float dt = c.params[1];
    const auto& k = c.params;
    SpectralResponseCacheKey key = c.kind == "mask_lowpass" ? SpectralResponseCacheKey::lowpass(dt, k[2], k[3])
                                   : c.kind == "mask_highpass"
                                       ? SpectralResponseCacheKey::highpass(dt, k[2], k[3])
                                       : SpectralResponseCacheKey::bandpass(dt, k[2], k[3], k[4], k[5]);
    // A real transform of n samples has n / 2 + 1 bins: 5 for n = 8, 376 for n = 751.
    const auto mask = build_spectral_response_mask(key, n, n / 2 + 1);
    std::vector<float> re;
    for (const auto& g : mask) {
      re.push_back(g.real());
      // The masks must scale the spectrum without turning its phase.
      EXPECT_EQ(g.imag(), 0.0f);
    }
    expect_exact(c, re);
  }
}

TEST(TraceReference, SpectralWithinTolerances) {
  std::vector<Case> cases;
  std::uint64_t seed = 100;
  for (std::size_t n : kLengths) {
    // Elements of a braced list are evaluated from left to right, so the two uses of seed++ give
    // fixed, different seeds.
    const std::vector<std::vector<float>> traces = {noise(n, seed++), noise(n, seed++, 250.0f),
                                                    chirp(n, 4.0f, 5.0, 80.0, 3.0)};
    for (const auto& x : traces) {
      cases.push_back({"lowpass", {4.0f, 30.0f, 45.0f}, x, {}, {}});
      cases.push_back({"lowpass", {4.0f, 125.0f, 125.0f}, x, {}, {}});
      cases.push_back({"highpass", {4.0f, 8.0f, 16.0f}, x, {}, {}});
      cases.push_back({"bandpass", {4.0f, 5.0f, 10.0f, 30.0f, 40.0f}, x, {}, {}});
      cases.push_back({"bandpass", {2.0f, 0.0f, 0.0f, 200.0f, 250.0f}, x, {}, {}});
      // Both half turns are included, the two ends of the range that validate_phase_rotation_angle
      // accepts.
      for (float a : {0.0f, 37.5f, -90.0f, 180.0f, -180.0f}) cases.push_back({"phase_rotation", {a}, x, {}, {}});
      cases.push_back({"hilbert", {}, x, {}, {}});
      cases.push_back({"envelope", {}, x, {}, {}});
      cases.push_back({"instantaneous_phase", {}, x, {}, {}});
      cases.push_back({"instantaneous_frequency", {4.0f}, x, {}, {}});
      cases.push_back({"sweetness", {4.0f}, x, {}, {}});
    }
  }
  run_reference(cases);

  for (const auto& c : cases) {
    const std::size_t n = c.x.size();
    SpectralWorkspace ws(n);
    std::vector<float> y = c.x;
    const auto& p = c.params;
    std::vector<float> env_ref;
    if (c.kind == "lowpass") ws.apply_lowpass(y, p[0], p[1], p[2]);
    else if (c.kind == "highpass") ws.apply_highpass(y, p[0], p[1], p[2]);
    else if (c.kind == "bandpass") ws.apply_bandpass(y, p[0], p[1], p[2], p[3], p[4]);
    else if (c.kind == "phase_rotation") ws.apply_phase_rotation(y, p[0]);
    else if (c.kind == "hilbert") {
      ws.compute_hilbert_transform(y, "hilbert");
      // The transform leaves its result in the workspace, not in y, so it is copied out for the
      // comparison.
      y.assign(ws.inverse_output().begin(), ws.inverse_output().end());
    } else if (c.kind == "envelope") ws.apply_envelope(y);
    else if (c.kind == "instantaneous_phase") ws.apply_instantaneous_phase(y);
    else if (c.kind == "instantaneous_frequency") ws.apply_instantaneous_frequency(y, p[0]);
    else if (c.kind == "sweetness") ws.apply_sweetness(y, p[0]);
    ASSERT_EQ(y.size(), c.expected.size()) << c.kind;

    // The envelope decides where phase, frequency and sweetness are compared.
    std::vector<float> env = c.x;
    // Uses a workspace of its own, so the one that ran the case is left alone. This is the tested
    // envelope and not the reference's; the envelope cases check it separately.
    SpectralWorkspace(n).apply_envelope(env);
    const double env_max = max_abs(env);
    const double amp = max_abs(c.x);
    // In Hz for the 4 ms of the instantaneous_frequency cases: 125 Hz, which makes their tolerance
    // 0.125 Hz.
    const double nyquist = 500.0 / 4.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double got = y[i], want = c.expected[i];
      // Where the envelope falls below 1 % of its peak, the phase is the angle of a tiny complex
      // number and rounding can turn it freely. The second test leaves out a silent trace, for
      // which the first would always hold.
      const bool significant = env[i] >= 1e-2 * env_max && env_max > 0;
      if (c.kind == "instantaneous_phase") {
        if (!significant) continue;
        // Folds the difference into half a turn either way, so values on opposite sides of the
        // wrap count as close: 179.999 against -179.999 differs by 359.998, which becomes -0.002.
        const double d = std::remainder(got - want, 360.0);
        ASSERT_LE(std::fabs(d), 0.01) << c.kind << " n=" << n << " i=" << i << " got " << got << " want " << want;
      } else if (c.kind == "instantaneous_frequency") {
        if (!significant) continue;
        ASSERT_LE(std::fabs(got - want), 1e-3 * nyquist) << c.kind << " n=" << n << " i=" << i;
      } else if (c.kind == "sweetness") {
        if (!significant) continue;
        ASSERT_LE(std::fabs(got - want), 1e-3 * std::fabs(want)) << c.kind << " n=" << n << " i=" << i;
      } else {
        // Scaled by the peak of the input and not by each sample, since FFT rounding errors spread
        // over the whole trace. A peak of 250 allows 0.0025; the 1e-30 keeps the bound above 0 for
        // a silent trace.
        ASSERT_LE(std::fabs(got - want), 1e-5 * amp + 1e-30)
            << c.kind << " n=" << n << " i=" << i << " got " << got << " want " << want;
      }
    }
  }
}

}  // namespace trace_reference_test
}  // namespace
}  // namespace quarvel_seismic_runtime::processing
