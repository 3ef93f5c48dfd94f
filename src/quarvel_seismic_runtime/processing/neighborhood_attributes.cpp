#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/post_stack_neighborhood.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {

namespace {

constexpr float kEnergyFloor = 1e-8f;
constexpr double kSolveFloor = 1e-12;

// The norm (f32 square root of the f64 sum of squares, first sample
// first) of every window of full length 2h + 1 of each trace, computed once
// per trace on first use: a trace is the centre and a neighbour of many
// traces, and its windows are the same each time. Shorter windows, clipped
// at a trace end, are summed where they are needed; the values are the same
// either way.
class WindowNorms {
 public:
  WindowNorms(std::uint64_t trace_length, std::uint64_t h, std::size_t traces) {
    if (trace_length > 0 && h <= (trace_length - 1) / 2) {
      trace_length_ = trace_length;
      length_ = 2 * h + 1;
      per_trace_ = trace_length - length_ + 1;
      values_.resize(traces * per_trace_);
      done_.assign(traces, 0);
    }
  }
  std::uint64_t length() const { return length_; }
  // The table of trace `id`, or null when no window has the full length.
  const float* of(std::size_t id, std::span<const float> trace) {
    if (length_ == 0 || trace.size() != trace_length_) return nullptr;
    float* table = values_.data() + id * per_trace_;
    if (!done_[id]) {
      for (std::uint64_t p = 0; p < per_trace_; ++p) table[p] = norm_of(trace.subspan(p, length_));
      done_[id] = 1;
    }
    return table;
  }
  static double energy_of(std::span<const float> samples) {
    double sum = 0.0;
    for (const float v : samples) sum += static_cast<double>(v) * static_cast<double>(v);
    return sum;
  }
  static float norm_of(std::span<const float> samples) { return static_cast<float>(std::sqrt(energy_of(samples))); }

 private:
  std::uint64_t trace_length_ = 0;
  std::uint64_t length_ = 0;
  std::uint64_t per_trace_ = 0;
  std::vector<float> values_;
  std::vector<std::uint8_t> done_;
};

// A trace with its window norms (null: sum them where needed).
struct NormTrace {
  std::span<const float> samples;
  const float* norms = nullptr;
  std::uint64_t length = 0;
  // Norm of [start, start + m); the window must lie inside the trace.
  float at(std::uint64_t start, std::uint64_t m) const {
    if (norms && m == length) return norms[start];
    return WindowNorms::norm_of(samples.subspan(start, m));
  }
};

float norm_of_window(const NormTrace& t, std::uint64_t start, std::uint64_t end) {
  if (end > t.samples.size() || start >= end) return 0.0f;
  return t.at(start, end - start);
}

float correlation_from(double dot, float right_norm, float left_norm) {
  const float denominator = left_norm * right_norm;
  if (!(denominator > kEnergyFloor)) return 0.0f;
  return std::clamp(std::fabs(static_cast<float>(dot) / denominator), 0.0f, 1.0f);
}

// The correlation of `left` with [start, start + left.size()) of `right`,
// which must lie inside it.
float correlation_at(std::span<const float> left, const NormTrace& right, std::uint64_t start, float left_norm) {
  const std::uint64_t m = left.size();
  if (m == 0) return 0.0f;
  const float* r = right.samples.data() + start;
  double dot = 0.0;
  if (right.norms && m == right.length) {
    for (std::uint64_t k = 0; k < m; ++k) dot += static_cast<double>(left[k]) * static_cast<double>(r[k]);
    return correlation_from(dot, right.norms[start], left_norm);
  }
  double rr = 0.0;
  for (std::uint64_t k = 0; k < m; ++k) {
    const double v = r[k];
    dot += static_cast<double>(left[k]) * v;
    rr += v * v;
  }
  return correlation_from(dot, static_cast<float>(std::sqrt(rr)), left_norm);
}

// The lag search's rule: a clearly better correlation wins, a tie within the
// floor goes to the smaller absolute lag (lags come in ascending order, so
// -k is met before +k and keeps the tie).
struct LagChoice {
  std::int64_t lag = 0;
  float weight = 0.0f;
  void offer(std::int64_t l, float c) {
    // Without branches: which lag wins depends on the data.
    const bool take =
        (c > weight + kEnergyFloor) | ((std::fabs(c - weight) <= kEnergyFloor) & (std::llabs(l) < std::llabs(lag)));
    lag = take ? l : lag;
    weight = take ? c : weight;
  }
};

std::optional<std::pair<float, float>> best_lag_in(std::span<const float> window, std::uint64_t a,
                                                   const NormTrace& trace, std::uint64_t max_lag, float norm) {
  const std::uint64_t m = window.size();
  if (m == 0 || trace.samples.size() < m) return std::nullopt;
  constexpr std::uint64_t kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::int64_t lag_limit = static_cast<std::int64_t>(std::min(max_lag, kI64Max));
  const std::int64_t start = static_cast<std::int64_t>(std::min(a, kI64Max));
  const std::int64_t room = static_cast<std::int64_t>(trace.samples.size() - m) - start;
  const std::int64_t lo = std::max(-start, -lag_limit);
  const std::int64_t hi = std::min(room, lag_limit);
  if (lo > hi) return std::nullopt;
  LagChoice best;
  for (std::int64_t lag = lo; lag <= hi; ++lag)
    best.offer(lag, correlation_at(window, trace, static_cast<std::uint64_t>(start + lag), norm));
  if (best.weight <= kEnergyFloor) return std::nullopt;
  return std::pair<float, float>{static_cast<float>(best.lag), best.weight};
}

// One live trace of a centre trace's neighbourhood, in visiting order.
struct Neighbor {
  NormTrace trace;
  double inline_delta = 0.0;
  double xline_delta = 0.0;
  bool is_center = false;
};

std::span<const float> window_of(std::span<const float> trace, std::uint64_t start, std::uint64_t end) {
  if (end > trace.size() || start >= end) return {};
  return trace.subspan(start, end - start);
}

float similarity_at(const NormTrace& center, const std::vector<Neighbor>& neighbors, std::uint64_t s,
                    std::uint64_t h) {
  const auto [start, end] = symmetric_gate_bounds(s, center.samples.size(), h);
  const std::span<const float> left = window_of(center.samples, start, end);
  const float norm = norm_of_window(center, start, end);
  if (norm <= kEnergyFloor) return 0.0f;
  float sum = 0.0f;
  std::size_t count = 0;
  for (const Neighbor& n : neighbors) {
    if (n.is_center) continue;
    // A neighbour shorter than the window contributes 0, as an empty one does.
    if (end <= n.trace.samples.size()) sum += correlation_at(left, n.trace, start, norm);
    ++count;
  }
  if (count == 0) return 0.0f;
  return std::clamp(sum / static_cast<float>(count), 0.0f, 1.0f);
}

float finish_statistic(LocalVolumeStatistic statistic, std::uint64_t n, double sum, double sum_sq, float extreme);

float statistic_at(LocalVolumeStatistic statistic, const NormTrace& center, const std::vector<Neighbor>& neighbors,
                   std::uint64_t s, std::uint64_t h) {
  const auto [start, end] = symmetric_gate_bounds(s, center.samples.size(), h);
  double sum = 0.0, sum_sq = 0.0;
  std::uint64_t n = 0;
  float extreme = 0.0f;
  const bool minimum = statistic == LocalVolumeStatistic::Minimum;
  const bool extremes = minimum || statistic == LocalVolumeStatistic::Maximum;
  for (const Neighbor& nb : neighbors) {
    for (const float v : window_of(nb.trace.samples, start, end)) {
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
  return finish_statistic(statistic, n, sum, sum_sq, extreme);
}

// Four consecutive samples from `s0` whose gates all lie inside traces of the
// centre's length: the same sums as statistic_at, one per sample, taken side
// by side so that they do not wait for one another.
void statistics_of_four(LocalVolumeStatistic statistic, const std::vector<Neighbor>& neighbors, std::uint64_t s0,
                        std::uint64_t h, float* out) {
  constexpr int kLanes = 4;
  const std::uint64_t length = 2 * h + 1;
  const bool minimum = statistic == LocalVolumeStatistic::Minimum;
  const bool extremes = minimum || statistic == LocalVolumeStatistic::Maximum;
  double sum[kLanes] = {}, sum_sq[kLanes] = {};
  float extreme[kLanes];
  const float* first = neighbors.front().trace.samples.data() + (s0 - h);
  for (int j = 0; j < kLanes; ++j) extreme[j] = first[j];
  for (const Neighbor& nb : neighbors) {
    const float* v = nb.trace.samples.data() + (s0 - h);
    for (std::uint64_t k = 0; k < length; ++k) {
      if (extremes) {
        for (int j = 0; j < kLanes; ++j)
          extreme[j] = minimum ? std::fmin(extreme[j], v[k + j]) : std::fmax(extreme[j], v[k + j]);
      } else {
        for (int j = 0; j < kLanes; ++j) {
          const double d = v[k + j];
          sum[j] += d;
          sum_sq[j] += d * d;
        }
      }
    }
  }
  const std::uint64_t n = neighbors.size() * length;
  for (int j = 0; j < kLanes; ++j) out[j] = finish_statistic(statistic, n, sum[j], sum_sq[j], extreme[j]);
}

float finish_statistic(LocalVolumeStatistic statistic, std::uint64_t n, double sum, double sum_sq, float extreme) {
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

DipEstimate dip_at(const NormTrace& center, const std::vector<Neighbor>& neighbors, std::uint64_t s,
                   std::uint64_t h, float dt, const char* empty_gate_message) {
  const std::uint64_t max_lag = std::max<std::uint64_t>(h, 1);
  const auto [start, end] = symmetric_gate_bounds(s, center.samples.size(), h);
  const std::span<const float> window = window_of(center.samples, start, end);
  if (window.empty()) fail(empty_gate_message);
  DipObservationAccumulator acc;
  const float norm = norm_of_window(center, start, end);
  if (norm > kEnergyFloor) {
    for (const Neighbor& n : neighbors) {
      if (n.is_center) continue;
      if (const auto best = best_lag_in(window, start, n.trace, max_lag, norm))
        acc.add_observation(n.inline_delta, n.xline_delta, best->first * dt, best->second);
    }
  }
  return acc.solve();
}

// Four consecutive samples from `s0` whose gates and every lag in
// [-kLag, kLag] lie inside traces of the centre's length, each with its
// whole-window norms: dip_at for each, the four side by side (the same
// arithmetic per sample, in the same order, but the four do not wait for one
// another). kLag is max(h, 1).
template <int kLag>
void dips_of_four(const NormTrace& center, const std::vector<Neighbor>& neighbors, std::uint64_t s0,
                  std::uint64_t h, float dt, DipEstimate* out) {
  constexpr int kLanes = 4;
  constexpr int kLags = 2 * kLag + 1;
  const std::uint64_t m = 2 * h + 1;
  const std::uint64_t a0 = s0 - h;  // first window start
  float norm[kLanes];
  bool live[kLanes];
  bool any = false;
  for (int q = 0; q < kLanes; ++q) {
    norm[q] = center.norms[a0 + q];
    live[q] = norm[q] > kEnergyFloor;
    any = any || live[q];
  }
  DipObservationAccumulator acc[kLanes];
  if (any) {
    const float* c = center.samples.data() + a0;
    for (const Neighbor& n : neighbors) {
      if (n.is_center) continue;
      const float* r = n.trace.samples.data() + (a0 - kLag);
      const float* rn = n.trace.norms + (a0 - kLag);
      double dots[kLags][kLanes] = {};
      for (std::uint64_t k = 0; k < m; ++k)
        for (int j = 0; j < kLags; ++j)
          for (int q = 0; q < kLanes; ++q)
            dots[j][q] += static_cast<double>(c[k + q]) * static_cast<double>(r[k + j + q]);
      LagChoice best[kLanes];
      for (int j = 0; j < kLags; ++j)
        for (int q = 0; q < kLanes; ++q) best[q].offer(j - kLag, correlation_from(dots[j][q], rn[j + q], norm[q]));
      for (int q = 0; q < kLanes; ++q)
        if (live[q] && best[q].weight > kEnergyFloor)
          acc[q].add_observation(n.inline_delta, n.xline_delta, static_cast<float>(best[q].lag) * dt,
                                 best[q].weight);
    }
  }
  for (int q = 0; q < kLanes; ++q) out[q] = acc[q].solve();
}

// Four consecutive samples from `s0` whose gates lie inside traces of the
// centre's length, each with its whole-window norms: similarity_at for each,
// side by side.
void similarities_of_four(const NormTrace& center, const std::vector<Neighbor>& neighbors, std::uint64_t s0,
                          std::uint64_t h, float* out) {
  constexpr int kLanes = 4;
  const std::uint64_t m = 2 * h + 1;
  const std::uint64_t a0 = s0 - h;
  float norm[kLanes], sum[kLanes] = {};
  for (int q = 0; q < kLanes; ++q) norm[q] = center.norms[a0 + q];
  const float* c = center.samples.data() + a0;
  std::size_t count = 0;
  for (const Neighbor& n : neighbors) {
    if (n.is_center) continue;
    ++count;
    const float* r = n.trace.samples.data() + a0;
    double dots[kLanes] = {};
    for (std::uint64_t k = 0; k < m; ++k)
      for (int q = 0; q < kLanes; ++q) dots[q] += static_cast<double>(c[k + q]) * static_cast<double>(r[k + q]);
    for (int q = 0; q < kLanes; ++q) sum[q] += correlation_from(dots[q], n.trace.norms[a0 + q], norm[q]);
  }
  for (int q = 0; q < kLanes; ++q)
    out[q] = norm[q] <= kEnergyFloor || count == 0 ? 0.0f
                                                    : std::clamp(sum[q] / static_cast<float>(count), 0.0f, 1.0f);
}

template <int... L>
bool dips_of_four_for_lag(std::uint64_t lag, const NormTrace& center, const std::vector<Neighbor>& neighbors,
                          std::uint64_t s0, std::uint64_t h, float dt, DipEstimate* out,
                          std::integer_sequence<int, L...>) {
  return ((lag == static_cast<std::uint64_t>(L + 1) && (dips_of_four<L + 1>(center, neighbors, s0, h, dt, out), true)) ||
          ...);
}

constexpr std::uint64_t kMaxFourWideLag = 7;

enum class Attribute { Similarity, Statistics, Dip };

struct AttributeChoice {
  Attribute attribute = Attribute::Similarity;
  LocalVolumeStatistic statistic = LocalVolumeStatistic::Mean;
  NeighborhoodDipOutput output = NeighborhoodDipOutput::Inline;
};

// The attribute along one centre trace into `out` (trace samples long).
void attribute_trace(const AttributeChoice& choice, const NormTrace& center,
                     const std::vector<Neighbor>& neighbors, std::uint64_t h, float dt, std::span<float> out,
                     const char* empty_gate_message) {
  std::uint64_t s = 0;
  if (choice.attribute == Attribute::Statistics && !neighbors.empty() && h < out.size() / 2 &&
      std::all_of(neighbors.begin(), neighbors.end(),
                  [&](const Neighbor& n) { return n.trace.samples.size() == out.size(); })) {
    // Samples [h, n - h) have whole gates: four at a time, the rest one by one.
    for (; s < h; ++s) out[s] = statistic_at(choice.statistic, center, neighbors, s, h);
    for (; s + 4 + h <= out.size(); s += 4) statistics_of_four(choice.statistic, neighbors, s, h, &out[s]);
  }
  const auto whole_norms = [&] {
    return center.norms && std::all_of(neighbors.begin(), neighbors.end(), [&](const Neighbor& n) {
             return n.trace.samples.size() == out.size() && n.trace.norms && n.trace.length == center.length;
           });
  };
  if (choice.attribute == Attribute::Similarity && h < out.size() / 2 && whole_norms()) {
    for (; s < h; ++s) out[s] = similarity_at(center, neighbors, s, h);
    for (; s + 4 + h <= out.size(); s += 4) similarities_of_four(center, neighbors, s, h, &out[s]);
  }
  const std::uint64_t lag = std::max<std::uint64_t>(h, 1);
  if (choice.attribute == Attribute::Dip && lag <= kMaxFourWideLag && h + lag < out.size() / 2 && whole_norms()) {
    // Samples [h + lag, n - h - lag) see every lag whole: four at a time.
    const auto one = [&](std::uint64_t at) {
      const DipEstimate e = dip_at(center, neighbors, at, h, dt, empty_gate_message);
      out[at] = dip_output_value(choice.output, e.inline_dip, e.xline_dip);
    };
    for (; s < h + lag; ++s) one(s);
    DipEstimate four[4];
    for (; s + 4 + h + lag <= out.size(); s += 4) {
      dips_of_four_for_lag(lag, center, neighbors, s, h, dt, four, std::make_integer_sequence<int, kMaxFourWideLag>{});
      for (int q = 0; q < 4; ++q) out[s + q] = dip_output_value(choice.output, four[q].inline_dip, four[q].xline_dip);
    }
  }
  for (; s < out.size(); ++s) {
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
  WindowNorms energies(choice.attribute == Attribute::Statistics ? 0 : m.sample_count, h,
                          static_cast<std::size_t>(m.inline_count * m.xline_count));
  const auto energy_trace = [&](std::uint64_t i, std::uint64_t x, std::span<const float> samples) {
    return NormTrace{samples, energies.of(static_cast<std::size_t>(i * m.xline_count + x), samples),
                       energies.length()};
  };
  for (std::uint64_t li = 0; li < ei; ++li) {
    for (std::uint64_t lx = 0; lx < ex; ++lx) {
      const std::uint64_t mi = li + m.center_inline_offset, mx = lx + m.center_xline_offset;
      if (m.is_unoccupied(mi, mx)) continue;
      const NormTrace center = energy_trace(mi, mx, m.trace_slice(mi, mx));
      neighbors.clear();
      const std::uint64_t i_end = std::min(saturating_add(mi, window.inline_stepout), m.inline_count - 1);
      const std::uint64_t x_end = std::min(saturating_add(mx, window.xline_stepout), m.xline_count - 1);
      for (std::uint64_t i = saturating_sub(mi, window.inline_stepout); i <= i_end; ++i) {
        for (std::uint64_t x = saturating_sub(mx, window.xline_stepout); x <= x_end; ++x) {
          if (m.is_unoccupied(i, x)) continue;
          neighbors.push_back(Neighbor{energy_trace(i, x, m.trace_slice_at_offset(m.trace_offset(i, x))),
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
  // Trace ids for the energy tables: section k's traces follow those of the
  // sections before it.
  std::vector<std::size_t> first_id(sections.size() + 1, 0);
  for (std::size_t k = 0; k < sections.size(); ++k) first_id[k + 1] = first_id[k] + sections[k].traces;
  WindowNorms energies(choice.attribute == Attribute::Statistics ? 0 : center.samples, h, first_id.back());
  const auto energy_trace = [&](std::size_t k, std::uint64_t u, std::span<const float> samples) {
    return NormTrace{samples, energies.of(first_id[k] + static_cast<std::size_t>(u), samples), energies.length()};
  };
  for (std::uint64_t t = 0; t < center.traces; ++t) {
    if (is_unoccupied(center.occupancy, t)) continue;
    const NormTrace trace = energy_trace(center_position, t, plane_trace_slice(center, t));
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
        neighbors.push_back(Neighbor{energy_trace(k, u, plane_trace_slice(section, u)), inline_axis ? across : along,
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
  return WindowNorms::norm_of(samples);
}

float normalized_cross_correlation_abs_with_left_norm(std::span<const float> left, std::span<const float> right,
                                                      float left_norm) {
  if (left.empty() || right.empty() || left.size() != right.size()) return 0.0f;
  return correlation_at(left, NormTrace{right}, 0, left_norm);
}

std::optional<std::pair<float, float>> best_lag_and_weight(std::span<const float> window, std::uint64_t a,
                                                           std::span<const float> trace, std::uint64_t max_lag,
                                                           float norm) {
  return best_lag_in(window, a, NormTrace{trace}, max_lag, norm);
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
