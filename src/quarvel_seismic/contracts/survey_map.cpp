/*
 * Builds the pieces of the survey map document that need more than copying: index axes, names, ids
 * and the horizon grid laid out as map rows and columns. Both layout functions go through one
 * private worker, which first classifies the grid transform, then places the values and takes
 * their range. The yes-or-no check uses the same classification, so it agrees with what the layout
 * will do. Nothing is kept between calls.
 */
#include "quarvel_seismic/contracts/survey_map.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_seismic::contracts::resolve_dtos {

// The braces fill the members by position, so this order must follow the struct; first and last
// have the same type, and a swap would still compile.
SurveyIndexAxisDto to_dto(const domain::AxisSummaryI32& a) {
  return SurveyIndexAxisDto{a.count, a.first, a.last, a.step, a.regular};
}

SurveyIndexGridDto survey_index_grid(const domain::GeometrySummary& summary) {
  return SurveyIndexGridDto{to_dto(summary.inline_axis), to_dto(summary.xline_axis)};
}

// Trimming only decides whether the name is blank. A name of spaces gives the label, while " North
// " is returned with its spaces.
std::string survey_display_name(std::string_view collection_name, std::string_view volume_label) {
  if (quarvel_platform::text::trim(collection_name).empty()) return std::string(volume_label);
  return std::string(collection_name);
}

std::string survey_map_horizon_id(std::string_view survey_asset_id, std::string_view horizon_id) {
  return fmt::format("{}::{}", survey_asset_id, horizon_id);
}

// The order of the ids counts: surveys s1, s2 with wellbore w1 give "survey-map:s1,s2:w1", and s2,
// s1 give another id. Two empty lists give "survey-map::".
std::string survey_map_source_id(std::span<const std::string> survey_asset_ids,
                                 std::span<const std::string> wellbore_ids) {
  return fmt::format("survey-map:{}:{}", fmt::join(survey_asset_ids, ","), fmt::join(wellbore_ids, ","));
}

namespace {

// A NaN component is neither zero nor non-zero, so it never aligns a grid.
bool is_zero(double component) { return std::fabs(component) <= 1e-6; }
bool is_nonzero(double component) { return std::fabs(component) > 1e-6; }

// How the input grid maps onto rows and columns; None means that no field can be made.
enum class ScalarFieldAxes { None, InlineRows, Transposed };

ScalarFieldAxes scalar_field_axes(std::size_t value_count, std::size_t has_value_count, std::uint64_t inline_count,
                                  std::uint64_t xline_count, const SurveyMapGridTransformDto& transform) {
  const std::uint64_t cells = inline_count * xline_count;
  // The product wraps on overflow, so it is divided back: 2^32 by 2^32 wraps to 0, and 0 / 2^32 is
  // not 2^32. The zero test guards the division. An empty grid with empty inputs passes and can
  // still give a field without cells.
  if ((xline_count != 0 && cells / xline_count != inline_count) || value_count != cells || has_value_count != cells)
    return ScalarFieldAxes::None;
  const auto& ib = transform.inline_basis;
  const auto& xb = transform.xline_basis;
  // Each basis needs exactly one non-zero component, on different axes. Inline (0, 25) with
  // crossline (12.5, 0) gives InlineRows; inline (25, 0) with crossline (0, 12.5) gives
  // Transposed. The sign does not matter.
  if (is_zero(ib.x) && is_nonzero(ib.y) && is_zero(xb.y) && is_nonzero(xb.x)) return ScalarFieldAxes::InlineRows;
  if (is_zero(ib.y) && is_nonzero(ib.x) && is_zero(xb.x) && is_nonzero(xb.y)) return ScalarFieldAxes::Transposed;
  return ScalarFieldAxes::None;
}

// `owned`, when given, holds the values and may become the field's storage.
std::optional<SurveyMapScalarFieldDto> lay_out_scalar_field(std::string id, std::string name,
                                                            std::span<const float> values, std::vector<float>* owned,
                                                            std::span<const std::uint8_t> has_value,
                                                            std::uint64_t inline_count, std::uint64_t xline_count,
                                                            const SurveyMapGridTransformDto& transform) {
  const ScalarFieldAxes axes = scalar_field_axes(values.size(), has_value.size(), inline_count, xline_count, transform);
  if (axes == ScalarFieldAxes::None) return std::nullopt;
  // Taken before the values may be moved away; the loops below rely on this count.
  const std::size_t cells = values.size();
  const auto& ib = transform.inline_basis;
  const auto& xb = transform.xline_basis;

  SurveyMapScalarFieldDto f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.origin = transform.origin;
  // Marks the cells without a value; the range below skips it because it is not finite.
  const float missing = std::nanf("");
  if (axes == ScalarFieldAxes::InlineRows) {
    f.rows = inline_count;
    f.columns = xline_count;
    // The step keeps the sign of the basis, so a row or column may run towards smaller
    // coordinates. The near-zero components are dropped.
    f.step = ProjectedPoint2Dto{xb.x, ib.y};
    // Input cell i * xline_count + j is already row i, column j, so the buffer can be taken over
    // as it is. From here on only the field's values may be used.
    if (owned != nullptr) f.values = std::move(*owned);
    else f.values.assign(values.begin(), values.end());
    for (std::size_t k = 0; k < cells; ++k)
      if (!has_value[k]) f.values[k] = missing;
  } else {
    f.rows = xline_count;
    f.columns = inline_count;
    f.step = ProjectedPoint2Dto{ib.x, xb.y};
    // Every cell starts as missing, so the loop writes only those that hold a value. A transposed
    // grid needs this second buffer even when the caller gave up its storage.
    f.values.assign(cells, missing);
    for (std::uint64_t i = 0; i < inline_count; ++i)
      for (std::uint64_t j = 0; j < xline_count; ++j) {
        // With 2 inlines and 3 crosslines, inline 1 and crossline 0 is read from 1 * 3 + 0 = 3 and
        // written to 0 * 2 + 1 = 1.
        const std::size_t from = i * xline_count + j;
        if (has_value[from]) f.values[j * inline_count + i] = values[from];
      }
  }
  // Must follow the masking, or the number stored in a cell without a value could widen the range.
  const FiniteF32Range range = finite_f32_range(f.values);
  f.min_value = range.min;
  f.max_value = range.max;
  return f;
}

}  // namespace

std::optional<SurveyMapScalarFieldDto> layout_scalar_field(std::string id, std::string name,
                                                           std::span<const float> values,
                                                           std::span<const std::uint8_t> has_value,
                                                           std::uint64_t inline_count, std::uint64_t xline_count,
                                                           const SurveyMapGridTransformDto& transform) {
  return lay_out_scalar_field(std::move(id), std::move(name), values, nullptr, has_value, inline_count, xline_count,
                              transform);
}

std::optional<SurveyMapScalarFieldDto> layout_scalar_field_owned(std::string id, std::string name,
                                                                 std::vector<float>&& values,
                                                                 std::span<const std::uint8_t> has_value,
                                                                 std::uint64_t inline_count, std::uint64_t xline_count,
                                                                 const SurveyMapGridTransformDto& transform) {
  // The vector is emptied only for rows of inlines; a refused or transposed layout leaves the
  // caller's values in place.
  const std::span<const float> view(values);
  return lay_out_scalar_field(std::move(id), std::move(name), view, &values, has_value, inline_count, xline_count,
                              transform);
}

bool scalar_field_lays_out(std::size_t value_count, std::size_t has_value_count, std::uint64_t inline_count,
                           std::uint64_t xline_count, const SurveyMapGridTransformDto& transform) {
  return scalar_field_axes(value_count, has_value_count, inline_count, xline_count, transform) != ScalarFieldAxes::None;
}

FiniteF32Range finite_f32_range(std::span<const float> values) {
  // The bounds start inverted, so the first finite value replaces both.
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  bool any = false;
  for (float v : values) {
    if (!std::isfinite(v)) continue;
    any = true;
    // fmin and fmax of finite values, inline; on a tie (signed zeros) they
    // keep the bound already held.
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  // Without this, input that is empty or has no finite value would report the inverted infinities
  // as its range.
  if (!any) return {};
  return {lo, hi};
}

}  // namespace quarvel_seismic::contracts::resolve_dtos
