/*
 * Holds the catalog's help texts and parameter docs to fixed expected values. Each check hands an
 * operation to the builder of its family, or calls the crop and velocity scan builders, which take
 * no argument, and compares the result as compact JSON or as a short summary string. The first two
 * tests quote chosen entries in full, the third covers names, kinds and defaults across more
 * entries, and the last collects the documentation of every listed operation and checks what they
 * have in common. A wording change in a builder must be repeated here wherever that text is
 * quoted.
 */
#include "quarvel_seismic/contracts/processing/operator_documentation.hpp"

#include <gtest/gtest.h>

namespace quarvel_seismic::contracts::operator_catalog {
namespace {

namespace json = quarvel_platform::json;
namespace processing = quarvel_seismic::contracts::processing;

// One default-built value for each of twelve trace-local operations. The list is written by hand,
// so a new operation is only covered once it is added here. Order matters: the last test finds
// Sweetness at index 7, and an insertion before it or a removal shifts the later lookups.
std::vector<processing::TraceLocalProcessingOperation> all_trace_local() {
  using namespace processing;
  return {AmplitudeScalar{},    TraceRmsNormalize{},      AgcRms{},    PhaseRotation{}, Envelope{},
          InstantaneousPhase{}, InstantaneousFrequency{}, Sweetness{}, LowpassFilter{}, HighpassFilter{},
          BandpassFilter{},     VolumeArithmetic{}};
}

// Comparing whole JSON documents fixes the key order and the explicit null of an absent help_url
// as well as the wording. Adjacent raw literals are joined with nothing between them, so a space
// at a break must sit inside one of the pieces, as after "local window." below.
TEST(OperatorDocumentationTest, SelectedDocumentsCharacterForCharacter) {
  // The operation carries 250, yet no number turns up in the expected text, because the help
  // depends only on the operation type.
  EXPECT_EQ(json::to_compact(trace_local_documentation(processing::AgcRms{250.0f})),
            R"({"short_help":"Apply centered moving-window RMS automatic gain control.",)"
            R"("help_markdown":"RMS AGC boosts weaker events and suppresses stronger events within a local window. )"
            R"(Treat it as conditioning rather than amplitude-faithful processing.","help_url":null})");
  EXPECT_EQ(
      json::to_compact(trace_local_documentation(processing::InstantaneousPhase{})),
      R"({"short_help":"Compute wrapped analytic-trace phase in degrees.",)"
      R"("help_markdown":"Instantaneous Phase reports the wrapped phase of the analytic signal over [-180, 180]. )"
      R"(It is useful for phase character and continuity work.","help_url":null})");
  EXPECT_EQ(json::to_compact(post_stack_neighborhood_documentation(processing::Dip{})),
            R"({"short_help":"Estimate local structural dip over a post-stack neighborhood window.",)"
            R"("help_markdown":"Dip derives local structural orientation attributes from a post-stack neighborhood. )"
            R"(The chosen output controls which dip representation is materialized.","help_url":null})");
  EXPECT_EQ(json::to_compact(gather_documentation(processing::NmoCorrection{})),
            R"({"short_help":"Apply normal moveout correction across each selected gather.",)"
            R"("help_markdown":"NMO Correction re-aligns reflection events using the supplied velocity model and )"
            R"(interpolation mode. It is a gather-native conditioning step for prestack workflows.","help_url":null})");
  EXPECT_EQ(json::to_compact(crop_documentation()),
            R"({"short_help":"Write a strict post-stack subvolume bounded by inline, xline, and vertical windows.",)"
            R"("help_markdown":"Crop is a terminal subvolume derivation. It preserves sample values inside the )"
            R"(requested bounds and emits a new geometry-limited seismic asset.","help_url":null})");
  EXPECT_EQ(
      json::to_compact(velocity_scan_documentation()),
      R"({"short_help":"Compute a prestack offset-gather semblance panel with optional picked velocity guidance.",)"
      R"("help_markdown":"Velocity Scan is an analysis workflow over offset gathers. It does not materialize a )"
      R"(derived seismic asset; instead it returns semblance-style analysis output for interpretation and )"
      R"(picking.","help_url":null})");
}

// Full arrays fix the order of parameters as well as their content. The later checks pick one
// element by index; operator[] does no bounds check, so they rely on the builder returning at
// least that many entries.
TEST(OperatorDocumentationTest, SelectedParameterDocs) {
  // The operation holds 45 but the expected default is "0.0": the doc gives the catalog's default,
  // not the value of the instance passed in. Default and bounds are texts, so "0.0" and "-180" are
  // compared as spelled.
  EXPECT_EQ(
      json::to_compact(trace_local_parameter_docs(processing::PhaseRotation{45.0f})),
      R"([{"name":"angle_degrees","label":"Angle","description":"Constant phase rotation angle applied to the trace.",)"
      R"("value_kind":"number","required":true,"default_value":"0.0","units":"degrees","options":[],)"
      R"("minimum":"-180","maximum":"180"}])");
  // Shows both shapes side by side: the enum has options in a fixed order and a default, while the
  // volume reference has a value kind of its own, an empty options array and a null default.
  EXPECT_EQ(json::to_compact(trace_local_parameter_docs(processing::VolumeArithmetic{})),
            R"([{"name":"operator","label":"Operator","description":"Sample-wise arithmetic mode applied to the )"
            R"(secondary volume.","value_kind":"enum","required":true,"default_value":"add","units":null,)"
            R"("options":["add","subtract","multiply","divide"],"minimum":null,"maximum":null},)"
            R"({"name":"secondary_input","label":"Secondary Input","description":"Reference to a second compatible )"
            R"(seismic volume.","value_kind":"seismic_asset_ref","required":true,"default_value":null,"units":null,)"
            R"("options":[],"minimum":null,"maximum":null}])");
  EXPECT_EQ(json::to_compact(gather_parameter_docs(processing::OffsetMute{})),
            R"([{"name":"min_offset","label":"Min Offset","description":"Optional minimum offset to retain.",)"
            R"("value_kind":"number","required":true,"default_value":"0.0","units":"m","options":[],"minimum":null,)"
            R"("maximum":null},{"name":"max_offset","label":"Max Offset","description":"Optional maximum offset to )"
            R"(retain.","value_kind":"number","required":true,"default_value":"2500.0","units":"m","options":[],)"
            R"("minimum":null,"maximum":null}])");
  // Index 3 is the first entry after the gate and the two stepouts that precede it.
  EXPECT_EQ(json::to_compact(post_stack_neighborhood_parameter_docs(processing::LocalVolumeStats{})[3]),
            R"({"name":"statistic","label":"Statistic","description":"Neighborhood statistic to materialize.",)"
            R"("value_kind":"enum","required":true,"default_value":"rms","units":null,)"
            R"("options":["mean","rms","variance","minimum","maximum"],"minimum":null,"maximum":null})");
  // Index 4 follows the inline and xline pairs. The bounds are descriptive words instead of
  // numbers, which works because minimum and maximum are optional strings.
  EXPECT_EQ(json::to_compact(crop_parameter_docs()[4]),
            R"({"name":"z_min_ms","label":"Z Min","description":"Inclusive minimum vertical bound for the output )"
            R"(subvolume.","value_kind":"number","required":true,"default_value":null,"units":"ms","options":[],)"
            R"("minimum":"dataset minimum","maximum":"dataset maximum"})");
  EXPECT_EQ(json::to_compact(velocity_scan_parameter_docs()[0]),
            R"({"name":"gather_selector","label":"Gather Selector","description":"Selects the prestack gather to )"
            R"(analyze.","value_kind":"gather_selector","required":true,"default_value":null,"units":null,)"
            R"("options":[],"minimum":null,"maximum":null})");
}

// Trades full text for breadth: each entry is reduced to name, kind and default, so labels,
// descriptions, units and bounds are not looked at here.
TEST(OperatorDocumentationTest, NamesKindsAndDefaultsPerEntry) {
  struct Row {
    std::vector<quarvel_operators::OperatorParameterDoc> docs;
    std::vector<std::string> expected;  // name:value_kind:default
  };
  // Joins three fields with colons, for example "factor:number:1.0". An absent default becomes
  // "-", as in "inline_min:number:-", which keeps it distinct from a default that is present but
  // empty.
  auto summary = [](const std::vector<quarvel_operators::OperatorParameterDoc>& docs) {
    std::vector<std::string> out;
    for (const auto& d : docs) out.push_back(d.name + ":" + d.value_kind + ":" + d.default_value.value_or("-"));
    return out;
  };
  // An empty expected list, as for Envelope, states that the operation has no parameters at all.
  // Vector comparison also checks length and order, so an extra or moved parameter fails its row.
  const std::vector<Row> rows = {
      {trace_local_parameter_docs(processing::AmplitudeScalar{}), {"factor:number:1.0"}},
      {trace_local_parameter_docs(processing::AgcRms{}), {"window_ms:number:500.0"}},
      {trace_local_parameter_docs(processing::LowpassFilter{}),
       {"f3_hz:number:10.0", "f4_hz:number:20.0", "phase:enum:zero", "window:enum:cosine_taper"}},
      {trace_local_parameter_docs(processing::HighpassFilter{}),
       {"f1_hz:number:5.0", "f2_hz:number:10.0", "phase:enum:zero", "window:enum:cosine_taper"}},
      {trace_local_parameter_docs(processing::BandpassFilter{}),
       {"f1_hz:number:5.0", "f2_hz:number:10.0", "f3_hz:number:50.0", "f4_hz:number:60.0", "phase:enum:zero",
        "window:enum:cosine_taper"}},
      {trace_local_parameter_docs(processing::Envelope{}), {}},
      {trace_local_parameter_docs(processing::TraceRmsNormalize{}), {}},
      {post_stack_neighborhood_parameter_docs(processing::Similarity{}),
       {"gate_ms:number:24.0", "inline_stepout:number:1", "xline_stepout:number:1"}},
      {post_stack_neighborhood_parameter_docs(processing::Dip{}),
       {"gate_ms:number:24.0", "inline_stepout:number:1", "xline_stepout:number:1", "output:enum:inline"}},
      {gather_parameter_docs(processing::NmoCorrection{}),
       {"velocity_model:velocity_model:-", "interpolation:enum:linear"}},
      {gather_parameter_docs(processing::StretchMute{}),
       {"velocity_model:velocity_model:-", "max_stretch_ratio:number:0.3"}},
      {crop_parameter_docs(),
       {"inline_min:number:-", "inline_max:number:-", "xline_min:number:-", "xline_max:number:-", "z_min_ms:number:-",
        "z_max_ms:number:-"}},
      {velocity_scan_parameter_docs(),
       {"gather_selector:gather_selector:-", "velocity_min_m_per_s:number:-", "velocity_max_m_per_s:number:-",
        "velocity_step_m_per_s:number:-"}},
  };
  // Rows carry no label, but a failed comparison prints both string lists, and these show which
  // entry is meant. EXPECT lets the remaining rows run after a failure.
  for (const auto& row : rows) {
    EXPECT_EQ(summary(row.docs), row.expected);
    for (const auto& d : row.docs) EXPECT_TRUE(d.required) << d.name;
  }
  // Options are missing from the summary strings, so the dip outputs are checked separately;
  // "output" is the fourth entry, after the gate and two stepouts. The extra parentheses keep the
  // commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(post_stack_neighborhood_parameter_docs(processing::Dip{})[3].options,
            (std::vector<std::string>{"inline", "xline", "azimuth", "abs_dip"}));
}

// Fills one vector in a fixed order: indices 0 to 11 are trace-local, 12 to 14 post-stack, 15 to
// 17 gather, 18 crop and 19 velocity scan. The index lookups at the end depend on this order.
TEST(OperatorDocumentationTest, EveryEntryHasMarkdownAndNoUrl) {
  std::vector<quarvel_operators::OperatorDocumentation> docs;
  // The temporary vector returned by the helper lives until the loop ends, so the references into
  // it stay valid.
  for (const auto& op : all_trace_local()) docs.push_back(trace_local_documentation(op));
  for (const auto& op : std::vector<processing::PostStackNeighborhoodProcessingOperation>{
           processing::Similarity{}, processing::LocalVolumeStats{}, processing::Dip{}})
    docs.push_back(post_stack_neighborhood_documentation(op));
  for (const auto& op : std::vector<processing::GatherProcessingOperation>{
           processing::NmoCorrection{}, processing::StretchMute{}, processing::OffsetMute{}})
    docs.push_back(gather_documentation(op));
  docs.push_back(crop_documentation());
  docs.push_back(velocity_scan_documentation());
  // 12 + 3 + 3 + 2 makes 20. This is an ASSERT because the lookups at 7 and 17 below would read
  // past the end of a shorter vector.
  ASSERT_EQ(docs.size(), 20u);
  for (const auto& d : docs) {
    EXPECT_FALSE(d.short_help.empty());
    // Stops the test when the markdown is absent, since the next check dereferences the optional.
    ASSERT_TRUE(d.help_markdown.has_value());
    EXPECT_FALSE(d.help_markdown->empty());
    EXPECT_FALSE(d.help_url.has_value());
  }
  // Texts depend on the operation, never on its parameter values.
  EXPECT_EQ(trace_local_documentation(processing::AgcRms{1.0f}), trace_local_documentation(processing::AgcRms{900.0f}));
  // Sweetness is the eighth trace-local operation, hence index 7. Checking its text confirms that
  // the collected entries are in the expected order.
  EXPECT_EQ(docs[7].short_help, "Compute sweetness from envelope and instantaneous frequency.");
  // OffsetMute is the third gather operation: 12 trace-local and 3 post-stack entries come first,
  // so it lands at 12 + 3 + 2 = 17.
  EXPECT_EQ(docs[17].short_help, "Mute traces outside an allowed offset range.");
}

}  // namespace
}  // namespace quarvel_seismic::contracts::operator_catalog
