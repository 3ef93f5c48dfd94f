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
  return variant_names<GatherProcessingOperation>("GatherProcessingOperation", Tagging::External, kGatherOperatorIds);
}

std::string_view operator_id(const GatherProcessingOperation& op);
ProcessingLayoutCompatibility compatibility(const GatherProcessingOperation& op);
ProcessingOperatorScope scope(const GatherProcessingOperation& op);
// Independent of the parameters.
ProcessingOperatorDependencyProfile dependency_profile(const GatherProcessingOperation& op);
// Independent of the parameters; the two moveout operations share theirs.
ProcessingPlannerHintSummary planner_hints(const GatherProcessingOperation& op);
ProcessingOperatorCatalogMetadata<quarvel_operators::GatherProcessingCapabilities> catalog_metadata(
    const GatherProcessingOperation& op);

// What the catalog needs of a seismic analysis; never serialized. The
// analysis has no scope and no dependency profile of its own.
struct SeismicAnalysisCatalogMetadata {
  std::string_view analysis_kind;
  std::string_view output_kind;
  ProcessingLayoutCompatibility compatibility = ProcessingLayoutCompatibility::PreStackOffsetOnly;
  quarvel_operators::SeismicAnalysisCapabilities capabilities;
  ProcessingPlannerHintSummary planner_hint_summary;
  ProcessingDependencyProfileSummary dependency_profile_summary;

  friend bool operator==(const SeismicAnalysisCatalogMetadata&, const SeismicAnalysisCatalogMetadata&) = default;
};

// The velocity scan, the one seismic analysis: not an operation of any
// pipeline.
SeismicAnalysisCatalogMetadata velocity_scan_catalog_metadata();

}  // namespace quarvel_seismic::contracts::processing
