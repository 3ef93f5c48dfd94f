#pragma once
// Where a wellbore starts and how its azimuths are referenced, and the
// resolved trajectory of a wellbore: stations in increasing measured depth,
// each value marked imported or derived. The compact form of an anchor is
// what the anchor fingerprint hashes, so its key order and omissions are
// fixed here.

#include <optional>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/coordinate_reference.hpp"
#include "quarvel_seismic/contracts/survey_spatial.hpp"

namespace quarvel_seismic::contracts::models {

using domain::CoordinateReferenceDescriptor;
using domain::ProjectedPoint2;

enum class WellboreAnchorKind { Surface, ParentTieOn };

constexpr auto json_enum(WellboreAnchorKind*) {
  return quarvel_platform::json::enum_names<WellboreAnchorKind>("WellboreAnchorKind", {"surface", "parent_tie_on"});
}

enum class WellAzimuthReferenceKind { TrueNorth, GridNorth, MagneticNorth, Unknown };

constexpr auto json_enum(WellAzimuthReferenceKind*) {
  return quarvel_platform::json::enum_names<WellAzimuthReferenceKind>(
      "WellAzimuthReferenceKind", {"true_north", "grid_north", "magnetic_north", "unknown"});
}

enum class TrajectoryValueOrigin { Imported, Derived };

constexpr auto json_enum(TrajectoryValueOrigin*) {
  return quarvel_platform::json::enum_names<TrajectoryValueOrigin>("TrajectoryValueOrigin", {"imported", "derived"});
}

// Absent values are left out and read back as absent (null too); an empty
// notes list is left out.
struct WellboreAnchorReference {
  WellboreAnchorKind kind = WellboreAnchorKind::Surface;
  std::optional<CoordinateReferenceDescriptor> coordinate_reference;
  ProjectedPoint2 location;
  std::optional<std::string> parent_wellbore_id;
  std::optional<double> parent_measured_depth_m;
  std::vector<std::string> notes;

  friend bool operator==(const WellboreAnchorReference&, const WellboreAnchorReference&) = default;
};

constexpr auto json_record(WellboreAnchorReference*) {
  using namespace quarvel_platform::json;
  using A = WellboreAnchorReference;
  return record<A>("WellboreAnchorReference", field("kind", &A::kind),
                   defaulted_skip("coordinate_reference", &A::coordinate_reference), field("location", &A::location),
                   defaulted_skip("parent_wellbore_id", &A::parent_wellbore_id),
                   defaulted_skip("parent_measured_depth_m", &A::parent_measured_depth_m),
                   defaulted_skip("notes", &A::notes));
}

struct WellboreGeometry {
  std::optional<WellboreAnchorReference> anchor;
  // Free texts; no list of values.
  std::optional<std::string> vertical_datum;
  std::optional<std::string> depth_unit;
  WellAzimuthReferenceKind azimuth_reference = WellAzimuthReferenceKind::Unknown;
  std::vector<std::string> notes;

  friend bool operator==(const WellboreGeometry&, const WellboreGeometry&) = default;
};

constexpr auto json_record(WellboreGeometry*) {
  using namespace quarvel_platform::json;
  using G = WellboreGeometry;
  return record<G>("WellboreGeometry", defaulted_skip("anchor", &G::anchor),
                   defaulted_skip("vertical_datum", &G::vertical_datum), defaulted_skip("depth_unit", &G::depth_unit),
                   field("azimuth_reference", &G::azimuth_reference), defaulted_skip("notes", &G::notes));
}

// One point of a resolved trajectory. Written only; every absent value is
// left out. The resolution sets an origin wherever it sets a value.
struct ResolvedTrajectoryStation {
  double measured_depth_m = 0.0;
  std::optional<double> true_vertical_depth_m;
  std::optional<double> true_vertical_depth_subsea_m;
  std::optional<double> northing_offset_m;
  std::optional<double> easting_offset_m;
  // The anchor's x plus the easting offset, its y plus the northing offset.
  std::optional<ProjectedPoint2> absolute_xy;
  std::optional<double> inclination_deg;
  std::optional<double> azimuth_deg;
  std::optional<TrajectoryValueOrigin> true_vertical_depth_origin;
  std::optional<TrajectoryValueOrigin> true_vertical_depth_subsea_origin;
  std::optional<TrajectoryValueOrigin> northing_offset_origin;
  std::optional<TrajectoryValueOrigin> easting_offset_origin;
  std::optional<TrajectoryValueOrigin> inclination_origin;
  std::optional<TrajectoryValueOrigin> azimuth_origin;

  friend bool operator==(const ResolvedTrajectoryStation&, const ResolvedTrajectoryStation&) = default;
};

constexpr auto json_record(ResolvedTrajectoryStation*) {
  using namespace quarvel_platform::json;
  using S = ResolvedTrajectoryStation;
  return record<S>(
      "ResolvedTrajectoryStation", field("measured_depth_m", &S::measured_depth_m),
      optional_skip("true_vertical_depth_m", &S::true_vertical_depth_m),
      optional_skip("true_vertical_depth_subsea_m", &S::true_vertical_depth_subsea_m),
      optional_skip("northing_offset_m", &S::northing_offset_m),
      optional_skip("easting_offset_m", &S::easting_offset_m), optional_skip("absolute_xy", &S::absolute_xy),
      optional_skip("inclination_deg", &S::inclination_deg), optional_skip("azimuth_deg", &S::azimuth_deg),
      optional_skip("true_vertical_depth_origin", &S::true_vertical_depth_origin),
      optional_skip("true_vertical_depth_subsea_origin", &S::true_vertical_depth_subsea_origin),
      optional_skip("northing_offset_origin", &S::northing_offset_origin),
      optional_skip("easting_offset_origin", &S::easting_offset_origin),
      optional_skip("inclination_origin", &S::inclination_origin), optional_skip("azimuth_origin", &S::azimuth_origin));
}

// The resolved trajectory of one wellbore. Written only; empty lists and
// absent values are left out.
struct ResolvedTrajectoryGeometry {
  std::string id;
  std::string wellbore_id;
  // In the order in which their rows were used.
  std::vector<std::string> source_asset_ids;
  // Of every `absolute_xy` of the stations.
  std::optional<CoordinateReferenceDescriptor> coordinate_reference;
  std::optional<std::string> anchor_fingerprint;
  // In increasing measured depth (see sort_stations_by_measured_depth).
  std::vector<ResolvedTrajectoryStation> stations;
  std::vector<std::string> notes;

  friend bool operator==(const ResolvedTrajectoryGeometry&, const ResolvedTrajectoryGeometry&) = default;
};

constexpr auto json_record(ResolvedTrajectoryGeometry*) {
  using namespace quarvel_platform::json;
  using T = ResolvedTrajectoryGeometry;
  return record<T>("ResolvedTrajectoryGeometry", field("id", &T::id), field("wellbore_id", &T::wellbore_id),
                   defaulted_skip("source_asset_ids", &T::source_asset_ids),
                   optional_skip("coordinate_reference", &T::coordinate_reference),
                   optional_skip("anchor_fingerprint", &T::anchor_fingerprint),
                   defaulted_skip("stations", &T::stations), defaulted_skip("notes", &T::notes));
}

// Orders stations by increasing measured depth, stably; two depths that
// cannot be compared (NaN) count as equal, so their stations keep their
// order. A merge that only asks "is the right one strictly before the left"
// stays well defined with NaN, where std::sort would not.
void sort_stations_by_measured_depth(std::vector<ResolvedTrajectoryStation>& stations);

}  // namespace quarvel_seismic::contracts::models
