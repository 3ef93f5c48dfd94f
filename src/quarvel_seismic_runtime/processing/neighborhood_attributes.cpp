#include "quarvel_seismic_runtime/processing/neighborhood_attributes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_seismic_runtime/failure.hpp"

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
      // Left uninitialised: a table is written whole before it is read.
      values_.reset(new float[traces * per_trace_]);
      done_.assign(traces, 0);
    }
  }
  std::uint64_t length() const { return length_; }
  // The table of trace `id`, or null when no window has the full length.
  const float* of(std::size_t id, std::span<const float> trace) {
    if (length_ == 0 || trace.size() != trace_length_) return nullptr;
    float* table = values_.get() + id * per_trace_;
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
  std::unique_ptr<float[]> values_;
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
    const bool take = (c > weight + kEnergyFloor) |
                      ((std::fabs(c - weight) <= kEnergyFloor) & (std::llabs(l) < std::llabs(lag)));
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

// What the similarity and the dip do with the correlations of a centre and
// one of its neighbours: they are the same numbers seen from either trace
// (the same f64 products, summed in the same order, over a f32 denominator
// that is the product of the same two norms), so those of a pair whose other
// trace is a centre still to come are kept for it.
enum class PairReuse : std::uint8_t {
  None,  // compute, use once
  Keep,  // compute, keep for the neighbour, a later centre
  Take,  // the neighbour, an earlier centre, kept them
};

// One live trace of a centre trace's neighbourhood, in visiting order.
struct Neighbor {
  NormTrace trace;
  double inline_delta = 0.0;
  double xline_delta = 0.0;
  bool is_center = false;
  std::size_t id = 0;  // the trace's number in the block or the loaded sections
  PairReuse reuse = PairReuse::None;
};

// Plain vectors of the target's width or two of them; every operation is the
// IEEE operation of each lane, so the bits are those of the scalar code.
using F64x4 = double __attribute__((vector_size(32)));
using F32x4 = float __attribute__((vector_size(16)));
using I32x4 = std::int32_t __attribute__((vector_size(16)));

// The correlations of one pair of traces, kept until the second trace of the
// pair is the centre; buffers are recycled. Past a budget nothing more is
// kept (the second centre then computes them again: the same numbers).
class PairCorrelations {
 public:
  // What the centre `from` kept for its neighbour `to`, or an empty buffer.
  std::vector<float> take(std::size_t from, std::size_t to) {
    const auto it = kept_.find(key(from, to));
    if (it == kept_.end()) return {};
    std::vector<float> v = std::move(it->second);
    kept_.erase(it);
    held_ -= v.size();
    return v;
  }
  bool keep(std::size_t from, std::size_t to, std::vector<float>&& values) {
    if (held_ + values.size() > kBudgetValues) return false;
    held_ += values.size();
    kept_[key(from, to)] = std::move(values);
    return true;
  }
  std::vector<float> spare() {
    if (spare_.empty()) return {};
    std::vector<float> v = std::move(spare_.back());
    spare_.pop_back();
    return v;
  }
  void recycle(std::vector<float>&& v) {
    if (spare_.size() < 64) spare_.push_back(std::move(v));
  }

 private:
  static constexpr std::size_t kBudgetValues = std::size_t{1} << 24;  // 64 MiB of f32
  struct KeyHash {
    std::size_t operator()(const std::pair<std::size_t, std::size_t>& k) const noexcept {
      return std::hash<std::size_t>{}(k.first * 0x9e3779b97f4a7c15ull ^ k.second);
    }
  };
  static std::pair<std::size_t, std::size_t> key(std::size_t from, std::size_t to) { return {from, to}; }
  std::unordered_map<std::pair<std::size_t, std::size_t>, std::vector<float>, KeyHash> kept_;
  std::vector<std::vector<float>> spare_;
  std::size_t held_ = 0;
};

// Scratch of the pair correlations, one per block or section run.
struct PairWork {
  PairCorrelations pairs;
  std::vector<double> products;
  std::vector<float> sums;
};

// correlation_from for four samples at once, with the same f32 arithmetic:
// clamp(|dot / (left x right)|, 0, 1), and 0 unless the denominator exceeds
// the floor (NaN passes through the clamp as it does there).
void correlations_from(const float* dot_f32, const float* right_norm, const float* left_norm, float* out) {
  F32x4 dot, right, left;
  std::memcpy(&dot, dot_f32, sizeof dot);
  std::memcpy(&right, right_norm, sizeof right);
  std::memcpy(&left, left_norm, sizeof left);
  const F32x4 denominator = left * right;
  F32x4 q = dot / denominator;
  I32x4 bits;
  std::memcpy(&bits, &q, sizeof bits);
  bits &= 0x7fffffff;
  std::memcpy(&q, &bits, sizeof q);
  const F32x4 one = {1.0f, 1.0f, 1.0f, 1.0f}, zero = {},
              floor = {kEnergyFloor, kEnergyFloor, kEnergyFloor, kEnergyFloor};
  const F32x4 clamped = q > one ? one : q;
  const F32x4 c = denominator > floor ? clamped : zero;
  std::memcpy(out, &c, sizeof c);
}

// The correlations of `count` whole windows of `m` products each: window w
// sums p[w], ..., p[w + m - 1] in that order and has the norms right[w] and
// left[w]. Sixteen windows at a time, the rest one by one.
void window_correlations(const double* p, std::uint64_t count, std::uint64_t m, const float* right, const float* left,
                         float* out) {
  std::uint64_t w = 0;
  for (; w + 16 <= count; w += 16) {
    F64x4 acc[4] = {};
    for (std::uint64_t k = 0; k < m; ++k)
      for (int j = 0; j < 4; ++j) {
        F64x4 v;
        std::memcpy(&v, p + w + k + 4 * j, sizeof v);
        acc[j] += v;
      }
    float dots[16];
    for (int j = 0; j < 4; ++j) {
      const F32x4 dot = __builtin_convertvector(acc[j], F32x4);
      std::memcpy(dots + 4 * j, &dot, sizeof dot);
    }
    for (int j = 0; j < 4; ++j) correlations_from(dots + 4 * j, right + w + 4 * j, left + w + 4 * j, out + w + 4 * j);
  }
  for (; w < count; ++w) {
    double dot = 0.0;
    for (std::uint64_t k = 0; k < m; ++k) dot += p[w + k];
    out[w] = correlation_from(dot, right[w], left[w]);
  }
}

// The correlation of traces `a` and `b` (the same length) over the gate
// around every sample, into `out`: what correlation_at gives with either as
// the centre. The products are formed once; each window sums its own, first
// sample first.
void pair_correlations(const NormTrace& a, const NormTrace& b, std::uint64_t h, std::vector<double>& products,
                       float* out) {
  const std::uint64_t n = a.samples.size();
  products.resize(n);
  const float* x = a.samples.data();
  const float* y = b.samples.data();
  double* p = products.data();
  for (std::uint64_t t = 0; t < n; ++t) p[t] = static_cast<double>(x[t]) * static_cast<double>(y[t]);
  const auto one = [&](std::uint64_t s) {
    const auto [start, end] = symmetric_gate_bounds(s, n, h);
    double dot = 0.0;
    for (std::uint64_t t = start; t < end; ++t) dot += p[t];
    out[s] = correlation_from(dot, b.at(start, end - start), a.at(start, end - start));
  };
  std::uint64_t s = 0;
  if (n > 0 && a.norms && b.norms && h <= (n - 1) / 2) {
    // Whole windows: those of samples [h, n - h).
    for (; s < h; ++s) one(s);
    window_correlations(p, n - 2 * h, 2 * h + 1, b.norms, a.norms, out + h);
    s = n - h;
  }
  for (; s < n; ++s) one(s);
}

// The similarity along a centre trace whose neighbours all have its length:
// per neighbour the correlations of every sample, summed over the neighbours
// in visiting order (the same f32 sums as similarity_at).
void similarity_trace(const NormTrace& center, std::size_t center_id, const std::vector<Neighbor>& neighbors,
                      std::uint64_t h, std::span<float> out, PairWork& work) {
  const std::uint64_t n = out.size();
  work.sums.assign(n, 0.0f);
  float* sum = work.sums.data();
  std::size_t count = 0;
  for (const Neighbor& nb : neighbors) {
    if (nb.is_center) continue;
    ++count;
    std::vector<float> c;
    if (nb.reuse == PairReuse::Take) c = work.pairs.take(nb.id, center_id);
    if (c.size() != n) {
      if (c.empty()) c = work.pairs.spare();
      c.resize(n);
      pair_correlations(center, nb.trace, h, work.products, c.data());
    }
    for (std::uint64_t s = 0; s < n; ++s) sum[s] += c[s];
    if (nb.reuse != PairReuse::Keep || !work.pairs.keep(center_id, nb.id, std::move(c)))
      work.pairs.recycle(std::move(c));
  }
  for (std::uint64_t s = 0; s < n; ++s) {
    const auto [start, end] = symmetric_gate_bounds(s, n, h);
    const float norm = norm_of_window(center, start, end);
    out[s] = norm <= kEnergyFloor || count == 0 ? 0.0f : std::clamp(sum[s] / static_cast<float>(count), 0.0f, 1.0f);
  }
}

std::span<const float> window_of(std::span<const float> trace, std::uint64_t start, std::uint64_t end) {
  if (end > trace.size() || start >= end) return {};
  return trace.subspan(start, end - start);
}

float similarity_at(const NormTrace& center, const std::vector<Neighbor>& neighbors, std::uint64_t s, std::uint64_t h) {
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
    case LocalVolumeStatistic::Mean: return static_cast<float>(sum / count);
    case LocalVolumeStatistic::Rms: return static_cast<float>(std::sqrt(sum_sq / count));
    case LocalVolumeStatistic::Variance: {
      const double mean = sum / count;
      return static_cast<float>(std::max(sum_sq / count - mean * mean, 0.0));
    }
    case LocalVolumeStatistic::Minimum:
    case LocalVolumeStatistic::Maximum: return extreme;
  }
  return 0.0f;
}

DipEstimate dip_at(const NormTrace& center, const std::vector<Neighbor>& neighbors, std::uint64_t s, std::uint64_t h,
                   float dt, const char* empty_gate_message) {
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

using F64x4Mask = std::int64_t __attribute__((vector_size(32)));

// Scratch of the dip's interior samples, one per block or section run.
struct DipWork {
  std::vector<double> products, sxx, sxy, syy, sxt, syt;
  std::vector<float> weight, lag;
};

// LagChoice::offer for samples side by side; the lag is kept as f32, which
// holds every lag the interior path allows exactly.
void offer_lag(float lag, float c, float& best_weight, float& best_lag) {
  const bool take = (c > best_weight + kEnergyFloor) |
                    ((std::fabs(c - best_weight) <= kEnergyFloor) & (std::fabs(lag) < std::fabs(best_lag)));
  best_lag = take ? lag : best_lag;
  best_weight = take ? c : best_weight;
}

F32x4 abs4(F32x4 v) {
  I32x4 bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= 0x7fffffff;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The correlations of traces `a` and `b` (the same length, with window
// norms) for every lag d in [-limit, limit] and every window start w that
// keeps both [w, w + 2h + 1) and the window shifted by d inside the traces:
// table[(d + limit) x starts + w], starts = n - 2h windows. What
// correlation_at gives for the centre `a`, and, read at (-d, w + d), for the
// centre `b` (see PairReuse).
void pair_lag_correlations(const NormTrace& a, const NormTrace& b, std::uint64_t h, std::int64_t limit,
                           std::vector<double>& products, float* table) {
  const std::uint64_t n = a.samples.size(), m = 2 * h + 1, starts = n - m + 1;
  products.resize(n);
  double* p = products.data();
  for (std::int64_t d = -limit; d <= limit; ++d) {
    float* row = table + static_cast<std::uint64_t>(d + limit) * starts;
    const std::uint64_t first = d < 0 ? static_cast<std::uint64_t>(-d) : 0;
    const std::uint64_t last = starts - (d > 0 ? static_cast<std::uint64_t>(d) : 0);  // exclusive
    const float* x = a.samples.data() + first;
    const float* y = b.samples.data() + static_cast<std::int64_t>(first) + d;
    const float* xn = a.norms + first;
    const float* yn = b.norms + static_cast<std::int64_t>(first) + d;
    const std::uint64_t count = last - first;
    for (std::uint64_t t = 0; t < count + m - 1; ++t) p[t] = static_cast<double>(x[t]) * static_cast<double>(y[t]);
    window_correlations(p, count, m, yn, xn, row + first);
  }
}

// dip_at for the samples [lo, hi) of a centre trace whose neighbours all have
// its length and its window norms, where every lag in [-lag_limit,
// lag_limit] keeps both windows inside the traces. Neighbour by neighbour,
// lag by lag, over all these samples at once: each sample meets the same
// correlations, lag choices and accumulator additions in the same order as
// in dip_at (an observation a sample does not take adds exactly 0 to sums
// that start at +0).
void dips_interior(const NormTrace& center, std::size_t center_id, const std::vector<Neighbor>& neighbors,
                   std::uint64_t h, std::uint64_t lag_limit, float dt, std::uint64_t lo, std::uint64_t hi,
                   DipEstimate* out, DipWork& work, PairCorrelations& pairs) {
  const std::uint64_t count = hi - lo, n = center.samples.size(), starts = n - 2 * h;
  const std::int64_t limit = static_cast<std::int64_t>(lag_limit);
  const std::uint64_t table_len = (2 * lag_limit + 1) * starts;
  for (auto* v : {&work.sxx, &work.sxy, &work.syy, &work.sxt, &work.syt}) v->assign(count, 0.0);
  work.weight.resize(count);
  work.lag.resize(count);
  float* weight = work.weight.data();
  float* best_lag = work.lag.data();
  const std::uint64_t w0 = lo - h;  // the first window's start
  const float* an = center.norms + w0;
  const F32x4 floor4 = {kEnergyFloor, kEnergyFloor, kEnergyFloor, kEnergyFloor};
  for (const Neighbor& nb : neighbors) {
    if (nb.is_center) continue;
    std::vector<float> table;
    bool own = true;
    if (nb.reuse == PairReuse::Take) {
      table = pairs.take(nb.id, center_id);
      own = table.size() != table_len;
    }
    if (own) {
      if (table.empty()) table = pairs.spare();
      table.resize(table_len);
      pair_lag_correlations(center, nb.trace, h, limit, work.products, table.data());
    }
    std::fill(weight, weight + count, 0.0f);
    std::fill(best_lag, best_lag + count, 0.0f);
    for (std::int64_t d = -limit; d <= limit; ++d) {
      // Seen from the neighbour the lag is -d and its window starts d later.
      const float* c = own ? table.data() + static_cast<std::uint64_t>(d + limit) * starts + w0
                           : table.data() + static_cast<std::uint64_t>(limit - d) * starts +
                                 static_cast<std::uint64_t>(static_cast<std::int64_t>(w0) + d);
      const float lag = static_cast<float>(d);
      const F32x4 lag4 = {lag, lag, lag, lag};
      const F32x4 abs_lag4 = abs4(lag4);
      std::uint64_t s = 0;
      for (; s + 4 <= count; s += 4) {
        F32x4 cv, w, l;
        std::memcpy(&cv, c + s, sizeof cv);
        std::memcpy(&w, weight + s, sizeof w);
        std::memcpy(&l, best_lag + s, sizeof l);
        const auto take = (cv > w + floor4) | ((abs4(cv - w) <= floor4) & (abs_lag4 < abs4(l)));
        l = take ? lag4 : l;
        w = take ? cv : w;
        std::memcpy(weight + s, &w, sizeof w);
        std::memcpy(best_lag + s, &l, sizeof l);
      }
      for (; s < count; ++s) offer_lag(lag, c[s], weight[s], best_lag[s]);
    }
    if (own && nb.reuse == PairReuse::Keep) {
      if (!pairs.keep(center_id, nb.id, std::move(table))) pairs.recycle(std::move(table));
    } else {
      pairs.recycle(std::move(table));
    }
    // The observations: only where the centre window has energy and a lag
    // was found.
    const double di = nb.inline_delta, dx = nb.xline_delta;
    const F64x4 di4 = {di, di, di, di}, dx4 = {dx, dx, dx, dx}, zero = {};
    const F64x4 floor_d = {kEnergyFloor, kEnergyFloor, kEnergyFloor, kEnergyFloor};
    const F32x4 dt4 = {dt, dt, dt, dt};
    std::uint64_t s = 0;
    for (; s + 4 <= count; s += 4) {
      F32x4 w, l, cn;
      std::memcpy(&w, weight + s, sizeof w);
      std::memcpy(&l, best_lag + s, sizeof l);
      std::memcpy(&cn, an + s, sizeof cn);
      const F64x4 wd = __builtin_convertvector(w, F64x4);
      const F64x4 td = __builtin_convertvector(l * dt4, F64x4);
      const F64x4Mask take = (__builtin_convertvector(cn, F64x4) > floor_d) & (wd > floor_d);
      const auto add = [&](std::vector<double>& sum, const F64x4& term) {
        F64x4 v;
        std::memcpy(&v, sum.data() + s, sizeof v);
        v += take ? term : zero;
        std::memcpy(sum.data() + s, &v, sizeof v);
      };
      add(work.sxx, wd * di4 * di4);
      add(work.sxy, wd * di4 * dx4);
      add(work.syy, wd * dx4 * dx4);
      add(work.sxt, wd * di4 * td);
      add(work.syt, wd * dx4 * td);
    }
    for (; s < count; ++s) {
      if (!(an[s] > kEnergyFloor) || !(weight[s] > kEnergyFloor)) continue;
      DipObservationAccumulator acc{work.sxx[s], work.sxy[s], work.syy[s], work.sxt[s], work.syt[s]};
      acc.add_observation(di, dx, best_lag[s] * dt, weight[s]);
      work.sxx[s] = acc.sxx;
      work.sxy[s] = acc.sxy;
      work.syy[s] = acc.syy;
      work.sxt[s] = acc.sxt;
      work.syt[s] = acc.syt;
    }
  }
  for (std::uint64_t s = 0; s < count; ++s)
    out[s] = DipObservationAccumulator{work.sxx[s], work.sxy[s], work.syy[s], work.sxt[s], work.syt[s]}.solve();
}

struct DipScratch {
  DipWork work;
  std::vector<DipEstimate> estimates;
};

enum class Attribute { Similarity, Statistics, Dip };

struct AttributeChoice {
  Attribute attribute = Attribute::Similarity;
  LocalVolumeStatistic statistic = LocalVolumeStatistic::Mean;
  NeighborhoodDipOutput output = NeighborhoodDipOutput::Inline;
};

// The attribute along one centre trace into `out` (trace samples long).
void attribute_trace(const AttributeChoice& choice, const NormTrace& center, std::size_t center_id,
                     const std::vector<Neighbor>& neighbors, std::uint64_t h, float dt, std::span<float> out,
                     const char* empty_gate_message, PairWork& pair_work, DipScratch& dip) {
  if (choice.attribute == Attribute::Similarity && center.samples.size() == out.size() &&
      std::all_of(neighbors.begin(), neighbors.end(),
                  [&](const Neighbor& n) { return n.trace.samples.size() == out.size(); })) {
    similarity_trace(center, center_id, neighbors, h, out, pair_work);
    return;
  }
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
  const std::uint64_t lag = std::max<std::uint64_t>(h, 1);
  if (choice.attribute == Attribute::Dip && lag < (std::uint64_t{1} << 24) && h + lag < out.size() / 2 &&
      whole_norms()) {
    // Samples [h + lag, n - h - lag) see every lag whole: all at once.
    const auto one = [&](std::uint64_t at) {
      const DipEstimate e = dip_at(center, neighbors, at, h, dt, empty_gate_message);
      out[at] = dip_output_value(choice.output, e.inline_dip, e.xline_dip);
    };
    for (; s < h + lag; ++s) one(s);
    const std::uint64_t end = out.size() - h - lag;
    dip.estimates.resize(end - s);
    dips_interior(center, center_id, neighbors, h, lag, dt, s, end, dip.estimates.data(), dip.work, pair_work.pairs);
    for (std::uint64_t k = 0; k < end - s; ++k)
      out[s + k] = dip_output_value(choice.output, dip.estimates[k].inline_dip, dip.estimates[k].xline_dip);
    s = end;
  }
  for (; s < out.size(); ++s) {
    switch (choice.attribute) {
      case Attribute::Similarity: out[s] = similarity_at(center, neighbors, s, h); break;
      case Attribute::Statistics: out[s] = statistic_at(choice.statistic, center, neighbors, s, h); break;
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
    return NormTrace{samples, energies.of(static_cast<std::size_t>(i * m.xline_count + x), samples), energies.length()};
  };
  PairWork pairs;
  DipScratch dip;
  // Centres are visited row by row; a neighbour inside the tile is a centre
  // before or after this one.
  const auto role = [&](std::uint64_t i, std::uint64_t x, std::uint64_t mi, std::uint64_t mx) {
    const bool in_tile = i >= m.center_inline_offset && i - m.center_inline_offset < ei && x >= m.center_xline_offset &&
                         x - m.center_xline_offset < ex;
    if (!in_tile || (i == mi && x == mx)) return PairReuse::None;
    return i < mi || (i == mi && x < mx) ? PairReuse::Take : PairReuse::Keep;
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
                                       static_cast<double>(x) - static_cast<double>(mx), i == mi && x == mx,
                                       static_cast<std::size_t>(i * m.xline_count + x), role(i, x, mi, mx)});
        }
      }
      const std::span<float> dst = std::span<float>(out).subspan((li * tile[1] + lx) * tile[2], tile[2]);
      attribute_trace(choice, center, static_cast<std::size_t>(mi * m.xline_count + mx), neighbors, h, dt, dst,
                      "dip matrix center gate is out of bounds", pairs, dip);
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
  PairWork pairs;
  DipScratch dip;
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
        // Only the centre section's traces are centres, in order.
        const PairReuse reuse = k != center_position || u == t ? PairReuse::None
                                : u < t                        ? PairReuse::Take
                                                               : PairReuse::Keep;
        neighbors.push_back(Neighbor{energy_trace(k, u, plane_trace_slice(section, u)), inline_axis ? across : along,
                                     inline_axis ? along : across, k == center_position && u == t,
                                     first_id[k] + static_cast<std::size_t>(u), reuse});
      }
    }
    const std::uint64_t offset = plane_trace_offset(center, t);
    if (offset + center.samples > out.size()) fail(fmt::format("section trace {} exceeds the section amplitudes", t));
    attribute_trace(choice, trace, first_id[center_position] + static_cast<std::size_t>(t), neighbors, h, dt,
                    std::span<float>(out).subspan(offset, center.samples), "dip preview center gate is out of bounds",
                    pairs, dip);
  }
  SectionPlane result = std::move(sections[center_position]);
  result.amplitudes = std::move(out);
  result.axis = axis;
  return result;
}

}  // namespace

std::uint64_t gate_half_samples(float dt, float gate_ms) {
  // The quotient's limit, without dividing by zero: a gate over the whole trace.
  if (dt == 0.0f) return gate_ms > 0.0f ? std::numeric_limits<std::uint64_t>::max() / 2 : 0;
  const float q = std::round(gate_ms / dt);
  std::uint64_t n;
  if (!(q > 0.0f)) n = 0;
  else if (q >= 18446744073709551616.0f) n = std::numeric_limits<std::uint64_t>::max();
  else n = static_cast<std::uint64_t>(q);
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
    case NeighborhoodDipOutput::Inline: return p;
    case NeighborhoodDipOutput::Xline: return q;
    case NeighborhoodDipOutput::Azimuth: {
      if (std::fabs(p) <= kEnergyFloor && std::fabs(q) <= kEnergyFloor) return 0.0f;
      const float degrees = std::atan2(q, p) * (180.0f / std::numbers::pi_v<float>);
      float r = std::fmod(degrees, 360.0f);
      if (r < 0.0f) r += 360.0f;
      return r;
    }
    case NeighborhoodDipOutput::AbsDip: return std::hypot(p, q);
  }
  return 0.0f;
}

float sample_interval_ms_from_axis(std::span<const float> values) {
  if (values.size() < 2) fail("sample axis must contain at least two samples");
  const float step = std::fabs(values[1] - values[0]);
  if (!std::isfinite(step) || step <= 0.0f)
    fail(fmt::format("sample interval must be finite and > 0, found {}",
                     quarvel_platform::json::plain_decimal_f32(step)));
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

std::pair<std::uint64_t, std::uint64_t> section_and_trace_radii(SectionAxis axis,
                                                                const PostStackNeighborhoodWindow& w) {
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
