/*
 * Holds the family-specific part of a catalog operator as plain value types and describes how each
 * is written to JSON. Small enums and records build up into one detail struct per family, and
 * OperatorDetail holds exactly one of them. Each type is paired with a json_ function whose
 * pointer parameter is unnamed and only selects the overload by type. Records list their keys
 * beside member pointers, while enums and the variant match names by position. The family enum,
 * its names, the variant's alternatives and the variant's names must therefore keep one common
 * order, which family_of relies on when it casts an index.
 */
#pragma once
// The family of a catalog operator and its family-specific detail: inputs and
// parameters of a well compute function, or the processing operation, its
// planner hints and dependency profile for a seismic operator.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_operators {

// The document through which an operator is invoked, answered or previewed.
struct OperatorContractRef {
  // The schema that defines the document, for example "quarvel.seismic.operations.v1"; contract_id
  // then picks one document in it, such as "trace_local_preview".
  std::string schema_id;
  std::string contract_id;
  // The detail structs that hold a contract have defaulted comparisons too, and those work only
  // because this one exists.
  friend bool operator==(const OperatorContractRef&, const OperatorContractRef&) = default;
};

// The using directive sits inside the function so that the short names field, record and optional
// do not spill into this namespace. The other json_ functions that need those names do the same.
constexpr auto json_record(OperatorContractRef*) {
  using namespace quarvel_platform::json;
  // The order of the fields here is the order of the keys in the text. The keys are separate
  // strings, so renaming a member leaves the JSON as it is, while editing a string changes the
  // format.
  return record<OperatorContractRef>("OperatorContractRef", field("schema_id", &OperatorContractRef::schema_id),
                                     field("contract_id", &OperatorContractRef::contract_id));
}

// The six well compute families follow the order of the well asset families.
enum class OperatorFamily {
  // Value 0, and the others count up from it. These values are used as indexes into the variant
  // and the name lists, so a family inserted in the middle shifts all that follow.
  LogCompute,
  TrajectoryCompute,
  TopSetCompute,
  WellMarkerCompute,
  PressureCompute,
  DrillingCompute,
  // The seismic families start here, with values 6 to 10. They have to stay behind the six well
  // families, because well_compute_family takes DrillingCompute as its upper limit.
  TraceLocalProcessing,
  PostStackNeighborhoodProcessing,
  SubvolumeProcessing,
  GatherProcessing,
  SeismicAnalysis,
};

// Names are matched by position: value 3, WellMarkerCompute, takes the fourth name. The same
// eleven names are repeated in json_variant for the details, and the two lists must agree for an
// entry's family to match the key of its detail.
constexpr auto json_enum(OperatorFamily*) {
  return quarvel_platform::json::enum_names<OperatorFamily>(
      "OperatorFamily",
      {"log_compute", "trajectory_compute", "top_set_compute", "well_marker_compute", "pressure_compute",
       "drilling_compute", "trace_local_processing", "post_stack_neighborhood_processing", "subvolume_processing",
       "gather_processing", "seismic_analysis"});
}

// These enumerators have two spellings, the snake_case JSON name and the text form. A new hint
// needs both, plus its pair in the test.
enum class ProcessingPlannerPartitioningHint { TileGroup, Section, GatherGroup, FullVolume };

// Changing a name here alters the JSON only; the hashed text form is kept apart in text_form.
constexpr auto json_enum(ProcessingPlannerPartitioningHint*) {
  return quarvel_platform::json::enum_names<ProcessingPlannerPartitioningHint>(
      "ProcessingPlannerPartitioningHint", {"tile_group", "section", "gather_group", "full_volume"});
}

// The text form that planner seeds hash ("TileGroup"); never changes.
constexpr std::string_view text_form(ProcessingPlannerPartitioningHint h) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new hint that was not added here.
  switch (h) {
    case ProcessingPlannerPartitioningHint::TileGroup: return "TileGroup";
    case ProcessingPlannerPartitioningHint::Section: return "Section";
    case ProcessingPlannerPartitioningHint::GatherGroup: return "GatherGroup";
    // Leaves the switch to reach the shared return at the end, which also gives the function a
    // result on the path after the switch.
    case ProcessingPlannerPartitioningHint::FullVolume: break;
  }
  // Reached for FullVolume, and equally for any value that matches no case, such as a cast from an
  // integer out of range.
  return "FullVolume";
}

// Grows from Low at 0 to High at 2, so a larger value means a higher cost. The hint summary uses
// it for memory, CPU and I/O alike.
enum class ProcessingPlannerCostClass { Low, Medium, High };

constexpr auto json_enum(ProcessingPlannerCostClass*) {
  return quarvel_platform::json::enum_names<ProcessingPlannerCostClass>("ProcessingPlannerCostClass",
                                                                        {"low", "medium", "high"});
}

// Runs from high to low, the reverse of the cost class.
enum class ProcessingPlannerParallelEfficiencyClass { High, Medium, Low };

// The list starts with "high" to match the enum. With the cost class order, High would be written
// as "low" and only medium would come out right.
constexpr auto json_enum(ProcessingPlannerParallelEfficiencyClass*) {
  return quarvel_platform::json::enum_names<ProcessingPlannerParallelEfficiencyClass>(
      "ProcessingPlannerParallelEfficiencyClass", {"high", "medium", "low"});
}

// Ordered by reach along a trace: one sample, a limited window, the whole trace. Only the window
// case has a size to go with it, the sample_window_ms_hint of the profile.
enum class ProcessingSampleDependencyKind { Pointwise, BoundedWindow, WholeTrace };

// By position again: BoundedWindow is value 1 and takes "bounded_window".
constexpr auto json_enum(ProcessingSampleDependencyKind*) {
  return quarvel_platform::json::enum_names<ProcessingSampleDependencyKind>(
      "ProcessingSampleDependencyKind", {"pointwise", "bounded_window", "whole_trace"});
}

// How far an operation reaches beyond the trace it works on. SingleTrace is value 0 and the
// default in the dependency profile.
enum class ProcessingSpatialDependencyKind {
  SingleTrace,
  SectionNeighborhood,
  GatherNeighborhood,
  ExternalVolumePointwise,
  Global,
};

// Five names for five enumerators; the fourth, at value 3, is the external volume case.
constexpr auto json_enum(ProcessingSpatialDependencyKind*) {
  return quarvel_platform::json::enum_names<ProcessingSpatialDependencyKind>(
      "ProcessingSpatialDependencyKind",
      {"single_trace", "section_neighborhood", "gather_neighborhood", "external_volume_pointwise", "global"});
}

// Unset hints describe a light operation: tile groups, low costs and high parallel efficiency. An
// operator with heavier needs has to state them, or its summary understates the cost.
struct ProcessingPlannerHintSummary {
  ProcessingPlannerPartitioningHint preferred_partitioning = ProcessingPlannerPartitioningHint::TileGroup;
  bool requires_full_volume = false;
  // Starts as false, so checkpointing must be claimed explicitly.
  bool checkpoint_safe = false;
  // The three cost members stand side by side and share one type. When the struct is filled by
  // position, swapping two of them still compiles, so keep to memory, CPU, I/O.
  ProcessingPlannerCostClass memory_cost_class = ProcessingPlannerCostClass::Low;
  ProcessingPlannerCostClass cpu_cost_class = ProcessingPlannerCostClass::Low;
  ProcessingPlannerCostClass io_cost_class = ProcessingPlannerCostClass::Low;
  ProcessingPlannerParallelEfficiencyClass parallel_efficiency_class = ProcessingPlannerParallelEfficiencyClass::High;
  friend bool operator==(const ProcessingPlannerHintSummary&, const ProcessingPlannerHintSummary&) = default;
};

// Writes seven keys in member order. The enum values go out as their names, for example
// "tile_group", through the json_enum functions above.
constexpr auto json_record(ProcessingPlannerHintSummary*) {
  using namespace quarvel_platform::json;
  using S = ProcessingPlannerHintSummary;
  return record<S>("ProcessingPlannerHintSummary", field("preferred_partitioning", &S::preferred_partitioning),
                   field("requires_full_volume", &S::requires_full_volume),
                   field("checkpoint_safe", &S::checkpoint_safe), field("memory_cost_class", &S::memory_cost_class),
                   field("cpu_cost_class", &S::cpu_cost_class), field("io_cost_class", &S::io_cost_class),
                   field("parallel_efficiency_class", &S::parallel_efficiency_class));
}

// Describes which samples and traces an output depends on. The defaults stand for a repeatable,
// pointwise operation on a single trace.
struct ProcessingDependencyProfileSummary {
  bool deterministic = true;
  ProcessingSampleDependencyKind sample_dependency = ProcessingSampleDependencyKind::Pointwise;
  // Empty when there is no window to report, as in a pointwise profile. The struct does not link
  // it to sample_dependency, so code that sets BoundedWindow has to fill this in as well.
  std::optional<float> sample_window_ms_hint;
  ProcessingSpatialDependencyKind spatial_dependency = ProcessingSpatialDependencyKind::SingleTrace;
  // The reach in each direction, unsigned and 0 for an operation that stays on its own trace. The
  // two can differ, such as 2 inline and 3 crossline.
  std::uint64_t inline_radius = 0;
  std::uint64_t crossline_radius = 0;
  // Off by default, unlike deterministic, so reuse has to be claimed for each operation.
  bool same_section_ephemeral_reuse_safe = false;
  friend bool operator==(const ProcessingDependencyProfileSummary&,
                         const ProcessingDependencyProfileSummary&) = default;
};

constexpr auto json_record(ProcessingDependencyProfileSummary*) {
  using namespace quarvel_platform::json;
  using S = ProcessingDependencyProfileSummary;
  // The window hint goes through optional instead of field, which writes null when it is empty.
  // The key is therefore present in every profile, set or not.
  return record<S>("ProcessingDependencyProfileSummary", field("deterministic", &S::deterministic),
                   field("sample_dependency", &S::sample_dependency),
                   optional("sample_window_ms_hint", &S::sample_window_ms_hint),
                   field("spatial_dependency", &S::spatial_dependency), field("inline_radius", &S::inline_radius),
                   field("crossline_radius", &S::crossline_radius),
                   field("same_section_ephemeral_reuse_safe", &S::same_section_ephemeral_reuse_safe));
}

// ---- capability flags

struct TraceLocalProcessingCapabilities {
  // The trace-local detail has a flag of the same name at its top level. Neither is computed from
  // the other, so whoever fills the detail sets both.
  bool checkpoint_supported = false;
  bool secondary_volume_input_supported = false;
  friend bool operator==(const TraceLocalProcessingCapabilities&, const TraceLocalProcessingCapabilities&) = default;
};

constexpr auto json_record(TraceLocalProcessingCapabilities*) {
  using namespace quarvel_platform::json;
  using C = TraceLocalProcessingCapabilities;
  // Both flags are written even when false, so a reader sees an explicit no and not a missing key.
  return record<C>("TraceLocalProcessingCapabilities", field("checkpoint_supported", &C::checkpoint_supported),
                   field("secondary_volume_input_supported", &C::secondary_volume_input_supported));
}

// Has the same single flag as the gather capabilities but is a type of its own, so either record
// can gain a key without changing the JSON of the other.
struct PostStackNeighborhoodProcessingCapabilities {
  bool trace_local_prefix_supported = false;
  friend bool operator==(const PostStackNeighborhoodProcessingCapabilities&,
                         const PostStackNeighborhoodProcessingCapabilities&) = default;
};

constexpr auto json_record(PostStackNeighborhoodProcessingCapabilities*) {
  using namespace quarvel_platform::json;
  using C = PostStackNeighborhoodProcessingCapabilities;
  return record<C>("PostStackNeighborhoodProcessingCapabilities",
                   field("trace_local_prefix_supported", &C::trace_local_prefix_supported));
}

struct SubvolumeProcessingCapabilities {
  bool trace_local_prefix_supported = false;
  // Particular to the subvolume family; the prefix flag before it is shared with the neighborhood
  // and gather families.
  bool terminal_only = false;
  friend bool operator==(const SubvolumeProcessingCapabilities&, const SubvolumeProcessingCapabilities&) = default;
};

constexpr auto json_record(SubvolumeProcessingCapabilities*) {
  using namespace quarvel_platform::json;
  using C = SubvolumeProcessingCapabilities;
  return record<C>("SubvolumeProcessingCapabilities",
                   field("trace_local_prefix_supported", &C::trace_local_prefix_supported),
                   field("terminal_only", &C::terminal_only));
}

struct GatherProcessingCapabilities {
  bool trace_local_prefix_supported = false;
  friend bool operator==(const GatherProcessingCapabilities&, const GatherProcessingCapabilities&) = default;
};

constexpr auto json_record(GatherProcessingCapabilities*) {
  using namespace quarvel_platform::json;
  using C = GatherProcessingCapabilities;
  return record<C>("GatherProcessingCapabilities",
                   field("trace_local_prefix_supported", &C::trace_local_prefix_supported));
}

// Shares no flag with the other capability records. The analysis detail also has no top-level
// support flag, so these two values appear in its JSON only once.
struct SeismicAnalysisCapabilities {
  bool preview_supported = false;
  bool autopick_output_supported = false;
  friend bool operator==(const SeismicAnalysisCapabilities&, const SeismicAnalysisCapabilities&) = default;
};

constexpr auto json_record(SeismicAnalysisCapabilities*) {
  using namespace quarvel_platform::json;
  using C = SeismicAnalysisCapabilities;
  return record<C>("SeismicAnalysisCapabilities", field("preview_supported", &C::preview_supported),
                   field("autopick_output_supported", &C::autopick_output_supported));
}

// ---- well compute details

struct LogComputeDetail {
  // A short curve name such as "MA" for a moving average.
  std::string default_output_mnemonic;
  std::string output_kind;  // the JSON name of the output's curve semantic type
  std::vector<std::string> input_kinds;
  std::vector<std::string> parameter_names;
  // Parameters that name an input, such as "curve", are listed here and kept apart from settings
  // such as "window" in parameter_names.
  std::vector<std::string> binding_parameter_names;
  friend bool operator==(const LogComputeDetail&, const LogComputeDetail&) = default;
};

// Five keys, against the two that the other well compute details write.
constexpr auto json_record(LogComputeDetail*) {
  using namespace quarvel_platform::json;
  using D = LogComputeDetail;
  return record<D>("LogComputeDetail", field("default_output_mnemonic", &D::default_output_mnemonic),
                   field("output_kind", &D::output_kind), field("input_kinds", &D::input_kinds),
                   field("parameter_names", &D::parameter_names),
                   field("binding_parameter_names", &D::binding_parameter_names));
}

// Produces both the struct and its json_record, so the two cannot get out of step. #Type turns the
// argument into text, which makes the record name follow the type name. A member added here
// appears in all the types built from the macro.
#define QUARVEL_ROW_COMPUTE_DETAIL(Type)                                   \
  struct Type {                                                            \
    std::vector<std::string> input_kinds;                                  \
    std::vector<std::string> parameter_names;                              \
    friend bool operator==(const Type&, const Type&) = default;            \
  };                                                                       \
  constexpr auto json_record(Type*) {                                      \
    using namespace quarvel_platform::json;                                \
    return record<Type>(#Type, field("input_kinds", &Type::input_kinds),   \
                        field("parameter_names", &Type::parameter_names)); \
  }

// Each use makes a separate type although the members are alike. The variant needs that: with one
// shared type it could not tell from the value alone which family was meant.
QUARVEL_ROW_COMPUTE_DETAIL(TrajectoryComputeDetail)
QUARVEL_ROW_COMPUTE_DETAIL(TopSetComputeDetail)
QUARVEL_ROW_COMPUTE_DETAIL(WellMarkerComputeDetail)
QUARVEL_ROW_COMPUTE_DETAIL(PressureComputeDetail)
QUARVEL_ROW_COMPUTE_DETAIL(DrillingComputeDetail)

#undef QUARVEL_ROW_COMPUTE_DETAIL

// ---- seismic details

struct TraceLocalProcessingDetail {
  // Identifies the operation, for example "agc_rms". The scope and layout texts that follow are
  // free strings; nothing in this struct checks them against a list.
  std::string operation_id;
  std::string scope;
  std::string layout_compatibility;
  OperatorContractRef preview_contract;
  // Written at this level and again inside capabilities, so both copies have to be set to the same
  // value.
  bool checkpoint_supported = false;
  ProcessingPlannerHintSummary planner_hint_summary;
  ProcessingDependencyProfileSummary dependency_profile_summary;
  TraceLocalProcessingCapabilities capabilities;
  friend bool operator==(const TraceLocalProcessingDetail&, const TraceLocalProcessingDetail&) = default;
};

// The contract, hints, profile and capabilities are records themselves, and each is nested under
// its key in the form its own json_record gives.
constexpr auto json_record(TraceLocalProcessingDetail*) {
  using namespace quarvel_platform::json;
  using D = TraceLocalProcessingDetail;
  return record<D>(
      "TraceLocalProcessingDetail", field("operation_id", &D::operation_id), field("scope", &D::scope),
      field("layout_compatibility", &D::layout_compatibility), field("preview_contract", &D::preview_contract),
      field("checkpoint_supported", &D::checkpoint_supported), field("planner_hint_summary", &D::planner_hint_summary),
      field("dependency_profile_summary", &D::dependency_profile_summary), field("capabilities", &D::capabilities));
}

// Built like the trace-local detail, except that the support flag tells whether trace-local steps
// may come first, not whether checkpoints work.
struct PostStackNeighborhoodProcessingDetail {
  std::string operation_id;
  std::string scope;
  std::string layout_compatibility;
  OperatorContractRef preview_contract;
  // Repeated in capabilities, the only flag there; set both alike.
  bool trace_local_prefix_supported = false;
  ProcessingPlannerHintSummary planner_hint_summary;
  ProcessingDependencyProfileSummary dependency_profile_summary;
  PostStackNeighborhoodProcessingCapabilities capabilities;
  friend bool operator==(const PostStackNeighborhoodProcessingDetail&,
                         const PostStackNeighborhoodProcessingDetail&) = default;
};

// Eight keys, with the prefix flag in fifth place, between the preview contract and the planner
// hints.
constexpr auto json_record(PostStackNeighborhoodProcessingDetail*) {
  using namespace quarvel_platform::json;
  using D = PostStackNeighborhoodProcessingDetail;
  return record<D>(
      "PostStackNeighborhoodProcessingDetail", field("operation_id", &D::operation_id), field("scope", &D::scope),
      field("layout_compatibility", &D::layout_compatibility), field("preview_contract", &D::preview_contract),
      field("trace_local_prefix_supported", &D::trace_local_prefix_supported),
      field("planner_hint_summary", &D::planner_hint_summary),
      field("dependency_profile_summary", &D::dependency_profile_summary), field("capabilities", &D::capabilities));
}

// No `scope`: the record starts with the terminal operation.
struct SubvolumeProcessingDetail {
  // Has a key of its own, terminal_operation_id, so code that looks for operation_id in every
  // seismic detail will not find it here.
  std::string terminal_operation_id;
  std::string layout_compatibility;
  OperatorContractRef preview_contract;
  bool trace_local_prefix_supported = false;
  ProcessingPlannerHintSummary planner_hint_summary;
  ProcessingDependencyProfileSummary dependency_profile_summary;
  // Repeats the prefix flag and adds terminal_only, which has no copy at the top level.
  SubvolumeProcessingCapabilities capabilities;
  friend bool operator==(const SubvolumeProcessingDetail&, const SubvolumeProcessingDetail&) = default;
};

constexpr auto json_record(SubvolumeProcessingDetail*) {
  using namespace quarvel_platform::json;
  using D = SubvolumeProcessingDetail;
  // Seven keys, one fewer than the trace-local, neighborhood and gather details, because there is
  // no scope.
  return record<D>(
      "SubvolumeProcessingDetail", field("terminal_operation_id", &D::terminal_operation_id),
      field("layout_compatibility", &D::layout_compatibility), field("preview_contract", &D::preview_contract),
      field("trace_local_prefix_supported", &D::trace_local_prefix_supported),
      field("planner_hint_summary", &D::planner_hint_summary),
      field("dependency_profile_summary", &D::dependency_profile_summary), field("capabilities", &D::capabilities));
}

// Has the same keys as the neighborhood detail in the same order, so in the JSON the outer family
// key separates them. Being its own type lets the variant hold both.
struct GatherProcessingDetail {
  std::string operation_id;
  std::string scope;
  std::string layout_compatibility;
  OperatorContractRef preview_contract;
  // Also stored in capabilities; a gather operation that takes no trace-local prefix sets both to
  // false.
  bool trace_local_prefix_supported = false;
  ProcessingPlannerHintSummary planner_hint_summary;
  ProcessingDependencyProfileSummary dependency_profile_summary;
  GatherProcessingCapabilities capabilities;
  friend bool operator==(const GatherProcessingDetail&, const GatherProcessingDetail&) = default;
};

// Should stay in line with the neighborhood record wherever readers treat the two alike, since
// nothing in the code ties the two lists together.
constexpr auto json_record(GatherProcessingDetail*) {
  using namespace quarvel_platform::json;
  using D = GatherProcessingDetail;
  return record<D>(
      "GatherProcessingDetail", field("operation_id", &D::operation_id), field("scope", &D::scope),
      field("layout_compatibility", &D::layout_compatibility), field("preview_contract", &D::preview_contract),
      field("trace_local_prefix_supported", &D::trace_local_prefix_supported),
      field("planner_hint_summary", &D::planner_hint_summary),
      field("dependency_profile_summary", &D::dependency_profile_summary), field("capabilities", &D::capabilities));
}

// No preview contract.
struct SeismicAnalysisDetail {
  // Takes the place of an operation identifier, for example "velocity_scan".
  std::string analysis_kind;
  std::string layout_compatibility;
  // What the analysis produces, such as "semblance_panel". It is plain text here, though that
  // example is spelled like the JSON name of an asset kind.
  std::string output_kind;
  ProcessingPlannerHintSummary planner_hint_summary;
  ProcessingDependencyProfileSummary dependency_profile_summary;
  SeismicAnalysisCapabilities capabilities;
  friend bool operator==(const SeismicAnalysisDetail&, const SeismicAnalysisDetail&) = default;
};

// Six keys, the fewest of the seismic details.
constexpr auto json_record(SeismicAnalysisDetail*) {
  using namespace quarvel_platform::json;
  using D = SeismicAnalysisDetail;
  return record<D>("SeismicAnalysisDetail", field("analysis_kind", &D::analysis_kind),
                   field("layout_compatibility", &D::layout_compatibility), field("output_kind", &D::output_kind),
                   field("planner_hint_summary", &D::planner_hint_summary),
                   field("dependency_profile_summary", &D::dependency_profile_summary),
                   field("capabilities", &D::capabilities));
}

// One alternative per family, in family order: {"<family>": {...}}.
using OperatorDetail = std::variant<LogComputeDetail, TrajectoryComputeDetail, TopSetComputeDetail,
                                    WellMarkerComputeDetail, PressureComputeDetail, DrillingComputeDetail,
                                    TraceLocalProcessingDetail, PostStackNeighborhoodProcessingDetail,
                                    SubvolumeProcessingDetail, GatherProcessingDetail, SeismicAnalysisDetail>;

// Has to change together with the variant above it: a new family needs an alternative, a name
// here, an enumerator and a name in the family list, all at the same position.
constexpr auto json_variant(OperatorDetail*) {
  using namespace quarvel_platform::json;
  // External tagging puts the name outside the record as its only key. A gather detail is
  // alternative 9, so it takes the tenth name and is written as {"gather_processing": {...}}.
  return variant_names<OperatorDetail>(
      "OperatorDetail", Tagging::External,
      {"log_compute", "trajectory_compute", "top_set_compute", "well_marker_compute", "pressure_compute",
       "drilling_compute", "trace_local_processing", "post_stack_neighborhood_processing", "subvolume_processing",
       "gather_processing", "seismic_analysis"});
}

// The family a detail belongs to (its alternative's position).
inline OperatorFamily family_of(const OperatorDetail& d) { return static_cast<OperatorFamily>(d.index()); }

// The well compute family of a well asset family at position k (log, trajectory,
// top set, well marker set, pressure, drilling) is the family at index k;
// nothing past the six.
inline std::optional<OperatorFamily> well_compute_family(std::size_t asset_family_position) {
  // The limit is inclusive: position 5, DrillingCompute, is accepted and 6 gives an empty result.
  // Without this check, 6 to 10 would come back as seismic families, and larger values would match
  // no family at all.
  if (asset_family_position > static_cast<std::size_t>(OperatorFamily::DrillingCompute)) return std::nullopt;
  // The cast holds only while both orders agree: position 3, the well marker set, gives
  // WellMarkerCompute.
  return static_cast<OperatorFamily>(asset_family_position);
}

}  // namespace quarvel_operators
