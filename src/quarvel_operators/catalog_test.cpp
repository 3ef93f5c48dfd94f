// The operator catalog model and the family details: written forms and the
// group identifier rule.

#include "quarvel_operators/catalog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel_operators {
namespace {

namespace json = quarvel_platform::json;

// An empty optional is handled in two ways: the spec drops its key altogether, while the doc keeps
// the key and writes null. The options list is no optional, so both forms write it as [] when it
// is empty.
TEST(OperatorParameterTest, SpecLeavesAbsentValuesOutWhileDocWritesNull) {
  // clang-format off
  OperatorParameterSpec spec{"window", "Window", "Samples", OperatorParameterValueKind::Integer, true, {}, {}, {}, {}, {}};
  // The five trailing empty braces leave default_value, units, options, minimum and maximum unset.
  // Only options still shows up in the text, as an empty array.
  EXPECT_EQ(json::to_compact(spec),
            R"({"name":"window","label":"Window","description":"Samples","value_kind":"integer","required":true,"options":[]})");
  // Setting one optional brings in that key alone, after options, and minimum stays out. The limit
  // is held as text, so it is written as "180" in quotes even though the value kind is integer.
  spec.maximum = "180";
  EXPECT_EQ(json::to_compact(spec),
            R"({"name":"window","label":"Window","description":"Samples","value_kind":"integer","required":true,"options":[],"maximum":"180"})");
  // clang-format on
  spec.default_value = "500.0";
  // With all the optionals filled, the written order is default_value, units, options, minimum,
  // maximum. It does not follow the order of these assignments, where maximum came first.
  spec.units = "ms";
  spec.minimum = "0";
  spec.options = {"a"};
  EXPECT_EQ(
      json::to_compact(spec),
      R"({"name":"window","label":"Window","description":"Samples","value_kind":"integer","required":true,"default_value":"500.0","units":"ms","options":["a"],"minimum":"0","maximum":"180"})");
  // The doc takes its value kind as plain text, here "number", where the spec takes an enumerator.
  // Its four empty optionals come out as four null keys.
  OperatorParameterDoc doc{"window", "Window", "Samples", "number", false, {}, {}, {}, {}, {}};
  EXPECT_EQ(
      json::to_compact(doc),
      R"({"name":"window","label":"Window","description":"Samples","value_kind":"number","required":false,"default_value":null,"units":null,"options":[],"minimum":null,"maximum":null})");
}

// Spot checks on the enum spellings, which are stored JSON text and must not drift. Names of
// several words matter here, since each capital starts a new word after an underscore: OptionalOne
// becomes optional_one.
TEST(OperatorEnumerationsTest, JsonStrings) {
  EXPECT_EQ(json::to_compact(OperatorExecutionKind::Job), R"("job")");
  EXPECT_EQ(json::to_compact(OperatorExecutionKind::Immediate), R"("immediate")");
  EXPECT_EQ(json::to_compact(OperatorPortDirection::Input), R"("input")");
  EXPECT_EQ(json::to_compact(OperatorPortDirection::Output), R"("output")");
  EXPECT_EQ(json::to_compact(OperatorPortMultiplicity::OptionalOne), R"("optional_one")");
  EXPECT_EQ(json::to_compact(OperatorOutputLifecycle::AnalysisOnly), R"("analysis_only")");
  EXPECT_EQ(json::to_compact(OperatorStability::Stable), R"("stable")");
  EXPECT_EQ(json::to_compact(OperatorSubjectKind::SeismicTraceData), R"("seismic_trace_data")");
  EXPECT_EQ(json::to_compact(OperatorSubjectKind::WellMarkerSet), R"("well_marker_set")");
  EXPECT_EQ(json::to_compact(OperatorParameterValueKind::GatherSelector), R"("gather_selector")");
  EXPECT_EQ(json::to_compact(OperatorParameterValueKind::Window), R"("window")");
  // High is the first efficiency class and Low is the first cost class, so both have the value 0
  // yet must print different words. A name list copied from one enum to the other would fail on
  // this pair.
  EXPECT_EQ(json::to_compact(ProcessingPlannerParallelEfficiencyClass::High), R"("high")");
  EXPECT_EQ(json::to_compact(ProcessingPlannerCostClass::Low), R"("low")");
  // This enumerator stands at position 3 and so takes the fourth name in its list. A name inserted
  // or dropped earlier in that list would show up here.
  EXPECT_EQ(json::to_compact(ProcessingSpatialDependencyKind::ExternalVolumePointwise),
            R"("external_volume_pointwise")");
  EXPECT_EQ(json::to_compact(ProcessingSampleDependencyKind::BoundedWindow), R"("bounded_window")");
}

// The names stand in enumerator order, because the loop turns each index into a kind by a cast. A
// digit stays with the word before it and the D after it starts a new word, so PostStack3DVolume
// is post_stack3_d_volume and not post_stack_3d_volume.
TEST(CanonicalAssetKindTest, AllTwentyEightStrings) {
  const std::vector<std::string> names = {"seismic_trace_data",
                                          "post_stack3_d_volume",
                                          "post_stack2_d_line",
                                          "pre_stack3_d_offset_volume",
                                          "pre_stack3_d_angle_volume",
                                          "pre_stack3_d_azimuth_volume",
                                          "pre_stack3_d_unknown_axis_volume",
                                          "pre_stack2_d_offset_line",
                                          "shot_gather_set",
                                          "receiver_gather_set",
                                          "cmp_gather_set",
                                          "unstructured_trace_collection",
                                          "seismic_attribute_volume",
                                          "velocity_volume3_d",
                                          "seismic_bin_grid",
                                          "seismic_line_geometry",
                                          "horizon_surface",
                                          "fault_surface_set",
                                          "geobody_volume",
                                          "well",
                                          "wellbore",
                                          "wellbore_trajectory",
                                          "well_log",
                                          "well_marker_set",
                                          "time_depth_model",
                                          "amplitude_profile",
                                          "semblance_panel",
                                          "velocity_function"};
  // A fatal check, so a list of the wrong length ends the test before the loop casts an index that
  // may have no enumerator. A new kind needs its name at the matching position and a higher count
  // here.
  ASSERT_EQ(names.size(), 28u);
  // The expected text gets its own quotes because an enum is written as a JSON string. For i = 1
  // the result must be "post_stack3_d_volume", the same text the port below expects for its asset
  // kind.
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(json::to_compact(static_cast<CanonicalAssetKind>(i)), "\"" + names[i] + "\"");
  // Puts three enums inside one record to show that they are written there as the same strings as
  // on their own, next to a plain boolean for required.
  OperatorPortSpec port{"source",
                        "Source",
                        "Input volume",
                        OperatorPortDirection::Input,
                        CanonicalAssetKind::PostStack3DVolume,
                        true,
                        OperatorPortMultiplicity::One,
                        "source"};
  EXPECT_EQ(
      json::to_compact(port),
      R"({"name":"source","label":"Source","description":"Input volume","direction":"input","asset_kind":"post_stack3_d_volume","required":true,"multiplicity":"one","semantic_role":"source"})");
}

// The alternative that carries no data is written as a bare string, and the one with data as an
// object keyed by its name. Readers of this JSON therefore have to accept both shapes.
TEST(OperatorAvailabilityTest, AvailableIsAStringUnavailableAnObject) {
  EXPECT_EQ(json::to_compact(OperatorAvailability{OperatorAvailable{}}), R"("available")");
  // Unavailable without any reason remains an object with an empty list; it does not shrink to a
  // bare string the way available does.
  EXPECT_EQ(json::to_compact(OperatorAvailability{OperatorUnavailable{}}), R"({"unavailable":{"reasons":[]}})");
  // The inner braces build the list of reasons, here with one entry, and the outer ones build the
  // alternative that holds it.
  EXPECT_EQ(json::to_compact(OperatorAvailability{OperatorUnavailable{{"layout PreStack3DOffset is not supported"}}}),
            R"({"unavailable":{"reasons":["layout PreStack3DOffset is not supported"]}})");
}

// Fills in one log compute entry for the full-text test. Execution kind, output lifecycle,
// stability, parameter docs and signatures are not set here, so the expected immediate,
// derived_asset, preview and the two empty arrays check the defaults of the entry.
OperatorCatalogEntry compute_entry() {
  OperatorCatalogEntry e;
  e.id = "core:moving_average";
  e.provider = "core";
  e.name = "Moving Average";
  e.group = "Transforms";
  // Computed from the same display name as the group, so the expected "transforms" also depends on
  // the group identifier rule.
  e.group_id = group_id("Transforms");
  e.description = "Smooths a curve.";
  // The family is stored apart from the detail, so the two have to be set to match. The test that
  // uses this entry checks the detail's side with family_of.
  e.family = OperatorFamily::LogCompute;
  e.availability = OperatorAvailable{};
  e.tags = {"transform"};
  // The third value is the help link; left empty, it is written as null and its key is kept.
  e.documentation = {"Smooths a curve.", "Smooths a curve.", std::nullopt};
  e.request_contract = {"quarvel.project.compute.v1", "project_compute_run_request"};
  e.response_contract = {"quarvel.project.compute.v1", "project_compute_run_result"};
  // The type assigned here picks the alternative of the detail variant and with it the
  // "log_compute" key around the five fields.
  e.detail = LogComputeDetail{"MA", "Computed", {"single_curve"}, {"window"}, {"curve"}};
  return e;
}

// Compares the whole pretty-printed text, so key order, indentation and defaults are all fixed at
// once. Any key added to the entry, even one with a default value, changes this text.
TEST(OperatorCatalogTest, ComputeEntryIsWrittenWithEveryKeyInOrder) {
  OperatorCatalog catalog{2, OperatorSubjectKind::Log, {compute_entry()}};
  // White space inside the raw string is part of the comparison, so its lines must stay at the
  // left edge whatever the code around them does. Filled arrays put each element on its own line,
  // while empty ones stay as [] on the line of their key.
  EXPECT_EQ(json::to_pretty(catalog), R"({
  "schema_version": 2,
  "subject_kind": "log",
  "operators": [
    {
      "id": "core:moving_average",
      "provider": "core",
      "name": "Moving Average",
      "group": "Transforms",
      "group_id": "transforms",
      "description": "Smooths a curve.",
      "family": "log_compute",
      "execution_kind": "immediate",
      "output_lifecycle": "derived_asset",
      "stability": "preview",
      "availability": "available",
      "tags": [
        "transform"
      ],
      "documentation": {
        "short_help": "Smooths a curve.",
        "help_markdown": "Smooths a curve.",
        "help_url": null
      },
      "parameter_docs": [],
      "signatures": [],
      "request_contract": {
        "schema_id": "quarvel.project.compute.v1",
        "contract_id": "project_compute_run_request"
      },
      "response_contract": {
        "schema_id": "quarvel.project.compute.v1",
        "contract_id": "project_compute_run_result"
      },
      "detail": {
        "log_compute": {
          "default_output_mnemonic": "MA",
          "output_kind": "Computed",
          "input_kinds": [
            "single_curve"
          ],
          "parameter_names": [
            "window"
          ],
          "binding_parameter_names": [
            "curve"
          ]
        }
      }
    }
  ]
})");
  // The log compute detail is alternative 0 of the variant, and the cast of that index must give
  // the family set in the entry.
  EXPECT_EQ(family_of(catalog.operators[0].detail), OperatorFamily::LogCompute);
}

// Without operators the version and subject kind are still written, and operators is an empty
// array instead of a missing key.
TEST(OperatorCatalogTest, EmptyCatalogKeepsItsHeader) {
  EXPECT_EQ(json::to_compact(OperatorCatalog{2, OperatorSubjectKind::SeismicTraceData, {}}),
            R"({"schema_version":2,"subject_kind":"seismic_trace_data","operators":[]})");
}

// These five details share one shape of two keys, so the outer key is the only thing in the JSON
// that tells them apart.
TEST(OperatorDetailTest, WellComputeDetailsHaveTwoKeys) {
  // Wrapping the value in OperatorDetail is what brings in the outer key; a record written by
  // itself, such as the dependency profile further down, has none.
  EXPECT_EQ(json::to_compact(OperatorDetail{TrajectoryComputeDetail{{"trajectory_asset"}, {}}}),
            R"({"trajectory_compute":{"input_kinds":["trajectory_asset"],"parameter_names":[]}})");
  // A default-built detail still writes both lists, as empty arrays.
  EXPECT_EQ(json::to_compact(OperatorDetail{TopSetComputeDetail{}}),
            R"({"top_set_compute":{"input_kinds":[],"parameter_names":[]}})");
  EXPECT_EQ(json::to_compact(OperatorDetail{WellMarkerComputeDetail{}}),
            R"({"well_marker_compute":{"input_kinds":[],"parameter_names":[]}})");
  EXPECT_EQ(json::to_compact(OperatorDetail{PressureComputeDetail{}}),
            R"({"pressure_compute":{"input_kinds":[],"parameter_names":[]}})");
  EXPECT_EQ(json::to_compact(OperatorDetail{DrillingComputeDetail{}}),
            R"({"drilling_compute":{"input_kinds":[],"parameter_names":[]}})");
}

// The exact text of what planner() returns. The seismic expectations splice it in, so the two must
// be changed together.
const std::string kPlanner =
    R"({"preferred_partitioning":"tile_group","requires_full_volume":false,"checkpoint_safe":true,"memory_cost_class":"low","cpu_cost_class":"medium","io_cost_class":"high","parallel_efficiency_class":"high"})";

// The values follow the member order of the struct. The three costs are low, medium and high, and
// the two flags differ, so swapping neighbours of the same type would change the text and fail.
ProcessingPlannerHintSummary planner() {
  return {ProcessingPlannerPartitioningHint::TileGroup,
          false,
          true,
          ProcessingPlannerCostClass::Low,
          ProcessingPlannerCostClass::Medium,
          ProcessingPlannerCostClass::High,
          ProcessingPlannerParallelEfficiencyClass::High};
}

// All five seismic details use the same planner hints and dependency profile, and their expected
// texts are joined from shared pieces. What each literal spells out is the part where that detail
// differs: its leading keys, support flag and capabilities.
TEST(OperatorDetailTest, SeismicDetailsKeepTheirOwnKeySets) {
  ProcessingDependencyProfileSummary pointwise{
      true, ProcessingSampleDependencyKind::Pointwise, std::nullopt, ProcessingSpatialDependencyKind::SingleTrace, 0, 0,
      true};
  const std::string pointwise_text =
      R"({"deterministic":true,"sample_dependency":"pointwise","sample_window_ms_hint":null,"spatial_dependency":"single_trace","inline_radius":0,"crossline_radius":0,"same_section_ephemeral_reuse_safe":true})";
  // Checks the shared profile by itself first, since its text is reused within the five longer
  // ones.
  EXPECT_EQ(json::to_compact(pointwise), pointwise_text);
  // A copy, so that the details further down still get the unchanged pointwise profile.
  ProcessingDependencyProfileSummary window = pointwise;
  window.sample_dependency = ProcessingSampleDependencyKind::BoundedWindow;
  // A whole float keeps its decimal point and is written as 24.0, whereas the integer radii are
  // written as 2 and 3.
  window.sample_window_ms_hint = 24.0f;
  window.spatial_dependency = ProcessingSpatialDependencyKind::SectionNeighborhood;
  // The two radii differ so that writing one under the other's key would be noticed.
  window.inline_radius = 2;
  window.crossline_radius = 3;
  EXPECT_EQ(
      json::to_compact(window),
      R"({"deterministic":true,"sample_dependency":"bounded_window","sample_window_ms_hint":24.0,"spatial_dependency":"section_neighborhood","inline_radius":2,"crossline_radius":3,"same_section_ephemeral_reuse_safe":true})");

  // Used by four of the five details; the analysis detail has no preview contract.
  const OperatorContractRef preview{"quarvel.seismic.operations.v1", "trace_local_preview"};
  const std::string preview_text =
      R"({"schema_id":"quarvel.seismic.operations.v1","contract_id":"trace_local_preview"})";

  // checkpoint_supported is given twice, once for the detail and once as the first capability, and
  // appears in the JSON at both levels.
  TraceLocalProcessingDetail trace{"agc_rms", "trace-local", "any trace matrix", preview,
                                   true,      planner(),     pointwise,          {true, false}};
  EXPECT_EQ(
      json::to_compact(OperatorDetail{trace}),
      R"({"trace_local_processing":{"operation_id":"agc_rms","scope":"trace-local","layout_compatibility":"any trace matrix","preview_contract":)" +
          preview_text + R"(,"checkpoint_supported":true,"planner_hint_summary":)" + kPlanner +
          R"(,"dependency_profile_summary":)" + pointwise_text +
          R"(,"capabilities":{"checkpoint_supported":true,"secondary_volume_input_supported":false}}})");

  // Here the flag repeated at both levels is the trace-local prefix one, in the place where the
  // trace-local detail has its checkpoint flag.
  PostStackNeighborhoodProcessingDetail neighborhood{
      "dip", "post-stack-neighborhood", "post-stack only", preview, true, planner(), pointwise, {true}};
  EXPECT_EQ(
      json::to_compact(OperatorDetail{neighborhood}),
      R"({"post_stack_neighborhood_processing":{"operation_id":"dip","scope":"post-stack-neighborhood","layout_compatibility":"post-stack only","preview_contract":)" +
          preview_text + R"(,"trace_local_prefix_supported":true,"planner_hint_summary":)" + kPlanner +
          R"(,"dependency_profile_summary":)" + pointwise_text +
          R"(,"capabilities":{"trace_local_prefix_supported":true}}})");

  // There is no scope value, so the layout text comes right after the operation, which is written
  // under terminal_operation_id.
  SubvolumeProcessingDetail subvolume{"crop", "any trace matrix", preview, true, planner(), pointwise, {true, true}};
  EXPECT_EQ(
      json::to_compact(OperatorDetail{subvolume}),
      R"({"subvolume_processing":{"terminal_operation_id":"crop","layout_compatibility":"any trace matrix","preview_contract":)" +
          preview_text + R"(,"trace_local_prefix_supported":true,"planner_hint_summary":)" + kPlanner +
          R"(,"dependency_profile_summary":)" + pointwise_text +
          R"(,"capabilities":{"trace_local_prefix_supported":true,"terminal_only":true}}})");

  // The prefix flag is false at both levels here, which covers the value that the other two
  // prefix-supporting details do not use.
  GatherProcessingDetail gather{"nmo",     "gather-matrix", "prestack offset only", preview, false, planner(),
                                pointwise, {false}};
  EXPECT_EQ(
      json::to_compact(OperatorDetail{gather}),
      R"({"gather_processing":{"operation_id":"nmo","scope":"gather-matrix","layout_compatibility":"prestack offset only","preview_contract":)" +
          preview_text + R"(,"trace_local_prefix_supported":false,"planner_hint_summary":)" + kPlanner +
          R"(,"dependency_profile_summary":)" + pointwise_text +
          R"(,"capabilities":{"trace_local_prefix_supported":false}}})");

  // The third text is the output kind; it stands where the other details have their preview
  // contract.
  SeismicAnalysisDetail analysis{"velocity_scan", "prestack offset only", "semblance_panel", planner(), pointwise,
                                 {true, true}};
  EXPECT_EQ(
      json::to_compact(OperatorDetail{analysis}),
      R"({"seismic_analysis":{"analysis_kind":"velocity_scan","layout_compatibility":"prestack offset only","output_kind":"semblance_panel","planner_hint_summary":)" +
          kPlanner + R"(,"dependency_profile_summary":)" + pointwise_text +
          R"(,"capabilities":{"preview_supported":true,"autopick_output_supported":true}}})");
}

// Each hint has two spellings from separate sources: the JSON name comes from a list by position,
// the text form from a switch. Checking them in pairs keeps the two in step.
TEST(OperatorDetailTest, PartitioningHintTextForms) {
  const std::vector<std::pair<std::string, std::string>> forms = {{"tile_group", "TileGroup"},
                                                                  {"section", "Section"},
                                                                  {"gather_group", "GatherGroup"},
                                                                  {"full_volume", "FullVolume"}};
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // The index doubles as the enumerator value, so the pairs must stay in declaration order: i =
    // 2 has to give gather_group and GatherGroup.
    const auto h = static_cast<ProcessingPlannerPartitioningHint>(i);
    EXPECT_EQ(json::to_compact(h), "\"" + forms[i].first + "\"");
    EXPECT_EQ(text_form(h), forms[i].second);
  }
}

// Walks the six valid positions, then the first one beyond them.
TEST(OperatorFamilyTest, WellComputeFamiliesFollowTheAssetFamilies) {
  const std::vector<std::string> names = {"log_compute",         "trajectory_compute", "top_set_compute",
                                          "well_marker_compute", "pressure_compute",   "drilling_compute"};
  for (std::size_t k = 0; k < names.size(); ++k) {
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(well_compute_family(k).has_value());
    EXPECT_EQ(json::to_compact(*well_compute_family(k)), "\"" + names[k] + "\"");
  }
  // Position 6 does exist in the family enum, as TraceLocalProcessing, but it is not a well
  // family, so the result has to be empty and not that family.
  EXPECT_FALSE(well_compute_family(6).has_value());
  EXPECT_EQ(json::to_compact(OperatorFamily::PostStackNeighborhoodProcessing),
            R"("post_stack_neighborhood_processing")");
}

// The cases show the rule: letters are lowered, digits stay, a run of anything else becomes one
// underscore, and none is left at either end. So "  Rock -- Physics  " gives rock_physics. When
// nothing remains, as with "***" or empty text, the result is "operators". The accented letter
// counts as a separator, which splits the word into p_tro.
TEST(GroupIdTest, DerivedFromTheDisplayName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Transforms", "transforms"},
      {"Rock Physics", "rock_physics"},
      {"  Rock -- Physics  ", "rock_physics"},
      {"Elastic/Impedance (EEI)", "elastic_impedance_eei"},
      {"Trajectory 2D", "trajectory_2d"},
      {"***", "operators"},
      {"", "operators"},
      {"Pétro Physics", "p_tro_physics"},
      {"A_B", "a_b"},
  };
  // The group is added to the failure message, so that a failing case can be told from the others
  // in the loop.
  for (const auto& [group, expected] : cases) EXPECT_EQ(group_id(group), expected) << group;
}

}  // namespace
}  // namespace quarvel_operators
