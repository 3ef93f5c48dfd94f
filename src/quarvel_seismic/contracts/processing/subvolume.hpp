#pragma once
// The terminal crop of the subvolume family: an inclusive box of inline and
// crossline numbers (the survey's own line numbers) and sample times. The
// bounds are the engine's to check.

#include <cstdint>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/processing/operator_metadata.hpp"

namespace quarvel_seismic::contracts::processing {

// The identifier the crop reports to identity seeds; the catalog lists the
// same operation under `kCropCatalogOperatorId`.
inline constexpr std::string_view kSubvolumeCropOperatorId = "subvolume_crop";
inline constexpr std::string_view kCropCatalogOperatorId = "crop";

// The crop's catalog metadata: the family shape without a scope.
struct SubvolumeCropCatalogMetadata {
  std::string_view operator_id;
  ProcessingLayoutCompatibility compatibility = ProcessingLayoutCompatibility::PostStackOnly;
  quarvel_operators::SubvolumeProcessingCapabilities capabilities;
  ProcessingPlannerHintSummary planner_hint_summary;
  ProcessingDependencyProfileSummary dependency_profile_summary;

  friend bool operator==(const SubvolumeCropCatalogMetadata&, const SubvolumeCropCatalogMetadata&) = default;
};

struct SubvolumeCropOperation {
  std::int32_t inline_min = 0;
  std::int32_t inline_max = 0;
  std::int32_t xline_min = 0;
  std::int32_t xline_max = 0;
  float z_min_ms = 0.0f;
  float z_max_ms = 0.0f;

  // None of these looks at the bounds; the crop has no scope.
  std::string_view operator_id() const { return kSubvolumeCropOperatorId; }
  ProcessingLayoutCompatibility compatibility() const { return ProcessingLayoutCompatibility::PostStackOnly; }
  ProcessingOperatorDependencyProfile dependency_profile() const;
  ProcessingPlannerHintSummary planner_hints() const;
  // Carries the catalog identifier "crop".
  SubvolumeCropCatalogMetadata catalog_metadata() const;

  friend bool operator==(const SubvolumeCropOperation&, const SubvolumeCropOperation&) = default;
};

constexpr auto json_record(SubvolumeCropOperation*) {
  using namespace quarvel_platform::json;
  using C = SubvolumeCropOperation;
  return record<C>("SubvolumeCropOperation", field("inline_min", &C::inline_min), field("inline_max", &C::inline_max),
                   field("xline_min", &C::xline_min), field("xline_max", &C::xline_max),
                   field("z_min_ms", &C::z_min_ms), field("z_max_ms", &C::z_max_ms));
}

// Free forms of the protocol, alike for every family.
inline std::string_view operator_id(const SubvolumeCropOperation& op) { return op.operator_id(); }
inline ProcessingLayoutCompatibility compatibility(const SubvolumeCropOperation& op) { return op.compatibility(); }
inline ProcessingOperatorDependencyProfile dependency_profile(const SubvolumeCropOperation& op) {
  return op.dependency_profile();
}
inline ProcessingPlannerHintSummary planner_hints(const SubvolumeCropOperation& op) { return op.planner_hints(); }
inline SubvolumeCropCatalogMetadata catalog_metadata(const SubvolumeCropOperation& op) { return op.catalog_metadata(); }

}  // namespace quarvel_seismic::contracts::processing
