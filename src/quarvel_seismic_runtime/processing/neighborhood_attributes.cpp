#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/post_stack_neighborhood.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {

namespace {

constexpr float kEnergyFloor = 1e-8f;
constexpr double kSolveFloor = 1e-12;

// One live trace of a centre trace's neighbourhood, in visiting order.
struct Neighbor {
  std::span<const float> samples;
  double inline_delta = 0.0;
  double xline_delta = 0.0;
  bool is_center = false;
};

std::span<const float> window_of(std::span<const float> trace, std::uint64_t start, std::uint64_t end) {
  if (end > trace.size() || start >= end) return {};
  return trace.subspan(start, end - start);
}

float similarity_at(std::span<const float> center, const std::vector<Neighbor>& neighbors, std::uint64_t s,
                    std::uint64_t h) {
  const auto [start, end] = symmetric_gate_bounds(s, center.size(), h);
  const std::span<const float> left = window_of(center, start, end);
  const float norm = signal_window_l2_norm(left);
  if (norm <= kEnergyFloor) return 0.0f;
  float sum = 0.0f;
  std::size_t count = 0;
  for (const Neighbor& n : neighbors) {
    if (n.is_center) continue;
    sum += normalized_cross_correlation_abs_with_left_norm(left, window_of(n.samples, start, end), norm);
    ++count;
  }
  if (count == 0) return 0.0f;
  return std::clamp(sum / static_cast<float>(count), 0.0f, 1.0f);
}

float statistic_at(LocalVolumeStatistic statistic, std::span<const float> center, const std::vector<Neighbor>& neighbors,
                   std::uint64_t s, std::uint64_t h) {
  const auto [start, end] = symmetric_gate_bounds(s, center.size(), h);
  double sum = 0.0, sum_sq = 0.0;
  std::uint64_t n = 0;
  float extreme = 0.0f;
  const bool minimum = statistic == LocalVolumeStatistic::Minimum;
  const bool extremes = minimum || statistic == LocalVolumeStatistic::Maximum;
  for (const Neighbor& nb : neighbors) {
    for (const float v : window_of(nb.samples, start, end)) {
      if (extremes) {
        extreme = n == 0 ? v : (minimum ? std::fmin(extreme, v) : std::fmax(extreme, v));
      } else {
        const double d = v;
        sum += d;
        sum_sq += d * d;
      }
      ++n;
    }
  }
  if (n == 0) return 0.0f;
  const double count = static_cast<double>(n);
  switch (statistic) {
    case LocalVolumeStatistic::Mean:
      return static_cast<float>(sum / count);
    case LocalVolumeStatistic::Rms:
      return static_cast<float>(std::sqrt(sum_sq / count));
    case LocalVolumeStatistic::Variance: {
      const double mean = sum / count;
      return static_cast<float>(std::max(sum_sq / count - mean * mean, 0.0));
    }
    case LocalVolumeStatistic::Minimum:
    case LocalVolumeStatistic::Maximum:
      return extreme;
  }
  return 0.0f;
}

DipEstimate dip_at(std::span<const float> center, const std::vector<Neighbor>& neighbors, std::uint64_t s,
                   std::uint64_t h, float dt, const char* empty_gate_message) {
  const std::uint64_t max_lag = std::max<std::uint64_t>(h, 1);
  const auto [start, end] = symmetric_gate_bounds(s, center.size(), h);
  const std::span<const float> window = window_of(center, start, end);
  if (window.empty()) fail(empty_gate_message);
  DipObservationAccumulator acc;
  const float norm = signal_window_l2_norm(window);
  if (norm > kEnergyFloor) {
    for (const Neighbor& n : neighbors) {
      if (n.is_center) continue;
      if (const auto best = best_lag_and_weight(window, start, n.samples, max_lag, norm))
        acc.add_observation(n.inline_delta, n.xline_delta, best->first * dt, best->second);
    }
  }
  return acc.solve();
}

enum class Attribute { Similarity, Statistics, Dip };

struct AttributeChoice {
  Attribute attribute = Attribute::Similarity;
  LocalVolumeStatistic statistic = LocalVolumeStatistic::Mean;
  NeighborhoodDipOutput output = NeighborhoodDipOutput::Inline;
};

// The attribute along one centre trace into `out` (trace samples long).
void attribute_trace(const AttributeChoice& choice, std::span<const float> center,
                     const std::vector<Neighbor>& neighbors, std::uint64_t h, float dt, std::span<float> out,
                     const char* empty_gate_message) {
  for (std::uint64_t s = 0; s < out.size(); ++s) {
    switch (choice.attribute) {
      case Attribute::Similarity:
        out[s] = similarity_at(center, neighbors, s, h);
        break;
      case Attribute::Statistics:
        out[s] = statistic_at(choice.statistic, center, neighbors, s, h);
        break;
      case Attribute::Dip: {
        const DipEstimate e = dip_at(center, neighbors, s, h, dt, empty_gate_message);
        out[s] = dip_output_value(choice.output, e.inline_dip, e.xline_dip);
        break;
      }
    }
  }
}

std::vector<float> tile_amplitudes(const AttributeChoice& choice, const NeighborhoodTraceMatrix& m,
                                   const PostStackNeighborhoodWindow& window, const storage::Shape3& tile,
                                   const std::array<std::uint64_t, 2>& counts, float dt) {
  const std::uint64_t h = gate_half_samples(dt, window.gate_ms);
  const std::uint64_t ei = std::min(counts[0], tile[0]), ex = std::min(counts[1], tile[1]);
  std::vector<float> out(tile[0] * tile[1] * tile[2], 0.0f);
  std::vector<Neighbor> neighbors;
  for (std::uint64_t li = 0; li < ei; ++li) {
    for (std::uint64_t lx = 0; lx < ex; ++lx) {
      const std::uint64_t mi = li + m.center_inline_offset, mx = lx + m.center_xline_offset;
      if (m.is_unoccupied(mi, mx)) continue;
      const std::span<const float> center = m.trace_slice(mi, mx);
      neighbors.clear();
      const std::uint64_t i_end = std::min(saturating_add(mi, window.inline_stepout), m.inline_count - 1);
      const std::uint64_t x_end = std::min(saturating_add(mx, window.xline_stepout), m.xline_count - 1);
      for (std::uint64_t i = saturating_sub(mi, window.inline_stepout); i <= i_end; ++i) {
        for (std::uint64_t x = saturating_sub(mx, window.xline_stepout); x <= x_end; ++x) {
          if (m.is_unoccupied(i, x)) continue;
          neighbors.push_back(Neighbor{m.trace_slice_at_offset(m.trace_offset(i, x)),
                                       static_cast<double>(i) - static_cast<double>(mi),
                                       static_cast<double>(x) - static_cast<double>(mx), i == mi && x == mx});
        }
      }
      const std::span<float> dst = std::span<float>(out).subspan((li * tile[1] + lx) * tile[2], tile[2]);
      attribute_trace(choice, center, neighbors, h, dt, dst, "dip matrix center gate is out of bounds");
    }
  }
  return out;
}

SectionPlane section_plane(const AttributeChoice& choice, SectionAxis axis, std::vector<SectionPlane> sections,
                           std::size_t center_position, const PostStackNeighborhoodWindow& window,
                           const char* missing_center_message) {
  if (center_position >= sections.size()) fail(missing_center_message);
  const SectionPlane& center = sections[center_position];
  const float dt = sample_interval_ms_from_axis(center.sample_axis);
  const std::uint64_t r = section_and_trace_radii(axis, window).second;
  const std::uint64_t h = gate_half_samples(dt, window.gate_ms);
  std::vector<float> out(center.amplitudes.size(), 0.0f);
  std::vector<Neighbor> neighbors;
  for (std::uint64_t t = 0; t < center.traces; ++t) {
    if (is_unoccupied(center.occupancy, t)) continue;
    const std::span<const float> trace = plane_trace_slice(center, t);
    neighbors.clear();
    for (std::size_t k = 0; k < sections.size(); ++k) {
      const SectionPlane& section = sections[k];
      if (section.traces == 0) continue;
      const std::uint64_t last = std::min(saturating_add(t, r), section.traces - 1);
      for (std::uint64_t u = saturating_sub(t, r); u <= last; ++u) {
        if (is_unoccupied(section.occupancy, u)) continue;
        const double across = static_cast<double>(k) - static_cast<double>(center_position);
        const double along = static_cast<double>(u) - static_cast<double>(t);
        const bool inline_axis = axis == SectionAxis::Inline;
        neighbors.push_back(Neighbor{plane_trace_slice(section, u), inline_axis ? across : along,
                                     inline_axis ? along : across, k == center_position && u == t});
      }
    }
    const std::uint64_t offset = plane_trace_offset(center, t);
    if (offset + center.samples > out.size()) fail(fmt::format("section trace {} exceeds the section amplitudes", t));
    attribute_trace(choice, trace, neighbors, h, dt, std::span<float>(out).subspan(offset, center.samples),
                    "dip preview center gate is out of bounds");
  }
  SectionPlane result = std::move(sections[center_position]);
  result.amplitudes = std::move(out);
  result.axis = axis;
  return result;
}

}  // namespace

std::uint64_t gate_half_samples(float dt, float gate_ms) {
  const float q = std::round(gate_ms / dt);
  std::uint64_t n;
  if (!(q > 0.0f))
    n = 0;
  else if (q >= 18446744073709551616.0f)
    n = std::numeric_limits<std::uint64_t>::max();
  else
    n = static_cast<std::uint64_t>(q);
  return std::max<std::uint64_t>(n, 1) / 2;
}

std::pair<std::uint64_t, std::uint64_t> symmetric_gate_bounds(std::uint64_t s, std::uint64_t n, std::uint64_t h) {
  return {saturating_sub(s, h), std::min(saturating_add(saturating_add(s, h), 1), n)};
}

float signal_window_l2_norm(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  double sum = 0.0;
  for (const float v : samples) sum += static_cast<double>(v) * static_cast<double>(v);
  return static_cast<float>(std::sqrt(sum));
}

float normalized_cross_correlation_abs_with_left_norm(std::span<const float> left, std::span<const float> right,
                                                      float left_norm) {
  if (left.empty() || right.empty() || left.size() != right.size()) return 0.0f;
  double dot = 0.0, rr = 0.0;
  for (std::size_t k = 0; k < left.size(); ++k) {
    const double r = right[k];
    dot += static_cast<double>(left[k]) * r;
    rr += r * r;
  }
  const float denominator = left_norm * static_cast<float>(std::sqrt(rr));
  if (!(denominator > kEnergyFloor)) return 0.0f;
  return std::clamp(std::fabs(static_cast<float>(dot) / denominator), 0.0f, 1.0f);
}

std::optional<std::pair<float, float>> best_lag_and_weight(std::span<const float> window, std::uint64_t a,
                                                           std::span<const float> trace, std::uint64_t max_lag,
                                                           float norm) {
  const std::uint64_t m = window.size();
  if (m == 0 || trace.size() < m) return std::nullopt;
  constexpr std::uint64_t kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::int64_t lag_limit = static_cast<std::int64_t>(std::min(max_lag, kI64Max));
  const std::int64_t start = static_cast<std::int64_t>(std::min(a, kI64Max));
  const std::int64_t room = static_cast<std::int64_t>(trace.size() - m) - start;
  const std::int64_t lo = std::max(-start, -lag_limit);
  const std::int64_t hi = std::min(room, lag_limit);
  if (lo > hi) return std::nullopt;
  std::int64_t best_lag = 0;
  float best = 0.0f;
  for (std::int64_t lag = lo; lag <= hi; ++lag) {
    const float c = normalized_cross_correlation_abs_with_left_norm(
        window, trace.subspan(static_cast<std::size_t>(start + lag), m), norm);
    if (c > best + kEnergyFloor || (std::fabs(c - best) <= kEnergyFloor && std::llabs(lag) < std::llabs(best_lag))) {
      best_lag = lag;
      best = c;
    }
  }
  if (best <= kEnergyFloor) return std::nullopt;
  return std::pair<float, float>{static_cast<float>(best_lag), best};
}

void DipObservationAccumulator::add_observation(double di, double dx, float t, float w) {
  if (!std::isfinite(w) || !(w > 0.0f)) return;
  const double wd = w, td = t;
  sxx += wd * di * di;
  sxy += wd * di * dx;
  syy += wd * dx * dx;
  sxt += wd * di * td;
  syt += wd * dx * td;
}

DipEstimate DipObservationAccumulator::solve() const {
  const double det = sxx * syy - sxy * sxy;
  if (std::fabs(det) > kSolveFloor)
    return {static_cast<float>((sxt * syy - sxy * syt) / det), static_cast<float>((sxx * syt - sxy * sxt) / det)};
  if (std::fabs(sxx) > kSolveFloor) return {static_cast<float>(sxt / sxx), 0.0f};
  if (std::fabs(syy) > kSolveFloor) return {0.0f, static_cast<float>(syt / syy)};
  return {};
}

float dip_output_value(NeighborhoodDipOutput output, float p, float q) {
  switch (output) {
    case NeighborhoodDipOutput::Inline:
      return p;
    case NeighborhoodDipOutput::Xline:
      return q;
    case NeighborhoodDipOutput::Azimuth: {
      if (std::fabs(p) <= kEnergyFloor && std::fabs(q) <= kEnergyFloor) return 0.0f;
      const float degrees = std::atan2(q, p) * (180.0f / std::numbers::pi_v<float>);
      float r = std::fmod(degrees, 360.0f);
      if (r < 0.0f) r += 360.0f;
      return r;
    }
    case NeighborhoodDipOutput::AbsDip:
      return std::hypot(p, q);
  }
  return 0.0f;
}

float sample_interval_ms_from_axis(std::span<const float> values) {
  if (values.size() < 2) fail("sample axis must contain at least two samples");
  const float step = std::fabs(values[1] - values[0]);
  if (!std::isfinite(step) || step <= 0.0f)
    fail(fmt::format("sample interval must be finite and > 0, found {}", quarvel_platform::json::plain_decimal_f32(step)));
  return step;
}

std::vector<float> similarity_tile_amplitudes(const NeighborhoodTraceMatrix& m, const PostStackNeighborhoodWindow& w,
                                              const storage::Shape3& tile, const std::array<std::uint64_t, 2>& counts,
                                              float dt) {
  return tile_amplitudes({Attribute::Similarity}, m, w, tile, counts, dt);
}

std::vector<float> local_volume_stats_tile_amplitudes(const NeighborhoodTraceMatrix& m,
                                                      const PostStackNeighborhoodWindow& w, const storage::Shape3& tile,
                                                      const std::array<std::uint64_t, 2>& counts,
                                                      LocalVolumeStatistic statistic, float dt) {
  return tile_amplitudes({Attribute::Statistics, statistic}, m, w, tile, counts, dt);
}

std::vector<float> dip_tile_amplitudes(const NeighborhoodTraceMatrix& m, const PostStackNeighborhoodWindow& w,
                                       const storage::Shape3& tile, const std::array<std::uint64_t, 2>& counts,
                                       NeighborhoodDipOutput output, float dt) {
  return tile_amplitudes({Attribute::Dip, LocalVolumeStatistic::Mean, output}, m, w, tile, counts, dt);
}

std::pair<std::uint64_t, std::uint64_t> section_and_trace_radii(SectionAxis axis, const PostStackNeighborhoodWindow& w) {
  if (axis == SectionAxis::Inline) return {w.inline_stepout, w.xline_stepout};
  return {w.xline_stepout, w.inline_stepout};
}

SectionPlane similarity_section_plane(SectionAxis axis, std::vector<SectionPlane> sections, std::size_t center,
                                      const PostStackNeighborhoodWindow& w) {
  return section_plane({Attribute::Similarity}, axis, std::move(sections), center, w,
                       "similarity preview center section was not loaded");
}

SectionPlane local_volume_stats_section_plane(SectionAxis axis, std::vector<SectionPlane> sections, std::size_t center,
                                              const PostStackNeighborhoodWindow& w, LocalVolumeStatistic statistic) {
  return section_plane({Attribute::Statistics, statistic}, axis, std::move(sections), center, w,
                       "local volume stats preview center section was not loaded");
}

SectionPlane dip_section_plane(SectionAxis axis, std::vector<SectionPlane> sections, std::size_t center,
                               const PostStackNeighborhoodWindow& w, NeighborhoodDipOutput output) {
  return section_plane({Attribute::Dip, LocalVolumeStatistic::Mean, output}, axis, std::move(sections), center, w,
                       "dip preview center section was not loaded");
}

}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
