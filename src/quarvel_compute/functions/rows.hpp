/*
 * Defines plain row structs and, beside each, a `json_record` overload that lists its JSON keys
 * and the members they fill. The codec picks an overload by the type of its pointer argument,
 * whose value is unused. The order of the entries is the order of written keys and also the order
 * of elements when a row is read from an array. Adding, moving or renaming an entry therefore
 * changes the data format, even if the struct stays the same.
 */
#pragma once
// One row record per structured well asset family a compute function runs
// on. Every key is always written, absent values as null; texts are carried
// as they stand (nothing is trimmed or parsed).

#include <optional>
#include <string>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_compute::functions {

// Only `measured_depth` is required. Its 0.0 is the value of a fresh struct, not a fallback for a
// missing key. The defaulted comparison uses double equality, so a row holding NaN is not equal to
// itself.
struct TrajectoryDataRow {
  double measured_depth = 0.0;
  std::optional<double> true_vertical_depth;
  std::optional<double> azimuth_deg;
  std::optional<double> inclination_deg;
  std::optional<double> northing_offset;
  std::optional<double> easting_offset;
  friend bool operator==(const TrajectoryDataRow&, const TrajectoryDataRow&) = default;
};

constexpr auto json_record(TrajectoryDataRow*) {
  using namespace quarvel_platform::json;
  using R = TrajectoryDataRow;
  // `field` refuses a missing key or null, while `optional` turns both into nullopt. By position,
  // [1.5,1.5,10,2,0.5,-0.5] gives azimuth 10 and inclination 2.
  return record<R>("TrajectoryDataRow", field("measured_depth", &R::measured_depth),
                   optional("true_vertical_depth", &R::true_vertical_depth), optional("azimuth_deg", &R::azimuth_deg),
                   optional("inclination_deg", &R::inclination_deg), optional("northing_offset", &R::northing_offset),
                   optional("easting_offset", &R::easting_offset));
}

// Nothing here relates `base_depth` to `top_depth`, so a base above its top is carried unchanged.
struct TopDataRow {
  std::string name;
  double top_depth = 0.0;
  std::optional<double> base_depth;
  std::optional<std::string> source;
  std::optional<std::string> source_depth_reference;
  std::optional<std::string> depth_domain;
  std::optional<std::string> depth_datum;
  friend bool operator==(const TopDataRow&, const TopDataRow&) = default;
};

constexpr auto json_record(TopDataRow*) {
  using namespace quarvel_platform::json;
  using R = TopDataRow;
  return record<R>("TopDataRow", field("name", &R::name), field("top_depth", &R::top_depth),
                   optional("base_depth", &R::base_depth), optional("source", &R::source),
                   optional("source_depth_reference", &R::source_depth_reference),
                   optional("depth_domain", &R::depth_domain), optional("depth_datum", &R::depth_datum));
}

// The depth comes first yet is optional, so the array form needs a leading null when it is
// unknown.
struct PressureObservationDataRow {
  std::optional<double> measured_depth;
  double pressure = 0.0;
  std::optional<std::string> phase;
  std::optional<std::string> test_kind;
  std::optional<std::string> timestamp;
  friend bool operator==(const PressureObservationDataRow&, const PressureObservationDataRow&) = default;
};

constexpr auto json_record(PressureObservationDataRow*) {
  using namespace quarvel_platform::json;
  using R = PressureObservationDataRow;
  return record<R>("PressureObservationDataRow", optional("measured_depth", &R::measured_depth),
                   field("pressure", &R::pressure), optional("phase", &R::phase), optional("test_kind", &R::test_kind),
                   optional("timestamp", &R::timestamp));
}

// `value` and `unit` are independent: either may be present without the other.
struct DrillingObservationDataRow {
  std::optional<double> measured_depth;
  std::string event_kind;
  std::optional<double> value;
  std::optional<std::string> unit;
  std::optional<std::string> timestamp;
  std::optional<std::string> comment;
  friend bool operator==(const DrillingObservationDataRow&, const DrillingObservationDataRow&) = default;
};

constexpr auto json_record(DrillingObservationDataRow*) {
  using namespace quarvel_platform::json;
  using R = DrillingObservationDataRow;
  return record<R>("DrillingObservationDataRow", optional("measured_depth", &R::measured_depth),
                   field("event_kind", &R::event_kind), optional("value", &R::value), optional("unit", &R::unit),
                   optional("timestamp", &R::timestamp), optional("comment", &R::comment));
}

}  // namespace quarvel_compute::functions
