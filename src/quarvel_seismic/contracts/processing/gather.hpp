#pragma once
// Gather operations: work on a whole prestack offset gather, traces ordered
// by offset. The reader supplies no defaults; the parameter checks belong to
// the gather processing.

#include <optional>
#include <string_view>
#include <variant>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/processing/operator_metadata.hpp"
#include "quarvel_seismic/contracts/velocity.hpp"

namespace quarvel_seismic::contracts::processing {

enum class GatherInterpolationMode { Linear };

constexpr auto json_enum(GatherInterpolationMode*) {
  return quarvel_platform::json::enum_names<GatherInterpolationMode>("GatherInterpolationMode", {"linear"});
}

struct NmoCorrection {
  models::VelocityFunctionSource velocity_model;
  GatherInterpolationMode interpolation = GatherInterpolationMode::Linear;
  friend bool operator==(const NmoCorrection&, const NmoCorrection&) = default;
};

struct StretchMute {
  models::VelocityFunctionSource velocity_model;
  // Largest relative moveout stretch at which a sample is kept.
  float max_stretch_ratio = 0.0f;
  friend bool operator==(const StretchMute&, const StretchMute&) = default;
};

// Offsets in metres; a bound that is not set is neither read nor written.
struct OffsetMute {
  std::optional<float> min_offset;
  std::optional<float> max_offset;
  friend bool operator==(const OffsetMute&, const OffsetMute&) = default;
};

constexpr auto json_record(NmoCorrection*) {
  using namespace quarvel_platform::json;
  return record<NmoCorrection>("variant GatherProcessingOperation::NmoCorrection",
                               field("velocity_model", &NmoCorrection::velocity_model),
                               field("interpolation", &NmoCorrection::interpolation));
}
constexpr auto json_record(StretchMute*) {
  using namespace quarvel_platform::json;
  return record<StretchMute>("variant GatherProcessingOperation::StretchMute",
                             field("velocity_model", &StretchMute::velocity_model),
                             field("max_stretch_ratio", &StretchMute::max_stretch_ratio));
}
constexpr auto json_record(OffsetMute*) {
  using namespace quarvel_platform::json;
  return record<OffsetMute>("variant GatherProcessingOperation::OffsetMute",
                            defaulted_skip("min_offset", &OffsetMute::min_offset),
                            defaulted_skip("max_offset", &OffsetMute::max_offset));
}

using GatherProcessingOperation = std::variant<NmoCorrection, StretchMute, OffsetMute>;

inline constexpr std::string_view kGatherOperatorIds[] = {"nmo_correction", "stretch_mute", "offset_mute"};
static_assert(std::size(kGatherOperatorIds) == std::variant_size_v<GatherProcessingOperation>);

constexpr auto json_variant(GatherProcessingOperation*) {
  using namespace quarvel_platform::json;
  return variant_names<GatherProcessingOperation>("GatherProcessingOperation", Tagging::External,
                                                  kGatherOperatorIds);
}

std::string_view operator_id(const GatherProcessingOperation& op);
ProcessingLayoutCompatibility compatibility(const GatherProcessingOperation& op);
ProcessingOperatorScope scope(const GatherProcessingOperation& op);
// Independent of the parameters.
ProcessingOperatorDependencyProfile dependency_profile(const GatherProcessingOperation& op);

}  // namespace quarvel_seismic::contracts::processing
