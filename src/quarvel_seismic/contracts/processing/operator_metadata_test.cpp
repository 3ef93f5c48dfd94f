/*
 * Checks the words and conversions by which operations describe themselves: labels, JSON names,
 * layout support, dependency summaries and planner hints. Most tests walk a table of inputs with
 * expected results and compare through compact JSON, so that a renamed enumerator text or a
 * reordered key fails. The same dependency is spelled in two ways, one by the profile's own JSON
 * and one by the catalog summary, and both spellings are held here.
 */
#include "quarvel_seismic/contracts/processing/operator_metadata.hpp"

#include <gtest/gtest.h>

namespace quarvel_seismic::contracts::processing {
namespace {

namespace json = quarvel_platform::json;

TEST(OperatorVocabularyTest, LabelsAndNames) {
  // Each row pairs a value with its label for readers and its quoted JSON name; the two differ in
  // spelling, as in "prestack offset only" against "pre_stack_offset_only".
  const std::vector<std::tuple<ProcessingLayoutCompatibility, std::string, std::string>> compat = {
      {ProcessingLayoutCompatibility::PostStackOnly, "post-stack only", "\"post_stack_only\""},
      {ProcessingLayoutCompatibility::PreStackOffsetOnly, "prestack offset only", "\"pre_stack_offset_only\""},
      {ProcessingLayoutCompatibility::AnyTraceMatrix, "any trace matrix", "\"any_trace_matrix\""},
  };
  for (const auto& [c, text, written] : compat) {
    EXPECT_EQ(label(c), text);
    EXPECT_EQ(json::to_compact(c), written);
  }
  // Scopes are checked by label alone because they have no JSON form.
  EXPECT_EQ(label(ProcessingOperatorScope::TraceLocal), "trace-local");
  EXPECT_EQ(label(ProcessingOperatorScope::PostStackNeighborhood), "post-stack-neighborhood");
  EXPECT_EQ(label(ProcessingOperatorScope::GatherMatrix), "gather-matrix");
  EXPECT_EQ(label(ProcessingOperatorScope::InverseWavelet), "inverse-wavelet");

  const std::vector<std::pair<ProcessingSpatialDependency, std::string>> spatial = {
      {ProcessingSpatialDependency::SingleTrace, "SingleTrace"},
      {ProcessingSpatialDependency::SectionNeighborhood, "SectionNeighborhood"},
      {ProcessingSpatialDependency::GatherNeighborhood, "GatherNeighborhood"},
      {ProcessingSpatialDependency::ExternalVolumePointwise, "ExternalVolumePointwise"},
      {ProcessingSpatialDependency::Global, "Global"},
  };
  // Runs parallel to the table above and is read with the same index, so both lists must keep
  // equal length and order. SectionNeighborhood at index 1, for instance, must summarize to
  // "section_neighborhood".
  const std::vector<std::string> kinds = {"single_trace", "section_neighborhood", "gather_neighborhood",
                                          "external_volume_pointwise", "global"};
  for (std::size_t i = 0; i < spatial.size(); ++i) {
    EXPECT_EQ(json::to_compact(spatial[i].first), "\"" + spatial[i].second + "\"");
    EXPECT_EQ(json::to_compact(processing_spatial_dependency_summary(spatial[i].first)), "\"" + kinds[i] + "\"");
  }
}

TEST(OperatorVocabularyTest, SupportsLayoutTable) {
  struct Row {
    SeismicLayout layout;
    bool post_stack_only;
    bool pre_stack_offset_only;
    bool any_trace_matrix;
  };
  // Rows stand in enumerator order, which the loop verifies. Angle and azimuth gathers are
  // prestack but fail the offset-only column, and the unstructured collection is refused in all
  // three.
  const std::vector<Row> rows = {
      {SeismicLayout::PostStack3D, true, false, true},
      {SeismicLayout::PostStack2D, true, false, true},
      {SeismicLayout::PreStack3DOffset, false, true, true},
      {SeismicLayout::PreStack3DAngle, false, false, true},
      {SeismicLayout::PreStack3DAzimuth, false, false, true},
      {SeismicLayout::PreStack3DUnknownAxis, false, false, true},
      {SeismicLayout::PreStack2DOffset, false, true, true},
      {SeismicLayout::ShotGatherSet, false, false, true},
      {SeismicLayout::ReceiverGatherSet, false, false, true},
      {SeismicLayout::CmpGatherSet, false, false, true},
      {SeismicLayout::UnstructuredTraceCollection, false, false, false},
  };
  ASSERT_EQ(rows.size(), 11u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(json::to_compact(row.layout));
    // Ties row i to enumerator value i, so a layout inserted in the middle of the enum breaks the
    // rows after it. One appended at the end is not noticed and needs a new row by hand.
    EXPECT_EQ(static_cast<std::size_t>(row.layout), i);
    EXPECT_EQ(supports_layout(ProcessingLayoutCompatibility::PostStackOnly, row.layout), row.post_stack_only);
    EXPECT_EQ(supports_layout(ProcessingLayoutCompatibility::PreStackOffsetOnly, row.layout),
              row.pre_stack_offset_only);
    EXPECT_EQ(supports_layout(ProcessingLayoutCompatibility::AnyTraceMatrix, row.layout), row.any_trace_matrix);
  }
}

TEST(OperatorVocabularyTest, SampleDependencySummaries) {
  struct Row {
    ProcessingSampleDependency dependency;
    std::string written;
    std::string kind;
    std::optional<float> hint;
  };
  // The bounded window is written as an object keyed by its variant name, while the two field-less
  // alternatives are plain strings. Only the window row expects a hint.
  const std::vector<Row> rows = {
      {PointwiseDependency{}, R"("Pointwise")", R"("pointwise")", std::nullopt},
      {BoundedWindowDependency{500.0f}, R"({"BoundedWindow":{"window_ms_hint":500.0}})", R"("bounded_window")", 500.0f},
      {WholeTraceDependency{}, R"("WholeTrace")", R"("whole_trace")", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.written);
    EXPECT_EQ(json::to_compact(row.dependency), row.written);
    auto [kind, hint] = processing_sample_dependency_summary(row.dependency);
    EXPECT_EQ(json::to_compact(kind), row.kind);
    EXPECT_EQ(hint, row.hint);
  }
}

// Runs one profile through the conversion twice, changing it in between, to cover both a present
// and an absent window hint.
TEST(OperatorVocabularyTest, ProfileSummaryCopiesFieldByField) {
  ProcessingOperatorDependencyProfile profile;
  profile.deterministic = true;
  profile.sample_dependency = BoundedWindowDependency{500.0f};
  profile.spatial_dependency = ProcessingSpatialDependency::SectionNeighborhood;
  // The radii differ, 3 and 0, so that swapping them in the copy would show.
  profile.inline_radius = 3;
  profile.crossline_radius = 0;
  profile.same_section_ephemeral_reuse_safe = true;
  EXPECT_EQ(json::to_compact(profile),
            R"({"deterministic":true,"sample_dependency":{"BoundedWindow":{"window_ms_hint":500.0}},)"
            R"("spatial_dependency":"SectionNeighborhood","inline_radius":3,"crossline_radius":0,)"
            R"("same_section_ephemeral_reuse_safe":true})");
  // The nested BoundedWindow object of the profile becomes two flat keys here, the kind and
  // sample_window_ms_hint.
  EXPECT_EQ(json::to_compact(dependency_profile_summary(profile)),
            R"({"deterministic":true,"sample_dependency":"bounded_window","sample_window_ms_hint":500.0,)"
            R"("spatial_dependency":"section_neighborhood","inline_radius":3,"crossline_radius":0,)"
            R"("same_section_ephemeral_reuse_safe":true})");
  // Only the dependency and the two flags change; the spatial kind and radii carry over. The hint
  // must now be written as null, with the key still present, and both flags must follow the
  // profile to false.
  profile.sample_dependency = WholeTraceDependency{};
  profile.deterministic = false;
  profile.same_section_ephemeral_reuse_safe = false;
  EXPECT_EQ(json::to_compact(dependency_profile_summary(profile)),
            R"({"deterministic":false,"sample_dependency":"whole_trace","sample_window_ms_hint":null,)"
            R"("spatial_dependency":"section_neighborhood","inline_radius":3,"crossline_radius":0,)"
            R"("same_section_ephemeral_reuse_safe":false})");
}

TEST(OperatorVocabularyTest, PlannerHintSummaryTakesValuesInOrder) {
  // The three cost classes share one type, so the compiler would accept them in any order.
  // Distinct values, Low, Medium and High, expose a mix-up, as do the opposite values of the two
  // adjacent booleans.
  auto s = planner_hint_summary(ProcessingPlannerPartitioningHint::Section, true, false,
                                ProcessingPlannerCostClass::Low, ProcessingPlannerCostClass::Medium,
                                ProcessingPlannerCostClass::High, ProcessingPlannerParallelEfficiencyClass::Low);
  EXPECT_EQ(json::to_compact(s),
            R"({"preferred_partitioning":"section","requires_full_volume":true,"checkpoint_safe":false,)"
            R"("memory_cost_class":"low","cpu_cost_class":"medium","io_cost_class":"high",)"
            R"("parallel_efficiency_class":"low"})");
}

}  // namespace
}  // namespace quarvel_seismic::contracts::processing
