#pragma once
// Post-stack neighbourhood attributes: every output sample depends on a
// vertical gate around it and on the live traces within the lateral
// stepouts. The whole-volume run works one source tile at a time over a
// block of full traces that carries a halo from the adjacent tiles (clipped
// at the volume edges); the section preview works over the loaded
// neighbouring sections. Both visit the neighbours in one fixed order and do
// the same arithmetic, so results are reproducible bit for bit. Everything
// runs on the calling thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quarvel_seismic_runtime/processing/neighborhood_trace_matrix.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {

// ---- Shared arithmetic ----

// max(round(gate / dt) in f32, 1) / 2; the conversion maps NaN and negative
// values to 0 and saturates.
std::uint64_t gate_half_samples(float sample_interval_ms, float gate_ms);
// [max(s - h, 0), min(s + h + 1, n)).
std::pair<std::uint64_t, std::uint64_t> symmetric_gate_bounds(std::uint64_t center, std::uint64_t trace_length,
                                                              std::uint64_t half_gate);
float signal_window_l2_norm(std::span<const float> samples);
float normalized_cross_correlation_abs_with_left_norm(std::span<const float> left, std::span<const float> right,
                                                      float left_norm);
// (lag in samples, correlation) of the best-matching shift of `window`
// (starting at `window_start`) inside `neighbor`: ties within 1e-8 go to the
// smaller absolute lag, and between -k and +k to -k.
std::optional<std::pair<float, float>> best_lag_and_weight(std::span<const float> window, std::uint64_t window_start,
                                                           std::span<const float> neighbor, std::uint64_t max_lag,
                                                           float window_norm);

struct DipEstimate {
  float inline_dip = 0.0f;  // ms per inline step
  float xline_dip = 0.0f;   // ms per crossline step
  friend bool operator==(const DipEstimate&, const DipEstimate&) = default;
};

// Weighted least squares of t = p * di + q * dx through the origin.
struct DipObservationAccumulator {
  double sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
  void add_observation(double inline_delta, double xline_delta, float time_shift_ms, float weight);
  DipEstimate solve() const;
};

float dip_output_value(NeighborhoodDipOutput output, float inline_dip, float xline_dip);

// |axis[1] - axis[0]| of a section's sample axis: finite and above 0.
float sample_interval_ms_from_axis(std::span<const float> values);

// ---- Block form: one tile of `tile_shape`, of which `counts` traces are real ----

std::vector<float> similarity_tile_amplitudes(const NeighborhoodTraceMatrix& matrix,
                                              const PostStackNeighborhoodWindow& window,
                                              const storage::Shape3& tile_shape,
                                              const std::array<std::uint64_t, 2>& counts, float sample_interval_ms);
std::vector<float> local_volume_stats_tile_amplitudes(const NeighborhoodTraceMatrix& matrix,
                                                      const PostStackNeighborhoodWindow& window,
                                                      const storage::Shape3& tile_shape,
                                                      const std::array<std::uint64_t, 2>& counts,
                                                      LocalVolumeStatistic statistic, float sample_interval_ms);
std::vector<float> dip_tile_amplitudes(const NeighborhoodTraceMatrix& matrix, const PostStackNeighborhoodWindow& window,
                                       const storage::Shape3& tile_shape, const std::array<std::uint64_t, 2>& counts,
                                       NeighborhoodDipOutput output, float sample_interval_ms);

// ---- Section form: the loaded consecutive sections, centre at `center` ----

// (Section radius, trace radius) for the axis.
std::pair<std::uint64_t, std::uint64_t> section_and_trace_radii(SectionAxis axis,
                                                                const PostStackNeighborhoodWindow& window);

SectionPlane similarity_section_plane(SectionAxis axis, std::vector<SectionPlane> sections, std::size_t center,
                                      const PostStackNeighborhoodWindow& window);
SectionPlane local_volume_stats_section_plane(SectionAxis axis, std::vector<SectionPlane> sections, std::size_t center,
                                              const PostStackNeighborhoodWindow& window,
                                              LocalVolumeStatistic statistic);
SectionPlane dip_section_plane(SectionAxis axis, std::vector<SectionPlane> sections, std::size_t center,
                               const PostStackNeighborhoodWindow& window, NeighborhoodDipOutput output);

}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
