/*
 * Checks gather pipelines and applies them in place to one plane of amplitudes, stored trace after
 * trace, so that sample s of trace k lies at k * samples + s. The pipeline entry point validates
 * the pipeline, then the gather, then runs the optional trace-local steps and after them the
 * gather operations in their listed order. The kernels repeat the length checks they depend on,
 * because they can also be called alone. NMO and stretch mute share one workspace, whose terms
 * each of them computes afresh before its loop.
 */
#include "quarvel_seismic_runtime/gathers/gather_processing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/gathers/moveout_row.hpp"
#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"
#include "quarvel_seismic_runtime/processing/validation.hpp"

namespace quarvel_seismic_runtime::gather_processing {

namespace contracts = quarvel_seismic::contracts;
namespace models = contracts::models;
namespace tl = contracts::processing;
using quarvel_platform::json::plain_decimal_f32;

namespace {

// The length checks of validate_offset_gather, which every operation also
// makes so that no call reads past a buffer.
void check_gather_lengths(const GatherPlane& g) {
  if (g.horizontal_axis.size() != g.traces)
    fail(fmt::format("gather horizontal axis length mismatch: expected {}, found {}", g.traces,
                     g.horizontal_axis.size()));
  if (g.sample_axis.size() != g.samples)
    fail(fmt::format("gather sample axis length mismatch: expected {}, found {}", g.samples, g.sample_axis.size()));
  // The product may overflow, and checked_mul then gives no value. A wrapped product could match
  // by accident: 2^63 traces of 2 samples would wrap to 0 in 64 bits and fit an empty buffer. The
  // message computes the product in 128 bits to print the true size.
  const auto expected = quarvel_platform::algo::checked_mul(g.traces, g.samples);
  if (!expected || *expected != g.amplitudes.size())
    fail(fmt::format("gather amplitude buffer length mismatch: expected {}, found {}",
                     !expected ? fmt::format("{}", static_cast<unsigned __int128>(g.traces) * g.samples)
                               : fmt::to_string(*expected),
                     g.amplitudes.size()));
}

std::string_view gather_operator_id(const GatherProcessingOperation& op) { return tl::operator_id(op); }

}  // namespace

// ---------------------------------------------------------------- checks

void validate_offset_gather(const GatherPlane& g) {
  if (g.gather_axis_kind != contracts::domain::GatherAxisKind::Offset)
    fail(fmt::format("gather processing requires offset gathers in phase one, found {}",
                     contracts::domain::printed_name(g.gather_axis_kind)));
  if (g.sample_domain != contracts::views::GatherSampleDomain::Time)
    fail(fmt::format("gather processing requires time-domain gathers in phase one, found {}",
                     contracts::views::printed_name(g.sample_domain)));
  check_gather_lengths(g);
}

// Uses the first two entries alone, so the caller must supply an evenly spaced axis. The
// difference is taken without sign: 8, 4 gives 4 ms just as 0, 4 does.
float sample_interval_ms_from_axis(std::span<const float> axis) {
  if (axis.size() < 2) fail("gather sample axis must contain at least two entries");
  const float step = std::fabs(axis[1] - axis[0]);
  if (!std::isfinite(step) || !(step > 0.0f))
    fail(fmt::format("gather sample axis step must be finite and > 0 ms, found {}", plain_decimal_f32(step)));
  return step;
}

void validate_velocity_value(float v, std::string_view label) {
  if (!std::isfinite(v) || !(v >= kMinimumVelocityMPerS))
    fail(fmt::format("{} must be finite and >= {} m/s, found {}", label, plain_decimal_f32(kMinimumVelocityMPerS),
                     plain_decimal_f32(v)));
}

// An asset reference passes here if its id is not blank, yet velocity_at_time_ms cannot evaluate
// one, so a validated pipeline can still fail when it runs.
void validate_velocity_function_source(const VelocityFunctionSource& model) {
  if (const auto* c = std::get_if<models::ConstantVelocity>(&model)) {
    validate_velocity_value(c->velocity_m_per_s, "constant velocity");
  } else if (const auto* p = std::get_if<models::TimeVelocityPairs>(&model)) {
    // Must come before the length check, which two empty lists would pass.
    if (p->times_ms.empty()) fail("velocity model time-velocity pairs must not be empty");
    if (p->times_ms.size() != p->velocities_m_per_s.size())
      fail(fmt::format("velocity model pair length mismatch: {} times, {} velocities", p->times_ms.size(),
                       p->velocities_m_per_s.size()));
    for (std::size_t i = 0; i < p->times_ms.size(); ++i) {
      const float t = p->times_ms[i];
      if (!std::isfinite(t) || t < 0.0f)
        fail(fmt::format("velocity model time at index {} must be finite and >= 0, found {}", i, plain_decimal_f32(t)));
      // Equal neighbours are allowed and describe a jump in velocity; only a step backwards is
      // refused, since the lookup scans forward.
      if (i > 0 && t < p->times_ms[i - 1])
        fail(fmt::format("velocity model times must be nondecreasing, found {} after {}", plain_decimal_f32(t),
                         plain_decimal_f32(p->times_ms[i - 1])));
      validate_velocity_value(p->velocities_m_per_s[i], "velocity model pair velocity");
    }
  } else {
    const auto& a = std::get<models::VelocityAssetReference>(model);
    if (quarvel_platform::text::trim(a.asset_id).empty()) fail("velocity asset reference must not be empty");
  }
}

void validate_max_stretch_ratio(float r) {
  if (!std::isfinite(r) || !(r > 0.0f) || !(r <= kMaxStretchRatioLimit))
    fail(fmt::format("max_stretch_ratio must be in (0.0, {}], found {}", plain_decimal_f32(kMaxStretchRatioLimit),
                     plain_decimal_f32(r)));
}

void validate_offset_range(std::optional<float> min_offset, std::optional<float> max_offset) {
  // One limit is enough. The limits are checked to be finite before they are compared, as a NaN
  // would make the comparison false and slip through.
  if (!min_offset && !max_offset) fail("offset mute must define at least one of min_offset or max_offset");
  if (min_offset && !std::isfinite(*min_offset))
    fail(fmt::format("min_offset must be finite, found {}", plain_decimal_f32(*min_offset)));
  if (max_offset && !std::isfinite(*max_offset))
    fail(fmt::format("max_offset must be finite, found {}", plain_decimal_f32(*max_offset)));
  if (min_offset && max_offset && *min_offset > *max_offset)
    fail(fmt::format("offset mute range must satisfy min_offset <= max_offset, found [{}, {}]",
                     plain_decimal_f32(*min_offset), plain_decimal_f32(*max_offset)));
}

void validate_gather_processing_pipeline_for_layout(const GatherProcessingPipeline& pipeline, SeismicLayout layout) {
  if (pipeline.trace_local_pipeline)
    processing::validate_processing_pipeline_for_layout(*pipeline.trace_local_pipeline, layout);
  if (pipeline.operations.empty()) fail("gather processing pipeline must contain at least one gather operator");
  for (const auto& op : pipeline.operations) {
    const auto compat = tl::compatibility(op);
    if (!tl::supports_layout(compat, layout))
      fail(fmt::format("gather processing operator '{}' requires {}, found layout {}", gather_operator_id(op),
                       tl::label(compat), quarvel_seismic::printed_name(layout)));
    if (const auto* nmo = std::get_if<tl::NmoCorrection>(&op)) {
      validate_velocity_function_source(nmo->velocity_model);
    } else if (const auto* stretch = std::get_if<tl::StretchMute>(&op)) {
      validate_velocity_function_source(stretch->velocity_model);
      validate_max_stretch_ratio(stretch->max_stretch_ratio);
    } else {
      // OffsetMute is the kind left over at this point; any other kind that reached this line
      // would make std::get throw.
      const auto& mute = std::get<tl::OffsetMute>(op);
      validate_offset_range(mute.min_offset, mute.max_offset);
    }
  }
}

void validate_gather_processing_pipeline(const GatherProcessingPipeline& pipeline) {
  validate_gather_processing_pipeline_for_layout(pipeline, kGatherPipelineLayout);
}

// ---------------------------------------------------------------- velocity

float velocity_at_time_ms(const VelocityFunctionSource& model, float t) {
  if (const auto* c = std::get_if<models::ConstantVelocity>(&model)) return c->velocity_m_per_s;
  if (const auto* a = std::get_if<models::VelocityAssetReference>(&model))
    fail(fmt::format("velocity asset references are not yet resolvable in the runtime kernel path: {}", a->asset_id));
  const auto& p = std::get<models::TimeVelocityPairs>(model);
  const auto& T = p.times_ms;
  const auto& V = p.velocities_m_per_s;
  const std::size_t n = T.size();
  // A model that skipped validation must still not be read past its ends.
  if (n == 0 || V.size() != n) {
    validate_velocity_function_source(model);  // throws the matching message
    fail("velocity model time-velocity pairs must not be empty");
  }
  if (n == 1) return V[0];
  // Finds the first pair whose time is not below t. With times 0, 1000, 2000 and velocities 1500,
  // 2000, 3000, t = 1500 stops at i = 2 and gives 2000 + 1000 * 0.5 = 2500. Before the first time
  // and after the last, the end velocities hold. At a repeated time the earlier pair applies, and
  // just past it the later.
  std::size_t i = 0;
  while (i < n && t > T[i]) ++i;
  if (i == 0) return V[0];
  if (i == n) return V[n - 1];
  const float t0 = T[i - 1];
  const float t1 = T[i];
  // Pairs this close count as a jump to the later velocity, which avoids dividing by a tiny gap.
  if (std::fabs(t1 - t0) <= kVelocityTimeToleranceMs) return V[i];
  float f = (t - t0) / (t1 - t0);
  f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  return V[i - 1] + (V[i] - V[i - 1]) * f;
}

// ---------------------------------------------------------------- workspace

void GatherKernelWorkspace::prepare_nmo_terms(std::span<const float> sample_axis, std::span<const double> offsets,
                                              const VelocityFunctionSource& model) {
  // Velocity depends on the sample and offset on the trace, so the terms split into short tables
  // and the kernels look up no velocity per trace. Resizing a reused workspace keeps its memory.
  zero_offset_time_squared_s2.resize(sample_axis.size());
  slowness_squared.resize(sample_axis.size());
  offset_squared_m2.resize(offsets.size());
  for (std::size_t s = 0; s < sample_axis.size(); ++s) {
    const float t0 = sample_axis[s];
    const float v = velocity_at_time_ms(model, t0);
    zero_offset_time_squared_s2[s] = zero_offset_time_squared_s2_of(t0);
    slowness_squared[s] = 1.0f / (v * v);
  }
  for (std::size_t k = 0; k < offsets.size(); ++k) offset_squared_m2[k] = offset_squared_m2_of(offsets[k]);
}

void GatherKernelWorkspace::copy_source_amplitudes(std::span<const float> amplitudes) {
  source_amplitudes.clear();
  source_amplitudes.insert(source_amplitudes.end(), amplitudes.begin(), amplitudes.end());
}

// ---------------------------------------------------------------- operations

void apply_nmo_correction(GatherPlane& g, const VelocityFunctionSource& model, GatherKernelWorkspace& ws, float dt) {
  check_gather_lengths(g);
  // Terms first: a model that cannot be evaluated leaves the gather as it was.
  ws.prepare_nmo_terms(g.sample_axis, g.horizontal_axis, model);
  // The output goes into the same buffer that holds the input, so the interpolation must read from
  // a copy, or it would meet samples already corrected.
  ws.copy_source_amplitudes(g.amplitudes);
  const std::size_t ns = g.samples;
  const float* s2 = ws.slowness_squared.data();
  const float* t0 = g.sample_axis.data();
  for (std::size_t k = 0; k < g.traces; ++k) {
    const std::span<const float> source(ws.source_amplitudes.data() + k * ns, ns);
    float* out = g.amplitudes.data() + k * ns;
    interpolate_along_moveout(source, ws.zero_offset_time_squared_s2, s2, 0.0f, ws.offset_squared_m2[k], dt, out);
    for (std::size_t s = 0; s < ns; ++s)
      if (t0[s] <= 0.0f) out[s] = 0.0f;
  }
}

void apply_stretch_mute(GatherPlane& g, const VelocityFunctionSource& model, GatherKernelWorkspace& ws, float r) {
  // The checks and the terms precede the first write. No source copy is needed, since a sample is
  // kept or zeroed without reading its neighbours.
  validate_max_stretch_ratio(r);
  check_gather_lengths(g);
  ws.prepare_nmo_terms(g.sample_axis, g.horizontal_axis, model);
  const std::size_t ns = g.samples;
  const float* q = ws.zero_offset_time_squared_s2.data();
  const float* s2 = ws.slowness_squared.data();
  const float* t0 = g.sample_axis.data();
  for (std::size_t k = 0; k < g.traces; ++k) {
    float* out = g.amplitudes.data() + k * ns;
    const float x2 = ws.offset_squared_m2[k];
    for (std::size_t s = 0; s < ns; ++s) {
      const float t_in = nmo_input_time_ms_from_precomputed(q[s], x2, s2[s]);
      // maxNum as selects (a NaN operand gives the other), so that the loop
      // vectorises.
      const float floor_ms = t0[s] > kStretchTimeFloorMs ? t0[s] : kStretchTimeFloorMs;
      // Relative stretch: an input time of 1118 ms for t0 = 1000 ms gives 0.118, muted at r = 0.1
      // and kept at r = 0.15. The floor keeps the divisor from shrinking toward zero near the top
      // of the trace.
      const float ratio = (t_in - t0[s]) / floor_ms;
      // A negative or NaN ratio counts as no stretch, so its sample stays unless it lies at or
      // before time zero.
      const float stretch = ratio > 0.0f ? ratio : 0.0f;
      // A stretch equal to r is kept. The sample is written back even when unchanged, which keeps
      // the loop body a plain select.
      out[s] = (t0[s] <= 0.0f || stretch > r) ? 0.0f : out[s];
    }
  }
}

void apply_offset_mute(GatherPlane& g, std::optional<float> min_offset, std::optional<float> max_offset) {
  validate_offset_range(min_offset, max_offset);
  check_gather_lengths(g);
  const std::size_t ns = g.samples;
  for (std::size_t k = 0; k < g.traces; ++k) {
    // Narrowed to float so that it is compared at the precision of the limits; a double just
    // beside a limit can round onto it and is then kept.
    const float o = static_cast<float>(g.horizontal_axis[k]);
    // Both limits are inclusive and the sign counts: with 100 to 2000, offsets 100 and 2000 stay
    // while 50 and -500 are zeroed. A NaN offset fails every comparison, and validation has made
    // sure of at least one limit, so its trace is zeroed.
    const bool keep = (!min_offset || o >= *min_offset) && (!max_offset || o <= *max_offset);
    if (!keep) std::fill_n(g.amplitudes.data() + k * ns, ns, 0.0f);
  }
}

void apply_gather_processing_operation(GatherPlane& g, const GatherProcessingOperation& op, GatherKernelWorkspace& ws,
                                       float dt) {
  if (const auto* nmo = std::get_if<tl::NmoCorrection>(&op)) {
    apply_nmo_correction(g, nmo->velocity_model, ws, dt);
  } else if (const auto* stretch = std::get_if<tl::StretchMute>(&op)) {
    apply_stretch_mute(g, stretch->velocity_model, ws, stretch->max_stretch_ratio);
  } else {
    const auto& mute = std::get<tl::OffsetMute>(op);
    apply_offset_mute(g, mute.min_offset, mute.max_offset);
  }
}

// ---------------------------------------------------------------- pipelines

void apply_trace_local_pipeline_to_gather(GatherPlane& g, const TraceLocalProcessingPipeline& pipeline) {
  // Checked here as well because this function can be called without the full pipeline.
  validate_offset_gather(g);
  const float dt = sample_interval_ms_from_axis(g.sample_axis);
  const auto operations = processing::trace_local_operations(pipeline);
  processing::apply_pipeline_to_traces(g.amplitudes, g.traces, g.samples, std::nullopt, operations, dt);
}

void apply_gather_processing_pipeline(GatherPlane& g, const GatherProcessingPipeline& pipeline) {
  // Both validations run before anything changes, so an operation with invalid settings late in
  // the list is refused while the gather is still untouched.
  validate_gather_processing_pipeline(pipeline);
  validate_offset_gather(g);
  if (pipeline.trace_local_pipeline) apply_trace_local_pipeline_to_gather(g, *pipeline.trace_local_pipeline);
  const float dt = sample_interval_ms_from_axis(g.sample_axis);
  // Shared by the operations so that the buffers of one serve the next; no term carries over, as
  // the kernels recompute what they read.
  GatherKernelWorkspace workspace;
  // There is no rollback: an operation that throws leaves in g what the ones before it wrote.
  for (const auto& op : pipeline.operations) apply_gather_processing_operation(g, op, workspace, dt);
}

}  // namespace quarvel_seismic_runtime::gather_processing
