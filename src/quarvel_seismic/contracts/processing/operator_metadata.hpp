#pragma once
// How processing operations describe themselves: layout compatibility, scope,
// dependency profile and planner hints, and the catalog metadata assembled
// from them. These forms and values enter the operator and planner seeds of
// stored identity digests, so every name here is fixed.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "quarvel_operators/details.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/trace_data.hpp"

namespace quarvel_seismic::contracts::processing {

enum class ProcessingLayoutCompatibility { PostStackOnly, PreStackOffsetOnly, AnyTraceMatrix };

constexpr auto json_enum(ProcessingLayoutCompatibility*) {
  return quarvel_platform::json::enum_names<ProcessingLayoutCompatibility>(
      "ProcessingLayoutCompatibility", {"post_stack_only", "pre_stack_offset_only", "any_trace_matrix"});
}

constexpr std::string_view label(ProcessingLayoutCompatibility c) {
  switch (c) {
    case ProcessingLayoutCompatibility::PostStackOnly: return "post-stack only";
    case ProcessingLayoutCompatibility::PreStackOffsetOnly: return "prestack offset only";
    case ProcessingLayoutCompatibility::AnyTraceMatrix: break;
  }
  return "any trace matrix";
}

// Whether an operation of this compatibility accepts the layout. No
// compatibility accepts an unstructured trace collection.
constexpr bool supports_layout(ProcessingLayoutCompatibility c, SeismicLayout layout) {
  switch (c) {
    case ProcessingLayoutCompatibility::PostStackOnly:
      return layout == SeismicLayout::PostStack3D || layout == SeismicLayout::PostStack2D;
    case ProcessingLayoutCompatibility::PreStackOffsetOnly:
      return layout == SeismicLayout::PreStack3DOffset || layout == SeismicLayout::PreStack2DOffset;
    case ProcessingLayoutCompatibility::AnyTraceMatrix: break;
  }
  return layout != SeismicLayout::UnstructuredTraceCollection;
}

// No JSON form of its own: the catalog carries the label.
enum class ProcessingOperatorScope { TraceLocal, PostStackNeighborhood, GatherMatrix, InverseWavelet };

constexpr std::string_view label(ProcessingOperatorScope s) {
  switch (s) {
    case ProcessingOperatorScope::TraceLocal: return "trace-local";
    case ProcessingOperatorScope::PostStackNeighborhood: return "post-stack-neighborhood";
    case ProcessingOperatorScope::GatherMatrix: return "gather-matrix";
    case ProcessingOperatorScope::InverseWavelet: break;
  }
  return "inverse-wavelet";
}

// How far along its own trace one output sample depends on the input.
// Variant names are written as they stand here, not in snake_case.
struct PointwiseDependency {
  static constexpr bool json_unit = true;
  friend bool operator==(const PointwiseDependency&, const PointwiseDependency&) = default;
};

struct BoundedWindowDependency {
  float window_ms_hint = 0.0f;
  friend bool operator==(const BoundedWindowDependency&, const BoundedWindowDependency&) = default;
};

constexpr auto json_record(BoundedWindowDependency*) {
  using namespace quarvel_platform::json;
  return record<BoundedWindowDependency>("variant ProcessingSampleDependency::BoundedWindow",
                                         field("window_ms_hint", &BoundedWindowDependency::window_ms_hint));
}

struct WholeTraceDependency {
  static constexpr bool json_unit = true;
  friend bool operator==(const WholeTraceDependency&, const WholeTraceDependency&) = default;
};

using ProcessingSampleDependency = std::variant<PointwiseDependency, BoundedWindowDependency, WholeTraceDependency>;

constexpr auto json_variant(ProcessingSampleDependency*) {
  using namespace quarvel_platform::json;
  return variant_names<ProcessingSampleDependency>("ProcessingSampleDependency", Tagging::External,
                                                   {"Pointwise", "BoundedWindow", "WholeTrace"});
}

enum class ProcessingSpatialDependency {
  SingleTrace,
  SectionNeighborhood,
  GatherNeighborhood,
  ExternalVolumePointwise,
  Global,
};

constexpr auto json_enum(ProcessingSpatialDependency*) {
  return quarvel_platform::json::enum_names<ProcessingSpatialDependency>(
      "ProcessingSpatialDependency",
      {"SingleTrace", "SectionNeighborhood", "GatherNeighborhood", "ExternalVolumePointwise", "Global"});
}

// Written only, inside operator seeds.
struct ProcessingOperatorDependencyProfile {
  bool deterministic = true;
  ProcessingSampleDependency sample_dependency;
  ProcessingSpatialDependency spatial_dependency = ProcessingSpatialDependency::SingleTrace;
  std::uint64_t inline_radius = 0;
  std::uint64_t crossline_radius = 0;
  bool same_section_ephemeral_reuse_safe = false;

  friend bool operator==(const ProcessingOperatorDependencyProfile&,
                         const ProcessingOperatorDependencyProfile&) = default;
};

constexpr auto json_record(ProcessingOperatorDependencyProfile*) {
  using namespace quarvel_platform::json;
  using P = ProcessingOperatorDependencyProfile;
  return record<P>("ProcessingOperatorDependencyProfile", field("deterministic", &P::deterministic),
                   field("sample_dependency", &P::sample_dependency),
                   field("spatial_dependency", &P::spatial_dependency), field("inline_radius", &P::inline_radius),
                   field("crossline_radius", &P::crossline_radius),
                   field("same_section_ephemeral_reuse_safe", &P::same_section_ephemeral_reuse_safe));
}

// ---- summaries for the operator catalog

using quarvel_operators::ProcessingDependencyProfileSummary;
using quarvel_operators::ProcessingPlannerCostClass;
using quarvel_operators::ProcessingPlannerHintSummary;
using quarvel_operators::ProcessingPlannerParallelEfficiencyClass;
using quarvel_operators::ProcessingPlannerPartitioningHint;
using quarvel_operators::ProcessingSampleDependencyKind;
using quarvel_operators::ProcessingSpatialDependencyKind;

// The seven hint values, in this order, each into its field of the same name.
constexpr ProcessingPlannerHintSummary planner_hint_summary(
    ProcessingPlannerPartitioningHint preferred_partitioning, bool requires_full_volume, bool checkpoint_safe,
    ProcessingPlannerCostClass memory_cost_class, ProcessingPlannerCostClass cpu_cost_class,
    ProcessingPlannerCostClass io_cost_class, ProcessingPlannerParallelEfficiencyClass parallel_efficiency) {
  ProcessingPlannerHintSummary s;
  s.preferred_partitioning = preferred_partitioning;
  s.requires_full_volume = requires_full_volume;
  s.checkpoint_safe = checkpoint_safe;
  s.memory_cost_class = memory_cost_class;
  s.cpu_cost_class = cpu_cost_class;
  s.io_cost_class = io_cost_class;
  s.parallel_efficiency_class = parallel_efficiency;
  return s;
}

// The kind and, for a bounded window, its hint.
std::pair<ProcessingSampleDependencyKind, std::optional<float>> processing_sample_dependency_summary(
    const ProcessingSampleDependency& dependency);

ProcessingSpatialDependencyKind processing_spatial_dependency_summary(ProcessingSpatialDependency dependency);

ProcessingDependencyProfileSummary dependency_profile_summary(const ProcessingOperatorDependencyProfile& profile);

// What the catalog needs of one operation; never serialized. Capabilities is
// the family's capability record.
template <typename Capabilities>
struct ProcessingOperatorCatalogMetadata {
  std::string_view operator_id;
  ProcessingOperatorScope scope = ProcessingOperatorScope::TraceLocal;
  ProcessingLayoutCompatibility compatibility = ProcessingLayoutCompatibility::AnyTraceMatrix;
  Capabilities capabilities;
  ProcessingPlannerHintSummary planner_hint_summary;
  ProcessingDependencyProfileSummary dependency_profile_summary;

  friend bool operator==(const ProcessingOperatorCatalogMetadata&, const ProcessingOperatorCatalogMetadata&) = default;
};

}  // namespace quarvel_seismic::contracts::processing
