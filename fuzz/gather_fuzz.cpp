// libFuzzer target: gathers and gather pipelines drawn from the input bytes
// (shapes up to 48 traces x 300 samples, axes and offsets with NaN, infinities
// and huge values, lengths that disagree, every operation with hostile
// parameters) through apply_gather_processing_pipeline, then the trial
// velocities, the semblance panel and the autopick of the result. Failures
// must be message-kind SeismicStoreErrors; the vector moveout rows must give
// the one-sample interpolation's bits. A crash, a read outside a buffer
// (AddressSanitizer), undefined behaviour or a differing bit is a finding.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/gathers/gather_processing.hpp"
#include "quarvel_seismic_runtime/gathers/moveout_row.hpp"
#include "quarvel_seismic_runtime/velocity/velocity_scan.hpp"

using namespace quarvel_seismic_runtime;
namespace gp = quarvel_seismic_runtime::gather_processing;
namespace pa = quarvel_seismic_runtime::prestack_analysis;
namespace models = quarvel_seismic::contracts::models;
namespace tl = quarvel_seismic::contracts::processing;

namespace {

// Turns the fuzzer's bytes into a gather, a pipeline and scan settings, and aborts when a result
// breaks a rule. One Bytes reader feeds every choice and each draw moves its position on, so
// adding or removing a draw changes what all later bytes of a saved input mean. The gather that
// the pipeline has worked on then goes to the moveout row check, the semblance panel and the
// autopick, even when the pipeline refused it. Refusals by exception are accepted only if they are
// of Message kind.
class Bytes {
 public:
  Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  // Past the end of the input this gives 0 for ever, so short inputs still build a complete case.
  // As number() maps selector 0 to NaN, every float drawn after the end is NaN.
  std::uint8_t byte() { return pos_ < n_ ? d_[pos_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  // Mostly ordinary values, sometimes the edges.
  float number(float scale) {
    switch (byte() % 10) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity();
      case 2: return -static_cast<float>(byte());
      case 3: return std::bit_cast<float>(u32());
      case 4: return 0.0f;
      // Gives a value from 0 up to scale in 100,000 steps: with scale 5000, a remainder of 50000
      // becomes 2500.
      default: return scale * static_cast<float>(u32() % 100000) / 100000.0f;
    }
  }
  bool empty() const { return pos_ >= n_; }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

models::VelocityFunctionSource velocity_model(Bytes& b) {
  switch (b.byte() % 4) {
    case 0: return models::ConstantVelocity{b.number(5000)};
    case 1: return models::VelocityAssetReference{b.byte() % 2 ? "vel-01" : " "};
    default: {
      models::TimeVelocityPairs p;
      const std::size_t n = b.byte() % 6;
      float t = 0;
      for (std::size_t i = 0; i < n; ++i) {
        // Times accumulate, but a step may be tiny, zero, negative or NaN, so the list can repeat
        // or run backwards, and once t is NaN it stays so.
        t += b.byte() % 3 == 0 ? b.number(1) : b.number(800);
        p.times_ms.push_back(t);
        p.velocities_m_per_s.push_back(b.number(5000));
      }
      // One selector in eight makes the velocities one longer than the times, to exercise
      // mismatched lists.
      if (b.byte() % 8 == 0) p.velocities_m_per_s.push_back(2000);
      return p;
    }
  }
}

void check_rows(const std::vector<float>& trace, const std::vector<float>& q, float x2, float s2, float dt) {
  std::vector<float> out(q.size());
  // The row call takes s2 before x2, while the one-sample call below takes x2 before s2; both are
  // floats, so the compiler would not notice a swap.
  gp::interpolate_along_moveout(trace, q, nullptr, s2, x2, dt, out.data());
  for (std::size_t s = 0; s < q.size(); ++s) {
    const float one =
        gp::linear_interpolate_trace_sample(trace, gp::nmo_input_time_ms_from_precomputed(q[s], x2, s2), dt);
    // Comparing bits lets equal NaNs pass, which == would reject, and tells -0.0 from 0.0, which
    // == would not.
    if (std::bit_cast<std::uint32_t>(one) != std::bit_cast<std::uint32_t>(out[s])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes b(data, size);
  gp::GatherPlane g;
  const std::size_t traces = b.byte() % 49, samples = b.byte() % 301;
  g.traces = traces;
  g.samples = samples;
  const float first = b.byte() % 4 == 0 ? b.number(200) : 0.0f;
  const float dt = b.byte() % 4 == 0 ? b.number(8) : 4.0f;
  for (std::size_t s = 0; s < samples; ++s) g.sample_axis.push_back(first + dt * static_cast<float>(s));
  // Offsets may repeat or fall: traces 0 and 1 with draws 2 and 0 land at 200 and 100.
  for (std::size_t k = 0; k < traces; ++k)
    g.horizontal_axis.push_back(b.byte() % 7 == 0 ? static_cast<double>(b.number(1e30f)) : 100.0 * (k + b.byte() % 3));
  g.amplitudes.resize(traces * samples);
  // Exhausted input gives 0.5 here, because number() would fill the rest of the plane with NaN.
  for (std::size_t i = 0; i < g.amplitudes.size(); ++i) g.amplitudes[i] = b.empty() ? 0.5f : b.number(2);
  // Applied after the sizes agree, so each case spoils a single property; 11 of the 16 selectors
  // leave the gather as built.
  switch (b.byte() % 16) {
    case 0: g.sample_axis.push_back(1); break;
    case 1: g.amplitudes.push_back(1); break;
    case 2: g.horizontal_axis.clear(); break;
    case 3: g.sample_domain = prestack_store::GatherSampleDomain::Depth; break;
    case 4: g.gather_axis_kind = prestack_store::GatherAxisKind::Angle; break;
    default: break;
  }

  tl::GatherProcessingPipeline p;
  const std::size_t ops = b.byte() % 5;
  for (std::size_t i = 0; i < ops; ++i) {
    switch (b.byte() % 3) {
      case 0: p.operations.push_back(tl::NmoCorrection{velocity_model(b)}); break;
      case 1: p.operations.push_back(tl::StretchMute{velocity_model(b), b.number(2)}); break;
      default: {
        tl::OffsetMute m;
        // The limits are drawn independently, so either may be absent and the minimum may exceed
        // the maximum.
        if (b.byte() % 2) m.min_offset = b.number(3000);
        if (b.byte() % 2) m.max_offset = b.number(3000);
        p.operations.push_back(m);
      }
    }
  }
  try {
    gp::apply_gather_processing_pipeline(g, p);
  } catch (const SeismicStoreError& e) {
    if (e.kind() != SeismicStoreErrorKind::Message) std::abort();
  }

  // Rows of the first trace along a few moveouts, any interval.
  if (traces > 0 && g.amplitudes.size() >= samples) {
    std::vector<float> trace(g.amplitudes.begin(), g.amplitudes.begin() + samples);
    std::vector<float> q(b.byte() % 40);
    for (auto& v : q) v = b.number(4);
    check_rows(trace, q, b.number(1e7f), b.number(1e-6f), b.byte() % 3 ? 4.0f : b.number(10));
  }

  try {
    const std::vector<float> velocities = pa::velocity_scan_axis(b.number(3000), b.number(6000), b.number(800));
    // Ends the run before the panel, whose size and cost grow with the number of velocities.
    if (velocities.size() > 64) return 0;
    const float scan_dt = gp::sample_interval_ms_from_axis(g.sample_axis);
    const auto panel = pa::compute_semblance_panel(g.amplitudes, traces, samples, g.horizontal_axis, g.sample_axis,
                                                   scan_dt, velocities);
    // NaN fails both comparisons and is let through by the second test; a value such as 1.01 or
    // -0.1 aborts.
    for (float v : panel)
      if (!(v >= 0.0f && v <= 1.0f) && !std::isnan(v)) std::abort();
    pa::VelocityAutopickParameters a;
    a.sample_stride = b.byte() % 6;
    if (b.byte() % 2) a.min_time_ms = b.number(1000);
    if (b.byte() % 2) a.max_time_ms = b.number(1000);
    a.min_semblance = b.byte() % 3 ? b.number(1) : 0.0f;
    a.smoothing_samples = b.byte() % 2 ? b.byte() % 12 : 1025;
    const auto picks = pa::pick_velocity_function(panel, velocities, g.sample_axis, a);
    // The three pick lists are parallel, one entry per pick, so their lengths must agree.
    if (picks.times_ms.size() != picks.velocities_m_per_s.size() || picks.times_ms.size() != picks.semblance.size())
      std::abort();
  } catch (const SeismicStoreError& e) {
    if (e.kind() != SeismicStoreErrorKind::Message) std::abort();
  }
  return 0;
}
