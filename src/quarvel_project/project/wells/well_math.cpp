/*
 * Turns survey rows into resolved trajectory stations and answers depth questions about stations,
 * time-depth samples, curves and marker rows. Rows are sorted by measured depth and then either
 * copied or completed by minimum curvature, and the resulting stations can be searched and
 * interpolated by any of three depth kinds. Optional values carry an origin that tells imported
 * numbers from derived ones. The functions keep no state between calls: remarks are appended to
 * the caller's note list, and unusable input is reported by an empty result or a validation error.
 * Absolute XY is not set when rows are resolved, so interpolation yields it only if it was added
 * to the stations in between.
 */
#include "quarvel_project/project/wells/well_math.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/algo/stable_merge_sort.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project::inline wells {

namespace text = quarvel_platform::text;

// Keeps the rule that an origin is present exactly when its value is.
std::optional<TrajectoryValueOrigin> value_origin(const std::optional<double>& v) {
  if (!v) return std::nullopt;
  return TrajectoryValueOrigin::Imported;
}

// The flag has no effect on an absent value, which gets no origin either way.
std::optional<TrajectoryValueOrigin> derived_value_origin(const std::optional<double>& v, bool derived) {
  if (!v) return std::nullopt;
  return derived ? TrajectoryValueOrigin::Derived : TrajectoryValueOrigin::Imported;
}

// An exact match against five spellings after trimming and lower-casing, so " Metres " passes,
// while "ft", "km" and an empty text do not.
bool is_metric_length_unit(std::string_view unit) {
  std::string u = text::ascii_lower(text::trim(unit));
  return u == "m" || u == "meter" || u == "meters" || u == "metre" || u == "metres";
}

// t is not clamped, so values outside 0 to 1 extrapolate. For example, lerp(900, 1700, 0.5) is
// 1300.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// One missing end makes the result missing. The other end is not used in its place, since that
// would pass off a station value as an interpolated one.
std::optional<double> lerp_option(const std::optional<double>& a, const std::optional<double>& b, double t) {
  if (!a || !b) return std::nullopt;
  return lerp(*a, *b, t);
}

// Measured depth is present for every station, while the other two may be empty, so callers have
// to test the result.
std::optional<double> depth_for_model(const ResolvedTrajectoryStation& s, DepthReferenceKind reference) {
  switch (reference) {
    case DepthReferenceKind::MeasuredDepth: return s.measured_depth_m;
    case DepthReferenceKind::TrueVerticalDepth: return s.true_vertical_depth_m;
    case DepthReferenceKind::TrueVerticalDepthSubsea: return s.true_vertical_depth_subsea_m;
  }
  return std::nullopt;
}

// Both directions are tested because TVD can decrease with measured depth where a well climbs. The
// ends are included, and a NaN gives false.
bool depth_brackets_value(double a, double b, double v) { return (a <= v && v <= b) || (b <= v && v <= a); }

// The range filters below all go through this one call, so the treatment of bounds and of missing
// limits stays the same for curves, tops and markers.
bool depth_in_range(const std::optional<double>& min, const std::optional<double>& max, double depth) {
  return project_assets::depth_matches(project_assets::DepthRange{min, max}, depth);
}

std::optional<std::string> merge_optional_notes(std::optional<std::string> first, std::optional<std::string> second) {
  if (!first) return second;
  if (!second) return first;
  // Reached only when both are present, so a blank first note is dropped only if something
  // replaces it. The first note is trimmed for this test alone and is joined as stored: " n " and
  // "m" give " n ; m".
  if (text::trim(*first).empty()) return second;
  return fmt::format("{}; {}", *first, *second);
}

// Displacement along a circular arc between two surveyed directions, with vertical positive
// downwards. From straight down to 90 degrees of inclination due north over 100 m, the bend is pi
// / 2, the factor about 1.273, and north and vertical both come to 50 * 1.273 = 63.7 m.
Displacement minimum_curvature_delta(const SurveyStation& upper, const SurveyStation& lower) {
  double dmd = lower.measured_depth - upper.measured_depth;
  // Repeated or descending depths and non-finite differences leave here with a default
  // displacement, before they can enter the running sums of the caller.
  if (!std::isfinite(dmd) || dmd <= 0) return {};
  constexpr double deg = std::numbers::pi / 180.0;
  double i1 = upper.inclination_deg * deg, i2 = lower.inclination_deg * deg;
  double a1 = upper.azimuth_deg * deg, a2 = lower.azimuth_deg * deg;
  double c = std::cos(i1) * std::cos(i2) + std::sin(i1) * std::sin(i2) * std::cos(a2 - a1);
  // Rounding can push the cosine of the bend slightly past 1, where acos returns NaN. That NaN
  // would then spread to every later station through the sums.
  c = std::clamp(c, -1.0, 1.0);
  double dl = std::acos(c);
  // For a straight section the formula becomes 0 / 0. Its limit is 1, which is used for bends too
  // small to divide by.
  double rf = std::fabs(dl) < 1e-12 ? 1.0 : (2.0 / dl) * std::tan(dl / 2.0);
  double h = dmd / 2.0;
  Displacement d;
  d.north = h * (std::sin(i1) * std::cos(a1) + std::sin(i2) * std::cos(a2)) * rf;
  d.east = h * (std::sin(i1) * std::sin(a1) + std::sin(i2) * std::sin(a2)) * rf;
  d.vertical = h * (std::cos(i1) + std::cos(i2)) * rf;
  return d;
}

namespace {

// Takes a row as it is, so gaps stay gaps and whatever is present counts as imported. Absolute XY
// is not set here.
ResolvedTrajectoryStation copy_station(const TrajectoryRow& r) {
  ResolvedTrajectoryStation s;
  s.measured_depth_m = r.measured_depth;
  s.true_vertical_depth_m = r.true_vertical_depth;
  s.true_vertical_depth_subsea_m = r.true_vertical_depth_subsea;
  s.northing_offset_m = r.northing_offset;
  s.easting_offset_m = r.easting_offset;
  s.inclination_deg = r.inclination_deg;
  s.azimuth_deg = r.azimuth_deg;
  s.true_vertical_depth_origin = value_origin(r.true_vertical_depth);
  s.true_vertical_depth_subsea_origin = value_origin(r.true_vertical_depth_subsea);
  s.northing_offset_origin = value_origin(r.northing_offset);
  s.easting_offset_origin = value_origin(r.easting_offset);
  s.inclination_origin = value_origin(r.inclination_deg);
  s.azimuth_origin = value_origin(r.azimuth_deg);
  return s;
}

// Row value when present, else the running sum when filling; the origin
// says which.
void fill(const std::optional<double>& row, bool filling, double sum, std::optional<double>& value,
          std::optional<TrajectoryValueOrigin>& origin) {
  // A stored 0 counts as present. The sum is only read here, so an imported value does not restart
  // it: later gaps are still filled from the total that began at the first station.
  if (row) {
    value = row;
    origin = TrajectoryValueOrigin::Imported;
  } else if (filling) {
    value = sum;
    origin = TrajectoryValueOrigin::Derived;
  } else {
    value.reset();
    origin.reset();
  }
}

}  // namespace

std::vector<ResolvedTrajectoryStation> resolve_trajectory_rows(const std::vector<TrajectoryRow>& rows,
                                                               std::string_view asset_id,
                                                               std::vector<std::string>& notes) {
  // Sorting works on a copy, so the caller's rows keep their order. Rows with equal measured depth
  // stay in input order, and the step between them adds no movement.
  std::vector<TrajectoryRow> sorted = rows;
  quarvel_platform::algo::stable_merge_sort(
      sorted, [](const TrajectoryRow& a, const TrajectoryRow& b) { return a.measured_depth < b.measured_depth; });
  bool all_angles = std::all_of(sorted.begin(), sorted.end(),
                                [](const TrajectoryRow& r) { return r.inclination_deg && r.azimuth_deg; });
  // The size test is needed because all_of is also true for an empty list, which the other
  // function rejects, and a single row has no section to compute. One missing angle anywhere
  // switches the whole trajectory to plain copying.
  if (sorted.size() >= 2 && all_angles) return resolve_trajectory_rows_with_minimum_curvature(sorted, asset_id, notes);
  std::vector<ResolvedTrajectoryStation> out;
  out.reserve(sorted.size());
  for (const auto& r : sorted) out.push_back(copy_station(r));
  return out;
}

// Expects the rows in ascending measured depth and does not sort them. A descending pair would
// simply add no movement.
std::vector<ResolvedTrajectoryStation> resolve_trajectory_rows_with_minimum_curvature(
    const std::vector<TrajectoryRow>& rows, std::string_view asset_id, std::vector<std::string>& notes) {
  // The first row is read below, and front() on an empty vector is undefined.
  if (rows.empty()) throw quarvel_core::LasError::validation("minimum-curvature rows require at least one row");
  auto any = [&](auto pred) { return std::any_of(rows.begin(), rows.end(), pred); };
  bool fill_offsets = any([](const TrajectoryRow& r) { return !r.northing_offset || !r.easting_offset; });
  bool some_tvd = any([](const TrajectoryRow& r) { return r.true_vertical_depth.has_value(); });
  bool lacks_tvd = any([](const TrajectoryRow& r) { return !r.true_vertical_depth; });
  bool some_tvdss = any([](const TrajectoryRow& r) { return r.true_vertical_depth_subsea.has_value(); });
  bool lacks_tvdss = any([](const TrajectoryRow& r) { return !r.true_vertical_depth_subsea; });
  // TVD is filled when only some rows have it, or when there is neither TVD nor TVDSS. If TVDSS
  // alone is given, TVD stays empty, because no row says how far apart the two are.
  bool fill_tvd = (lacks_tvd && some_tvd) || (!some_tvd && !some_tvdss);
  // TVDSS is only ever completed, not created from nothing. The flag is also true for a complete
  // column, where it changes no value, which is why the note below asks for a missing sample as
  // well.
  bool fill_tvdss = some_tvdss;
  const TrajectoryRow& r0 = rows.front();

  if (fill_offsets)
    notes.push_back(fmt::format(
        "trajectory asset '{}' used minimum-curvature interpolation to resolve missing lateral offsets from "
        "MD/inc/azi stations",
        asset_id));
  if (fill_tvd)
    notes.push_back(
        fmt::format("trajectory asset '{}' used minimum-curvature interpolation to resolve true vertical depth from "
                    "MD/inc/azi stations",
                    asset_id));
  if (fill_tvdss && lacks_tvdss)
    notes.push_back(
        fmt::format("trajectory asset '{}' used minimum-curvature interpolation to fill missing TVDSS samples from "
                    "MD/inc/azi stations",
                    asset_id));
  // North and east default to 0 separately, so the note appears even if just one of the two is
  // missing at the first station.
  if (fill_offsets && (!r0.northing_offset || !r0.easting_offset))
    notes.push_back(
        fmt::format("trajectory asset '{}' is missing offset values at its first station; minimum-curvature offsets "
                    "assume a zero-origin there",
                    asset_id));
  if (fill_tvd && !r0.true_vertical_depth)
    notes.push_back(
        fmt::format("trajectory asset '{}' is missing TVD at its first station; minimum-curvature TVD assumes a "
                    "zero-origin there",
                    asset_id));
  if (fill_tvdss && !r0.true_vertical_depth_subsea)
    notes.push_back(
        fmt::format("trajectory asset '{}' is missing TVDSS at its first station; minimum-curvature TVDSS assumes a "
                    "zero-origin there",
                    asset_id));

  // The sums start from the first row's values, or from 0 where it has none, and from then on grow
  // by computed steps only.
  double north = r0.northing_offset.value_or(0.0);
  double east = r0.easting_offset.value_or(0.0);
  double tvd = r0.true_vertical_depth.value_or(0.0);
  double tvdss = r0.true_vertical_depth_subsea.value_or(0.0);

  // Reads the running sums by reference, so each call describes the point the sums have reached at
  // that moment.
  auto station = [&](const TrajectoryRow& r) {
    ResolvedTrajectoryStation s;
    s.measured_depth_m = r.measured_depth;
    fill(r.true_vertical_depth, fill_tvd, tvd, s.true_vertical_depth_m, s.true_vertical_depth_origin);
    fill(r.true_vertical_depth_subsea, fill_tvdss, tvdss, s.true_vertical_depth_subsea_m,
         s.true_vertical_depth_subsea_origin);
    fill(r.northing_offset, fill_offsets, north, s.northing_offset_m, s.northing_offset_origin);
    fill(r.easting_offset, fill_offsets, east, s.easting_offset_m, s.easting_offset_origin);
    s.inclination_deg = r.inclination_deg;
    s.azimuth_deg = r.azimuth_deg;
    s.inclination_origin = value_origin(r.inclination_deg);
    s.azimuth_origin = value_origin(r.azimuth_deg);
    return s;
  };

  std::vector<ResolvedTrajectoryStation> out;
  out.reserve(rows.size());
  // The first station goes out before any step is added, so it shows the starting values.
  out.push_back(station(r0));
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const auto& a = rows[k - 1];
    const auto& b = rows[k];
    // The defaults of 0 matter only when this function is called directly, as the sorting function
    // above requires both angles in every row. A missing angle then counts as vertical or as due
    // north.
    Displacement d =
        minimum_curvature_delta({a.measured_depth, a.inclination_deg.value_or(0.0), a.azimuth_deg.value_or(0.0)},
                                {b.measured_depth, b.inclination_deg.value_or(0.0), b.azimuth_deg.value_or(0.0)});
    north += d.north;
    east += d.east;
    tvd += d.vertical;
    // TVD and TVDSS differ by a constant shift, so both grow by the same vertical step. The sums
    // have to be updated before the station for the lower row is built.
    tvdss += d.vertical;
    out.push_back(station(b));
  }
  return out;
}

void validate_metric_length_unit(const std::optional<std::string>& unit, std::string_view label,
                                 std::string_view asset_id) {
  // An undeclared unit is accepted as metres. Only a unit that is stated and not recognised raises
  // the error.
  if (!unit || is_metric_length_unit(*unit)) return;
  throw quarvel_core::LasError::validation(fmt::format(
      "trajectory asset '{}' declares a non-metric {} unit '{}'; the resolved trajectory contract currently "
      "requires meter-based inputs",
      asset_id, label, *unit));
}

std::optional<CoordinateReferenceDescriptor> coordinate_reference_descriptor_from_project(
    const std::optional<project_assets::CoordinateReference>& reference, const std::optional<std::string>& unit) {
  // Without a reference the unit is dropped as well, since it is only carried as part of the
  // descriptor.
  if (!reference) return std::nullopt;
  CoordinateReferenceDescriptor d;
  d.id = reference->id;
  d.name = reference->name;
  d.geodetic_datum = reference->geodetic_datum;
  d.unit = unit;
  return d;
}

bool coordinate_reference_descriptors_compatible(const CoordinateReferenceDescriptor& a,
                                                 const CoordinateReferenceDescriptor& b) {
  // The first key that both sides have decides alone: two different ids are incompatible even if
  // the names agree. Without a shared id or name, datum and unit must match exactly, and two
  // absent values count as equal.
  if (a.id && b.id) return text::eq_ignore_ascii_case(*a.id, *b.id);
  if (a.name && b.name) return text::eq_ignore_ascii_case(*a.name, *b.name);
  return a.geodetic_datum == b.geodetic_datum && a.unit == b.unit;
}

bool can_resolve_absolute_xy(const std::optional<WellboreAnchorReference>& anchor,
                             const std::optional<CoordinateReferenceDescriptor>& trajectory_reference,
                             std::string_view asset_id, std::vector<std::string>& notes) {
  // Having no anchor is an ordinary state, so no note is written.
  if (!anchor) return false;
  const auto& ref = anchor->coordinate_reference;
  // The unit is tested before the references are compared, because offsets in metres cannot be
  // added to an anchor in other units even when both name the same system. An absent unit passes.
  if (ref && ref->unit && !is_metric_length_unit(*ref->unit)) {
    notes.push_back(fmt::format(
        "wellbore anchor for asset '{}' is not expressed in a metric coordinate system, so relative offsets "
        "were not promoted to absolute XY",
        asset_id));
    return false;
  }
  if (!ref) {
    notes.push_back(fmt::format(
        "wellbore anchor for asset '{}' has no coordinate reference; absolute XY assumes the anchor location "
        "already uses the same projected units as the trajectory offsets",
        asset_id));
    return true;
  }
  // A trajectory that declares no reference is accepted without a note. Only two stated and
  // conflicting references leave XY unresolved.
  if (!trajectory_reference || coordinate_reference_descriptors_compatible(*ref, *trajectory_reference)) return true;
  notes.push_back(fmt::format(
      "trajectory asset '{}' does not share the wellbore anchor coordinate reference, so absolute XY was left "
      "unresolved",
      asset_id));
  return false;
}

ResolvedTrajectoryStation interpolate_resolved_trajectory_station(const ResolvedTrajectoryStation& s,
                                                                  const ResolvedTrajectoryStation& e, double t) {
  ResolvedTrajectoryStation r;
  r.measured_depth_m = lerp(s.measured_depth_m, e.measured_depth_m, t);
  auto both = [&](const std::optional<double>& a, const std::optional<double>& b, std::optional<double>& v,
                  std::optional<TrajectoryValueOrigin>& o) {
    // Each quantity is interpolated on its own and needs a value at both ends. The result is
    // marked derived even where both ends were imported.
    v = lerp_option(a, b, t);
    o = v ? std::optional(TrajectoryValueOrigin::Derived) : std::nullopt;
  };
  both(s.true_vertical_depth_m, e.true_vertical_depth_m, r.true_vertical_depth_m, r.true_vertical_depth_origin);
  both(s.true_vertical_depth_subsea_m, e.true_vertical_depth_subsea_m, r.true_vertical_depth_subsea_m,
       r.true_vertical_depth_subsea_origin);
  both(s.northing_offset_m, e.northing_offset_m, r.northing_offset_m, r.northing_offset_origin);
  both(s.easting_offset_m, e.easting_offset_m, r.easting_offset_m, r.easting_offset_origin);
  both(s.inclination_deg, e.inclination_deg, r.inclination_deg, r.inclination_origin);
  both(s.azimuth_deg, e.azimuth_deg, r.azimuth_deg, r.azimuth_origin);
  // XY has no origin field to fill, but it too needs both ends.
  if (s.absolute_xy && e.absolute_xy) {
    r.absolute_xy = quarvel_seismic::contracts::domain::ProjectedPoint2{lerp(s.absolute_xy->x, e.absolute_xy->x, t),
                                                                        lerp(s.absolute_xy->y, e.absolute_xy->y, t)};
  }
  return r;
}

std::optional<ResolvedTrajectoryStation> interpolate_trajectory_station_by_depth(
    const std::vector<ResolvedTrajectoryStation>& stations, DepthReferenceKind reference, double target) {
  if (stations.empty()) return std::nullopt;
  auto first = depth_for_model(stations.front(), reference);
  if (!first) return std::nullopt;
  // A match within the tolerance returns the stored station, which keeps its imported origins. For
  // a trajectory with one station this is the only way to a result.
  if (std::fabs(*first - target) <= kStationTolerance) return stations.front();
  for (std::size_t k = 1; k < stations.size(); ++k) {
    auto ds = depth_for_model(stations[k - 1], reference);
    auto de = depth_for_model(stations[k], reference);
    // A gap ends the search instead of being skipped, so a target beyond a station without this
    // depth is not found.
    if (!ds || !de) return std::nullopt;
    if (std::fabs(*de - target) <= kStationTolerance) return stations[k];
    // The first section containing the target wins. This matters for TVD, which a well that climbs
    // again can pass more than once.
    if (!depth_brackets_value(*ds, *de, target)) continue;
    double span = *de - *ds;
    // A section of almost no height would divide by nearly zero, so its upper station is used.
    // Otherwise TVD 1300 between 900 and 1700 gives t = 0.5, and with MD 1000 and 2000 the result
    // lies at MD 1500.
    double t = std::fabs(span) <= kDepthEpsilon ? 0.0 : (target - *ds) / span;
    return interpolate_resolved_trajectory_station(stations[k - 1], stations[k], t);
  }
  return std::nullopt;
}

std::optional<double> interpolate_well_time_depth_model_ms(const WellTimeDepthModel1D& model, double depth) {
  const auto& s = model.samples;
  if (s.empty()) return std::nullopt;
  // There is no extrapolation beyond the first and last sample. The test reads the ends of the
  // list as its limits, so samples must be in ascending depth.
  if (depth < static_cast<double>(s.front().depth) || depth > static_cast<double>(s.back().depth)) return std::nullopt;
  for (std::size_t k = 1; k < s.size(); ++k) {
    double ad = s[k - 1].depth, bd = s[k].depth;
    if (ad <= depth && depth <= bd) {
      // Two samples at the same depth give the time of the earlier one and avoid a division by
      // zero.
      if (std::fabs(bd - ad) <= kDepthEpsilon) return static_cast<double>(s[k - 1].time_ms);
      double t = (depth - ad) / (bd - ad);
      return lerp(s[k - 1].time_ms, s[k].time_ms, t);
    }
  }
  // Serves a model with a single sample, for which the loop does not run.
  if (std::fabs(static_cast<double>(s.back().depth) - depth) <= kDepthEpsilon)
    return static_cast<double>(s.back().time_ms);
  return std::nullopt;
}

std::vector<double> distinct_panel_depths(const std::vector<double>& depths) {
  std::vector<double> finite;
  for (double d : depths)
    if (std::isfinite(d)) finite.push_back(d);
  // Non-finite depths were removed above because a NaN has no place in an ordering and would make
  // the sort undefined.
  std::stable_sort(finite.begin(), finite.end());
  std::vector<double> kept;
  // Each depth is compared with the last one kept, not with its neighbour, so a long run of close
  // depths is thinned and not reduced to one. With gaps of 0.6 of the tolerance, the first and
  // third of three depths remain.
  for (double d : finite)
    if (kept.empty() || !(d - kept.back() < kStationTolerance)) kept.push_back(d);
  return kept;
}

quarvel_compute::functions::LogCurveData filter_log_curve_for_depth_range(
    const quarvel_compute::functions::LogCurveData& curve, const std::optional<double>& min,
    const std::optional<double>& max) {
  quarvel_compute::functions::LogCurveData out;
  out.curve_name = curve.curve_name;
  out.original_mnemonic = curve.original_mnemonic;
  out.unit = curve.unit;
  out.semantic_type = curve.semantic_type;
  // Only positions with both a depth and a value are used, so surplus entries in the longer list
  // are ignored. Name, unit and type are kept even if no sample is left.
  std::size_t n = std::min(curve.depths.size(), curve.values.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!depth_in_range(min, max, curve.depths[i])) continue;
    out.depths.push_back(curve.depths[i]);
    out.values.push_back(curve.values[i]);
  }
  return out;
}

namespace {
// Only the top depth decides, and matching rows keep their order. The row type can be anything
// with a top_depth that the range test accepts.
template <class Row>
std::vector<Row> rows_with_top_in_range(const std::vector<Row>& rows, const std::optional<double>& min,
                                        const std::optional<double>& max) {
  std::vector<Row> out;
  for (const auto& r : rows)
    if (depth_in_range(min, max, r.top_depth)) out.push_back(r);
  return out;
}
}  // namespace

std::vector<TopRow> filter_top_rows_for_depth_range(const std::vector<TopRow>& rows, const std::optional<double>& min,
                                                    const std::optional<double>& max) {
  return rows_with_top_in_range(rows, min, max);
}

std::vector<WellMarkerRow> filter_well_marker_rows_for_depth_range(const std::vector<WellMarkerRow>& rows,
                                                                   const std::optional<double>& min,
                                                                   const std::optional<double>& max) {
  return rows_with_top_in_range(rows, min, max);
}

}  // namespace quarvel_project::project::inline wells
