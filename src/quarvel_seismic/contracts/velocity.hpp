/*
 * Plain value structs state a velocity function, select a gather, tune automatic picking and hold
 * scan results, and constexpr functions beside them describe their JSON form. Those functions take
 * an unnamed pointer, so the argument only selects the overload and is not read. A record
 * description ties member pointers to JSON keys; a variant description ties tag names to the
 * alternatives of a std::variant by position. The listed order of fields is part of the format:
 * output follows it, and an input array fills the fields in that order.
 */
#pragma once
// Velocity as a function of time for prestack gather work, and the records
// of a semblance velocity scan of one gather. The readers check presence and
// types only: pair lengths, time order, velocity floors and selector bounds
// are checked by the gather processing.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/sample_bytes.hpp"

namespace quarvel_seismic::contracts::models {

struct ConstantVelocity {
  float velocity_m_per_s = 0.0f;
  // Floats are compared by value, so a record holding NaN is unequal even to its own copy, while
  // 0.0 equals -0.0. The other float records here behave the same way.
  friend bool operator==(const ConstantVelocity&, const ConstantVelocity&) = default;
};

// The time and velocity at the same position form one pair.
struct TimeVelocityPairs {
  // The two lists are read independently and may differ in length, so compare their sizes before
  // using an index from one in the other.
  std::vector<float> times_ms;
  std::vector<float> velocities_m_per_s;
  friend bool operator==(const TimeVelocityPairs&, const TimeVelocityPairs&) = default;
};

struct VelocityAssetReference {
  std::string asset_id;
  friend bool operator==(const VelocityAssetReference&, const VelocityAssetReference&) = default;
};

constexpr auto json_record(ConstantVelocity*) {
  using namespace quarvel_platform::json;
  // The quoted name becomes part of refusal messages, as in "invalid type: integer `2000`,
  // expected struct variant VelocityFunctionSource::ConstantVelocity"; changing it changes what
  // callers see.
  return record<ConstantVelocity>("variant VelocityFunctionSource::ConstantVelocity",
                                  field("velocity_m_per_s", &ConstantVelocity::velocity_m_per_s));
}
constexpr auto json_record(TimeVelocityPairs*) {
  using namespace quarvel_platform::json;
  // Times come first in array form: [[0,100],[1500,1600]] gives times 0 and 100 with velocities
  // 1500 and 1600. Swapping the two fields would still read such input, but with the meanings
  // exchanged.
  return record<TimeVelocityPairs>("variant VelocityFunctionSource::TimeVelocityPairs",
                                   field("times_ms", &TimeVelocityPairs::times_ms),
                                   field("velocities_m_per_s", &TimeVelocityPairs::velocities_m_per_s));
}
constexpr auto json_record(VelocityAssetReference*) {
  using namespace quarvel_platform::json;
  return record<VelocityAssetReference>("variant VelocityFunctionSource::VelocityAssetReference",
                                        field("asset_id", &VelocityAssetReference::asset_id));
}

using VelocityFunctionSource = std::variant<ConstantVelocity, TimeVelocityPairs, VelocityAssetReference>;

// The names must stay in the order of the std::variant alternatives, since nothing else links
// them. External tagging makes the name the single key around the content, as in
// {"constant_velocity":{"velocity_m_per_s":2000.0}}. A default-constructed source holds the first
// alternative, a constant velocity of 0.0.
constexpr auto json_variant(VelocityFunctionSource*) {
  using namespace quarvel_platform::json;
  return variant_names<VelocityFunctionSource>(
      "VelocityFunctionSource", Tagging::External,
      {"constant_velocity", "time_velocity_pairs", "velocity_asset_reference"});
}

}  // namespace quarvel_seismic::contracts::models

namespace quarvel_seismic::contracts::operations {

struct InlineXlineSelector {
  // The trailing underscore is needed because inline is a C++ keyword; the JSON key is still
  // "inline".
  std::int32_t inline_ = 0;
  std::int32_t xline = 0;
  friend bool operator==(const InlineXlineSelector&, const InlineXlineSelector&) = default;
};

// No part of the system accepts a coordinate selector; only its type is fixed.
struct CoordinateSelector {
  double coordinate = 0.0;
  friend bool operator==(const CoordinateSelector&, const CoordinateSelector&) = default;
};

// Position of the gather in the store, inline by inline, crossline fastest.
struct OrdinalSelector {
  // The full unsigned 64-bit range is readable and negative input is refused, but the upper bound
  // depends on the store and is not known here.
  std::uint64_t index = 0;
  friend bool operator==(const OrdinalSelector&, const OrdinalSelector&) = default;
};

constexpr auto json_record(InlineXlineSelector*) {
  using namespace quarvel_platform::json;
  return record<InlineXlineSelector>("variant GatherSelector::InlineXline",
                                     field("inline", &InlineXlineSelector::inline_),
                                     field("xline", &InlineXlineSelector::xline));
}
constexpr auto json_record(CoordinateSelector*) {
  using namespace quarvel_platform::json;
  return record<CoordinateSelector>("variant GatherSelector::Coordinate",
                                    field("coordinate", &CoordinateSelector::coordinate));
}
constexpr auto json_record(OrdinalSelector*) {
  using namespace quarvel_platform::json;
  return record<OrdinalSelector>("variant GatherSelector::Ordinal", field("index", &OrdinalSelector::index));
}

using GatherSelector = std::variant<InlineXlineSelector, CoordinateSelector, OrdinalSelector>;

// Adding or moving an alternative means changing this list at the same position. A
// default-constructed selector is not empty: it holds the inline and crossline pair 0, 0.
constexpr auto json_variant(GatherSelector*) {
  using namespace quarvel_platform::json;
  return variant_names<GatherSelector>("GatherSelector", Tagging::External, {"inline_xline", "coordinate", "ordinal"});
}

// Read only.
struct VelocityAutopickParameters {
  // Zero passes the reader, so it must be ruled out before the stride is used as a loop step or
  // divisor.
  std::uint64_t sample_stride = 0;
  // An absent key and an explicit null both leave a time limit unset. The two limits are not
  // compared with each other on reading.
  std::optional<float> min_time_ms;
  std::optional<float> max_time_ms;
  float min_semblance = 0.0f;
  std::uint64_t smoothing_samples = 0;

  friend bool operator==(const VelocityAutopickParameters&, const VelocityAutopickParameters&) = default;
};

constexpr auto json_record(VelocityAutopickParameters*) {
  using namespace quarvel_platform::json;
  using P = VelocityAutopickParameters;
  // In array form the defaulted fields still hold their places, so [2,null,800,0.5,3] sets stride
  // 2, no minimum time, maximum time 800, semblance 0.5 and smoothing 3.
  return record<P>("VelocityAutopickParameters", field("sample_stride", &P::sample_stride),
                   defaulted("min_time_ms", &P::min_time_ms), defaulted("max_time_ms", &P::max_time_ms),
                   field("min_semblance", &P::min_semblance), field("smoothing_samples", &P::smoothing_samples));
}

enum class VelocityPickStrategy { MaximumSemblance };

// Names follow the order of the enumerators, so a new strategy needs its name at the matching
// position.
constexpr auto json_enum(VelocityPickStrategy*) {
  return quarvel_platform::json::enum_names<VelocityPickStrategy>("VelocityPickStrategy", {"maximum_semblance"});
}

// Written only.
struct SemblancePanel {
  // Ascending trial velocities.
  std::vector<float> velocities_m_per_s;
  // Its length n is also the length of one velocity's run in the semblance values: sample s of
  // velocity v is value v * n + s. With n = 100, velocity 1 starts at value 100, which is byte 400
  // once written. The struct does not enforce that the sizes agree.
  std::vector<float> sample_axis_ms;
  // Velocity-major: all sample times of the first velocity, then the next.
  F32LeSamples semblance_f32le;

  friend bool operator==(const SemblancePanel&, const SemblancePanel&) = default;
};

constexpr auto json_record(SemblancePanel*) {
  using namespace quarvel_platform::json;
  using S = SemblancePanel;
  // The semblance values are written as a JSON array of byte numbers, four per float with the
  // lowest byte first, while the two axes are written as ordinary numbers.
  return record<S>("SemblancePanel", field("velocities_m_per_s", &S::velocities_m_per_s),
                   field("sample_axis_ms", &S::sample_axis_ms), field("semblance_f32le", &S::semblance_f32le));
}

// Written only; one entry per pick in each list, all empty when no sample
// qualified.
struct VelocityFunctionEstimate {
  VelocityPickStrategy strategy = VelocityPickStrategy::MaximumSemblance;
  std::vector<float> times_ms;
  std::vector<float> velocities_m_per_s;
  std::vector<float> semblance;

  friend bool operator==(const VelocityFunctionEstimate&, const VelocityFunctionEstimate&) = default;
};

constexpr auto json_record(VelocityFunctionEstimate*) {
  using namespace quarvel_platform::json;
  using E = VelocityFunctionEstimate;
  // Empty lists are written as [] and not left out, so a reader finds all four keys even when
  // nothing was picked.
  return record<E>("VelocityFunctionEstimate", field("strategy", &E::strategy), field("times_ms", &E::times_ms),
                   field("velocities_m_per_s", &E::velocities_m_per_s), field("semblance", &E::semblance));
}

}  // namespace quarvel_seismic::contracts::operations
