#pragma once
// Well time-depth relations: compiled one-dimensional models, check-shot and
// VSP observation sets, and the time and depth references shared with the
// seismic and overlay records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_seismic::contracts::models {

// What a time-depth relation was compiled from. The digit stays attached to
// the word before it ("velocity_function1_d").
enum class TimeDepthTransformSourceKind {
  ConstantVelocity,
  VelocityFunction1D,
  VelocityGrid3D,
  CheckshotModel1D,
  SonicLog1D,
  VpLog1D,
  HorizonLayerModel,
  WellTieObservationSet1D,
};

constexpr auto json_enum(TimeDepthTransformSourceKind*) {
  return quarvel_platform::json::enum_names<TimeDepthTransformSourceKind>(
      "TimeDepthTransformSourceKind",
      {"constant_velocity", "velocity_function1_d", "velocity_grid3_d", "checkshot_model1_d", "sonic_log1_d",
       "vp_log1_d", "horizon_layer_model", "well_tie_observation_set1_d"});
}

enum class DepthReferenceKind { MeasuredDepth, TrueVerticalDepth, TrueVerticalDepthSubsea };

constexpr auto json_enum(DepthReferenceKind*) {
  return quarvel_platform::json::enum_names<DepthReferenceKind>(
      "DepthReferenceKind", {"measured_depth", "true_vertical_depth", "true_vertical_depth_subsea"});
}

enum class TravelTimeReference { OneWay, TwoWay };

constexpr auto json_enum(TravelTimeReference*) {
  return quarvel_platform::json::enum_names<TravelTimeReference>("TravelTimeReference", {"one_way", "two_way"});
}

enum class TimeDepthDomain { Time, Depth };

constexpr auto json_enum(TimeDepthDomain*) {
  return quarvel_platform::json::enum_names<TimeDepthDomain>("TimeDepthDomain", {"time", "depth"});
}

// One pair of a model: time first, then depth, both 32-bit.
struct TimeDepthSample1D {
  float time_ms = 0.0f;
  float depth = 0.0f;

  friend bool operator==(const TimeDepthSample1D&, const TimeDepthSample1D&) = default;
};

constexpr auto json_record(TimeDepthSample1D*) {
  using namespace quarvel_platform::json;
  return record<TimeDepthSample1D>("TimeDepthSample1D", field("time_ms", &TimeDepthSample1D::time_ms),
                                   field("depth", &TimeDepthSample1D::depth));
}

struct WellTimeDepthModel1D {
  std::string id;
  std::string name;
  std::optional<std::string> wellbore_id;
  TimeDepthTransformSourceKind source_kind = TimeDepthTransformSourceKind::ConstantVelocity;
  DepthReferenceKind depth_reference = DepthReferenceKind::MeasuredDepth;
  TravelTimeReference travel_time_reference = TravelTimeReference::TwoWay;
  // In order of depth, never decreasing (checked by the asset import).
  std::vector<TimeDepthSample1D> samples;
  std::vector<std::string> notes;

  friend bool operator==(const WellTimeDepthModel1D&, const WellTimeDepthModel1D&) = default;
};

constexpr auto json_record(WellTimeDepthModel1D*) {
  using namespace quarvel_platform::json;
  using M = WellTimeDepthModel1D;
  return record<M>("WellTimeDepthModel1D", field("id", &M::id), field("name", &M::name),
                   defaulted("wellbore_id", &M::wellbore_id), field("source_kind", &M::source_kind),
                   field("depth_reference", &M::depth_reference),
                   field("travel_time_reference", &M::travel_time_reference), defaulted("samples", &M::samples),
                   defaulted("notes", &M::notes));
}

// One measured pair of an observation set: depth first, then time, 64-bit,
// with three optional values left out when absent. Written only.
struct WellTimeDepthObservationSample {
  double depth_m = 0.0;
  double time_ms = 0.0;
  std::optional<float> quality;
  std::optional<std::string> station_id;
  std::optional<std::string> note;

  friend bool operator==(const WellTimeDepthObservationSample&, const WellTimeDepthObservationSample&) = default;
};

constexpr auto json_record(WellTimeDepthObservationSample*) {
  using namespace quarvel_platform::json;
  using S = WellTimeDepthObservationSample;
  return record<S>("WellTimeDepthObservationSample", field("depth_m", &S::depth_m), field("time_ms", &S::time_ms),
                   optional_skip("quality", &S::quality), optional_skip("station_id", &S::station_id),
                   optional_skip("note", &S::note));
}

// Check-shot or VSP observations of one wellbore. Written only.
struct CheckshotVspObservationSet1D {
  std::string id;
  std::string name;
  std::optional<std::string> wellbore_id;
  DepthReferenceKind depth_reference = DepthReferenceKind::MeasuredDepth;
  TravelTimeReference travel_time_reference = TravelTimeReference::TwoWay;
  std::vector<WellTimeDepthObservationSample> samples;
  std::vector<std::string> notes;

  friend bool operator==(const CheckshotVspObservationSet1D&, const CheckshotVspObservationSet1D&) = default;
};

constexpr auto json_record(CheckshotVspObservationSet1D*) {
  using namespace quarvel_platform::json;
  using C = CheckshotVspObservationSet1D;
  return record<C>("CheckshotVspObservationSet1D", field("id", &C::id), field("name", &C::name),
                   optional("wellbore_id", &C::wellbore_id), field("depth_reference", &C::depth_reference),
                   field("travel_time_reference", &C::travel_time_reference), field("samples", &C::samples),
                   field("notes", &C::notes));
}

}  // namespace quarvel_seismic::contracts::models
