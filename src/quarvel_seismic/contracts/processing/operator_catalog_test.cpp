/*
 * Checks the seismic operator catalog by building it for chosen layouts and comparing the entries
 * with expected values written out by hand. Most catalog tests start from a descriptor that
 * carries just a layout, pass it to operator_catalog_for_trace_data, and then pick entries by
 * position, so catalog order is part of what is tested. The small string helpers assemble expected
 * JSON without calling the catalog code, and because whole compact texts are compared, a changed
 * key order fails as surely as a changed value. The last group calls the naming, kind and planner
 * hint helpers directly. The tests share constant data but no mutable state, so they can run in
 * any order.
 */
#include "quarvel_seismic/contracts/processing/operator_catalog.hpp"

#include <gtest/gtest.h>

namespace quarvel_seismic::contracts::operator_catalog {
namespace {

namespace json = quarvel_platform::json;
namespace ops = quarvel_operators;

// Pieces of the expected texts, written out from the catalog rules.
std::string contract(const std::string& id) {
  // The schema id is spelled out here instead of being taken from kSeismicContractSchemaId, so
  // changing that constant makes the JSON comparisons fail until this text is changed too.
  return R"({"schema_id":"quarvel.seismic.operations.v1","contract_id":")" + id + R"("})";
}
// Builds the JSON of one port with its keys in the order the serializer must write them. The texts
// are pasted in without escaping, so arguments must not contain quotes or backslashes. The
// required flag is written as a bare true or false, not as a quoted string.
std::string port(const std::string& name, const std::string& label, const std::string& description,
                 const std::string& direction, const std::string& kind, bool required, const std::string& multiplicity,
                 const std::string& role) {
  return R"({"name":")" + name + R"(","label":")" + label + R"(","description":")" + description +
         R"(","direction":")" + direction + R"(","asset_kind":")" + kind + R"(","required":)" +
         (required ? "true" : "false") + R"(,"multiplicity":")" + multiplicity + R"(","semantic_role":")" + role +
         R"("})";
}
// The kind must be given in its JSON spelling, such as "post_stack3_d_volume", not in the spelling
// used inside signature ids. Works for single-input operators; volume_arithmetic names its ports
// "primary" and "secondary" instead.
std::string input_port(const std::string& kind) {
  return port("input", "Input", "Primary canonical input asset.", "input", kind, true, "one", "source");
}
// Expected output of an operator that derives an asset. In the entries compared below it carries
// the same kind as the input port, whereas velocity_scan has its own two analysis ports and does
// not use this helper.
std::string output_port(const std::string& kind) {
  return port("output", "Output", "Derived canonical output asset.", "output", kind, true, "one", "derived");
}

// Sets the layout and leaves the rest of the descriptor as default construction makes it, so an
// expectation that began to depend on another member would need that member filled in here.
SeismicTraceDataDescriptor descriptor(SeismicLayout layout) {
  SeismicTraceDataDescriptor d;
  d.layout = layout;
  return d;
}

// Position in this list is the catalog index used throughout the tests: 0 to 11 are trace-local,
// 12 to 14 post-stack neighborhood, 15 is crop, 16 to 18 are gather operators and 19 is the
// velocity scan. Inserting an operator shifts the later ones, so the literal indexes and the 12
// and 16 boundaries below must move with it.
const std::vector<std::string> kEntryIds = {"amplitude_scalar",
                                            "trace_rms_normalize",
                                            "agc_rms",
                                            "phase_rotation",
                                            "envelope",
                                            "instantaneous_phase",
                                            "instantaneous_frequency",
                                            "sweetness",
                                            "lowpass_filter",
                                            "highpass_filter",
                                            "bandpass_filter",
                                            "volume_arithmetic",
                                            "similarity",
                                            "local_volume_stats",
                                            "dip",
                                            "crop",
                                            "nmo_correction",
                                            "stretch_mute",
                                            "offset_mute",
                                            "velocity_scan"};

// Shows that a layout an operator cannot handle does not remove the operator or its signatures
// from the catalog; the mismatch is reported through availability instead.
TEST(SeismicOperatorCatalogTest, SameEntriesAndSignaturesForEveryLayout) {
  // Codes 0 to 10 cover the eleven layouts, ending with the unstructured collection, which has no
  // signature of its own. A new layout code needs this bound raised to be covered.
  for (std::uint32_t code = 0; code <= 10; ++code) {
    auto layout = static_cast<SeismicLayout>(code);
    // Adds the layout name to any failure in this iteration, since the assertions themselves do
    // not tell which of the eleven passes failed.
    SCOPED_TRACE(std::string(printed_name(layout)));
    auto catalog = operator_catalog_for_trace_data(descriptor(layout));
    EXPECT_EQ(catalog.schema_version, 2u);
    EXPECT_EQ(catalog.subject_kind, ops::OperatorSubjectKind::SeismicTraceData);
    // This is an ASSERT because the loop below indexes twenty entries; with a shorter list those
    // reads would go past the end.
    ASSERT_EQ(catalog.operators.size(), 20u);
    std::size_t signatures = 0;
    for (std::size_t i = 0; i < 20; ++i) {
      const auto& e = catalog.operators[i];
      EXPECT_EQ(e.id, kEntryIds[i]);
      EXPECT_EQ(e.provider, "quarvel");
      // Operators for any trace matrix have a signature for each of the ten kinds from layout
      // codes 0 to 9. The other eight are limited to post-stack or to prestack offset data, and
      // each of those groups has two kinds, one 3D and one 2D.
      EXPECT_EQ(e.signatures.size(), i < 12 ? 10u : 2u) << e.id;
      // The family is stored beside the detail variant, so the two could drift apart; this ties
      // the stored value to the alternative the detail really holds.
      EXPECT_EQ(e.family, ops::family_of(e.detail)) << e.id;
      signatures += e.signatures.size();
    }
    // Twelve entries with 10 signatures give 120 and eight entries with 2 give 16, which makes 136
    // whatever the layout.
    EXPECT_EQ(signatures, 136u);
  }
}

// Checks the availability of all twenty operators against all eleven layouts, including the exact
// reason text. The reason joins the compatibility's printed text with the layout's printed name,
// for example "requires post-stack only but asset layout is CmpGatherSet".
TEST(SeismicOperatorCatalogTest, AvailabilityByLayout) {
  const std::string post = "requires post-stack only but asset layout is ";
  const std::string offset = "requires prestack offset only but asset layout is ";
  const std::string any = "requires any trace matrix but asset layout is ";
  // One flag is enough for several families because availability follows from the layout
  // compatibility alone: crop shares the post-stack rule with the neighborhood operators, and the
  // velocity scan shares the offset rule with the gather operators.
  struct Row {
    SeismicLayout layout;
    bool trace_local, neighborhood_and_crop, gather_and_scan;
  };
  // Being prestack is not enough for the gather operators: angle, azimuth and unknown-axis volumes
  // are refused, as are the three gather sets, and just the two offset layouts pass. The
  // unstructured collection is the one layout that fails even the any-trace-matrix rule.
  const std::vector<Row> rows = {
      {SeismicLayout::PostStack3D, true, true, false},
      {SeismicLayout::PostStack2D, true, true, false},
      {SeismicLayout::PreStack3DOffset, true, false, true},
      {SeismicLayout::PreStack3DAngle, true, false, false},
      {SeismicLayout::PreStack3DAzimuth, true, false, false},
      {SeismicLayout::PreStack3DUnknownAxis, true, false, false},
      {SeismicLayout::PreStack2DOffset, true, false, true},
      {SeismicLayout::ShotGatherSet, true, false, false},
      {SeismicLayout::ReceiverGatherSet, true, false, false},
      {SeismicLayout::CmpGatherSet, true, false, false},
      {SeismicLayout::UnstructuredTraceCollection, false, false, false},
  };
  for (const auto& row : rows) {
    const std::string name(printed_name(row.layout));
    SCOPED_TRACE(name);
    auto catalog = operator_catalog_for_trace_data(descriptor(row.layout));
    for (std::size_t i = 0; i < 20; ++i) {
      const auto& e = catalog.operators[i];
      // Splits the catalog by index into three compatibility groups: 0 to 11, 12 to 15 and 16 to
      // 19. Index 15 is crop, which belongs with the post-stack group although it is a different
      // family.
      bool expected = i < 12 ? row.trace_local : i < 16 ? row.neighborhood_and_crop : row.gather_and_scan;
      const std::string reason = (i < 12 ? any : i < 16 ? post : offset) + name;
      // Availability has two JSON shapes: a bare string when the operator can run, and an object
      // holding a list of reasons when it cannot. For index 16 on PostStack3D the object holds the
      // single reason "requires prestack offset only but asset layout is PostStack3D".
      const std::string written = expected ? R"("available")" : R"({"unavailable":{"reasons":[")" + reason + R"("]}})";
      EXPECT_EQ(json::to_compact(e.availability), written) << e.id;
    }
  }
}

// Covers how a signature is marked as matching the dataset. The matching one is labelled with the
// operator name followed by the kind in brackets, while the others show the kind label alone.
TEST(SeismicOperatorCatalogTest, OwnKindLabels) {
  // Joins id and label into one string per signature, so a single vector comparison checks both
  // texts as well as the order and number of signatures.
  auto labels = [](const OperatorCatalogEntry& e) {
    std::vector<std::string> out;
    for (const auto& s : e.signatures) out.push_back(s.id + " | " + s.label);
    return out;
  };
  // Uses the 2D layout so that the dataset's own kind is the second signature. This shows that the
  // marked label moves with the layout while the order of signatures stays fixed.
  auto post2d = operator_catalog_for_trace_data(descriptor(SeismicLayout::PostStack2D));
  EXPECT_EQ(labels(post2d.operators[12]),
            (std::vector<std::string>{"similarity/post_stack_3d_volume | post-stack 3D volume",
                                      "similarity/post_stack_2d_line | Similarity (post-stack 2D line)"}));
  // Crop is registered through its own function rather than with the neighborhood operators, so
  // its labels are checked separately even though the rule is the same.
  EXPECT_EQ(labels(post2d.operators[15]),
            (std::vector<std::string>{"crop/post_stack_3d_volume | post-stack 3D volume",
                                      "crop/post_stack_2d_line | Crop (post-stack 2D line)"}));

  // The unknown-axis kind has an id that names the axis problem but a label that just says
  // "prestack 3D volume", so this is the case where id and label differ in content as well as in
  // spelling.
  auto unknown = operator_catalog_for_trace_data(descriptor(SeismicLayout::PreStack3DUnknownAxis));
  EXPECT_EQ(labels(unknown.operators[0]),
            (std::vector<std::string>{
                "amplitude_scalar/post_stack_3d_volume | post-stack 3D volume",
                "amplitude_scalar/post_stack_2d_line | post-stack 2D line",
                "amplitude_scalar/pre_stack_3d_offset_volume | prestack 3D offset volume",
                "amplitude_scalar/pre_stack_3d_angle_volume | prestack 3D angle volume",
                "amplitude_scalar/pre_stack_3d_azimuth_volume | prestack 3D azimuth volume",
                "amplitude_scalar/pre_stack_3d_unknown_axis_volume | Amplitude Scalar (prestack 3D volume)",
                "amplitude_scalar/pre_stack_2d_offset_line | prestack 2D offset line",
                "amplitude_scalar/shot_gather_set | shot gather set",
                "amplitude_scalar/receiver_gather_set | receiver gather set",
                "amplitude_scalar/cmp_gather_set | CMP gather set",
            }));

  // No signature is the unstructured collection's own.
  auto unstructured = operator_catalog_for_trace_data(descriptor(SeismicLayout::UnstructuredTraceCollection));
  // A marked label would contain the operator name, so finding that name in no label proves that
  // no signature was marked. The search is case-sensitive: "Crop" is not found in "post-stack 3D
  // volume", but would be in "Crop (post-stack 3D volume)".
  for (const auto& e : unstructured.operators)
    for (const auto& s : e.signatures) EXPECT_EQ(s.label.find(e.name), std::string::npos) << s.id;
}

// Covers the one operator with two inputs, then confirms that the rest keep a single input, and
// samples the parameter kinds that are not plain numbers.
TEST(SeismicOperatorCatalogTest, PortsAndParameterKinds) {
  auto catalog = operator_catalog_for_trace_data(descriptor(SeismicLayout::PostStack3D));
  const auto& arithmetic = catalog.operators[11];
  for (const auto& s : arithmetic.signatures) {
    // Must stop the test on failure because the next lines read both ports by index.
    ASSERT_EQ(s.input_ports.size(), 2u);
    EXPECT_EQ(s.input_ports[0].name, "primary");
    EXPECT_EQ(s.input_ports[0].label, "Primary Volume");
    EXPECT_EQ(s.input_ports[0].description, "Primary canonical input asset.");
    EXPECT_EQ(s.input_ports[1].name, "secondary");
    EXPECT_EQ(s.input_ports[1].label, "Secondary Volume");
    EXPECT_EQ(s.input_ports[1].description, "Geometry-compatible secondary seismic trace data asset.");
    // Within one signature both volumes have the same kind, so combining, say, a 3D volume with a
    // 2D line is not offered by any signature.
    EXPECT_EQ(s.input_ports[1].asset_kind, s.input_ports[0].asset_kind);
  }
  // The secondary volume is listed as an asset reference, not a number.
  EXPECT_EQ(json::to_compact(arithmetic.signatures[0].parameters),
            R"([{"name":"operator","label":"Operator","description":"Sample-wise arithmetic mode applied to the )"
            R"(secondary volume.","value_kind":"enum","required":true,"default_value":"add",)"
            R"("options":["add","subtract","multiply","divide"]},{"name":"secondary_input","label":"Secondary Input",)"
            R"("description":"Reference to a second compatible seismic volume.","value_kind":"asset_reference",)"
            R"("required":true,"options":[]}])");
  // The documentation keeps its original kind text; the conversion to an asset reference shows up
  // in the signature's parameters and must not be written back into the docs.
  EXPECT_EQ(arithmetic.parameter_docs[1].value_kind, "seismic_asset_ref");
  for (std::size_t i = 0; i < 20; ++i) {
    if (i == 11) continue;
    for (const auto& s : catalog.operators[i].signatures) EXPECT_EQ(s.input_ports.size(), 1u) << s.id;
  }
  // An operator without parameters still has its signatures; they carry an empty parameter list.
  EXPECT_TRUE(catalog.operators[4].signatures[0].parameters.empty());  // envelope
  // The first parameter of nmo_correction names a velocity model, and the signature lists it as an
  // asset reference. The same conversion is visible as full JSON in the stretch_mute test.
  EXPECT_EQ(catalog.operators[16].signatures[0].parameters[0].value_kind, OperatorParameterValueKind::AssetReference);
  EXPECT_EQ(catalog.operators[16].signatures[0].parameters[1].value_kind, OperatorParameterValueKind::Enum);
  EXPECT_EQ(catalog.operators[19].signatures[0].parameters[0].value_kind, OperatorParameterValueKind::GatherSelector);
  EXPECT_EQ(catalog.operators[19].signatures[0].parameters[1].value_kind, OperatorParameterValueKind::Number);
}

// Pins the complete JSON of one entry, so that a field added, dropped, renamed or reordered
// anywhere in an entry, its signatures or its detail is noticed.
TEST(SeismicOperatorCatalogTest, CropEntryOnPostStack3D) {
  // Expected JSON of a parameter inside a signature. Fields without a value are left out here, so
  // a parameter without limits passes an empty bounds text, and one with limits passes a text that
  // starts with its own comma.
  auto spec = [](const std::string& name, const std::string& label, const std::string& description,
                 const std::string& units, const std::string& bounds) {
    return R"({"name":")" + name + R"(","label":")" + label + R"(","description":")" + description +
           R"(","value_kind":"number","required":true,"units":")" + units + R"(","options":[])" + bounds + "}";
  };
  // Expected JSON of the same parameter in the entry's parameter_docs. Unlike the signature form,
  // a missing default or limit is written as null, so both bounds are passed for each parameter
  // and the comma before them belongs to this helper.
  auto doc = [](const std::string& name, const std::string& label, const std::string& description,
                const std::string& units, const std::string& bounds) {
    return R"({"name":")" + name + R"(","label":")" + label + R"(","description":")" + description +
           R"(","value_kind":"number","required":true,"default_value":null,"units":")" + units + R"(","options":[],)" +
           bounds + "}";
  };
  // The bounds are descriptive strings, not numbers, because the limits depend on the dataset. The
  // text has no leading comma so that both forms can use it; the signature form adds the comma
  // where it is needed.
  const std::string z_bounds = R"("minimum":"dataset minimum","maximum":"dataset maximum")";
  const std::string no_bounds = R"("minimum":null,"maximum":null)";
  const std::string docs =
      "[" +
      // clang-format off
      doc("inline_min", "Inline Min", "Inclusive minimum inline index for the output subvolume.", "survey index", no_bounds) + "," +
      doc("inline_max", "Inline Max", "Inclusive maximum inline index for the output subvolume.", "survey index", no_bounds) + "," +
      doc("xline_min", "Xline Min", "Inclusive minimum crossline index for the output subvolume.", "survey index", no_bounds) + "," +
      doc("xline_max", "Xline Max", "Inclusive maximum crossline index for the output subvolume.", "survey index", no_bounds) + "," +
      // clang-format on
      doc("z_min_ms", "Z Min", "Inclusive minimum vertical bound for the output subvolume.", "ms", z_bounds) + "," +
      doc("z_max_ms", "Z Max", "Inclusive maximum vertical bound for the output subvolume.", "ms", z_bounds) + "]";
  // Six parameters in the same order as the docs. The inline and xline limits have no bounds and
  // so lose both keys, while the two vertical limits keep them.
  const std::string specs =
      "[" +
      // clang-format off
      spec("inline_min", "Inline Min", "Inclusive minimum inline index for the output subvolume.", "survey index", "") + "," +
      spec("inline_max", "Inline Max", "Inclusive maximum inline index for the output subvolume.", "survey index", "") + "," +
      spec("xline_min", "Xline Min", "Inclusive minimum crossline index for the output subvolume.", "survey index", "") + "," +
      spec("xline_max", "Xline Max", "Inclusive maximum crossline index for the output subvolume.", "survey index", "") + "," +
      spec("z_min_ms", "Z Min", "Inclusive minimum vertical bound for the output subvolume.", "ms", "," + z_bounds) + "," +
      spec("z_max_ms", "Z Max", "Inclusive maximum vertical bound for the output subvolume.", "ms", "," + z_bounds) + "]";
  // Pieces containing a bracket directly followed by a quote, as in the label "Crop (post-stack 3D
  // volume)", need the j delimiter, because that pair would end a plain raw string early. The
  // parameter text is inserted twice, since the signatures for the 3D volume and the 2D line
  // differ in kind and label but not in parameters.
  const std::string expected =
      R"({"id":"crop","provider":"quarvel","name":"Crop","group":"Subvolume","group_id":"subvolume",)"
      R"("description":"Terminal subvolume derivation that crops a post-stack survey.","family":"subvolume_processing",)"
      R"("execution_kind":"job","output_lifecycle":"derived_asset","stability":"preview","availability":"available",)"
      R"("tags":["seismic","subvolume","geometry"],"documentation":{"short_help":"Write a strict post-stack subvolume )"
      R"(bounded by inline, xline, and vertical windows.","help_markdown":"Crop is a terminal subvolume derivation. It )"
      // clang-format on
      R"(preserves sample values inside the requested bounds and emits a new geometry-limited seismic asset.",)"
      R"("help_url":null},"parameter_docs":)" +
      docs +
      R"j(,"signatures":[{"id":"crop/post_stack_3d_volume","label":"Crop (post-stack 3D volume)",)j"
      R"("description":"Crop signature for post-stack 3D volume inputs.","input_ports":[)" +
      input_port("post_stack3_d_volume") + R"(],"output_ports":[)" + output_port("post_stack3_d_volume") +
      R"(],"parameters":)" + specs +
      R"(},{"id":"crop/post_stack_2d_line","label":"post-stack 2D line","description":"Crop signature for )"
      R"(post-stack 2D line inputs.","input_ports":[)" +
      input_port("post_stack2_d_line") + R"(],"output_ports":[)" + output_port("post_stack2_d_line") +
      R"(],"parameters":)" + specs + R"(}],"request_contract":)" + contract("run_subvolume_processing_request") +
      R"(,"response_contract":)" + contract("run_subvolume_processing_response") +
      R"(,"detail":{"subvolume_processing":{"terminal_operation_id":"crop","layout_compatibility":"post-stack only",)"
      R"("preview_contract":)" +
      contract("preview_subvolume_processing_request") +
      R"(,"trace_local_prefix_supported":true,"planner_hint_summary":{"preferred_partitioning":"full_volume",)"
      R"("requires_full_volume":true,"checkpoint_safe":true,"memory_cost_class":"low","cpu_cost_class":"low",)"
      R"("io_cost_class":"medium","parallel_efficiency_class":"high"},"dependency_profile_summary":)"
      R"({"deterministic":true,"sample_dependency":"pointwise","sample_window_ms_hint":null,)"
      R"("spatial_dependency":"single_trace","inline_radius":0,"crossline_radius":0,)"
      R"("same_section_ephemeral_reuse_safe":false},"capabilities":{"trace_local_prefix_supported":true,)"
      R"("terminal_only":true}}}})";
  auto catalog = operator_catalog_for_trace_data(descriptor(SeismicLayout::PostStack3D));
  EXPECT_EQ(json::to_compact(catalog.operators[15]), expected);
  // Building the entry directly must give the same result as the catalog, which shows that the
  // catalog adds or changes nothing in the crop entry when it places it at index 15.
  EXPECT_EQ(json::to_compact(subvolume_operator_entry(SeismicLayout::PostStack3D)), expected);
}

// Checks one trace-local entry field by field, because the parts generated from the id and the
// family are the interesting ones: name and description are derived from "agc_rms" and the printed
// compatibility.
TEST(SeismicOperatorCatalogTest, AgcEntryOnPostStack3D) {
  auto catalog = operator_catalog_for_trace_data(descriptor(SeismicLayout::PostStack3D));
  auto value = json::to_value(catalog.operators[2]);
  // Serializes one field at a time, so a failure points at that field instead of showing two long
  // entry texts.
  auto text = [&](const char* key) { return json::to_compact(*value.find(key)); };
  EXPECT_EQ(text("name"), R"("Agc Rms")");
  EXPECT_EQ(text("group"), R"("Trace Local")");
  EXPECT_EQ(text("group_id"), R"("trace_local")");
  EXPECT_EQ(text("description"),
            R"("Trace-local seismic processing operator 'agc_rms' for any trace matrix datasets.")");
  EXPECT_EQ(text("family"), R"("trace_local_processing")");
  EXPECT_EQ(text("tags"), R"(["seismic","trace_local"])");
  // The default is the string "500.0" here, while the dependency profile below holds the number
  // 500.0. The two texts must be kept in step if the default window changes.
  EXPECT_EQ(text("parameter_docs"),
            R"([{"name":"window_ms","label":"Window","description":"Centered RMS window length used for AGC )"
            R"(balancing.","value_kind":"number","required":true,"default_value":"500.0","units":"ms","options":[],)"
            R"("minimum":"positive","maximum":null}])");
  EXPECT_EQ(text("request_contract"), contract("run_trace_local_processing_request"));
  EXPECT_EQ(text("response_contract"), contract("run_trace_local_processing_response"));
  // The window makes the operator depend on a bounded range of samples in a single trace, so the
  // profile gives a window hint and zero radii in both horizontal directions.
  EXPECT_EQ(text("detail"),
            R"({"trace_local_processing":{"operation_id":"agc_rms","scope":"trace-local",)"
            R"("layout_compatibility":"any trace matrix","preview_contract":)" +
                contract("preview_trace_local_processing_request") +
                R"(,"checkpoint_supported":true,"planner_hint_summary":{"preferred_partitioning":"tile_group",)"
                R"("requires_full_volume":false,"checkpoint_safe":true,"memory_cost_class":"medium",)"
                R"("cpu_cost_class":"medium","io_cost_class":"low","parallel_efficiency_class":"high"},)"
                R"("dependency_profile_summary":{"deterministic":true,"sample_dependency":"bounded_window",)"
                R"("sample_window_ms_hint":500.0,"spatial_dependency":"single_trace","inline_radius":0,)"
                R"("crossline_radius":0,"same_section_ephemeral_reuse_safe":true},"capabilities":)"
                R"({"checkpoint_supported":true,"secondary_volume_input_supported":false}}})");
  const auto& sig = catalog.operators[2].signatures[0];
  // Shows how the parameter doc above turns into a signature parameter: name, texts, default and
  // units are carried over, while the null maximum disappears.
  EXPECT_EQ(json::to_compact(sig),
            R"j({"id":"agc_rms/post_stack_3d_volume","label":"Agc Rms (post-stack 3D volume)","description":"Agc Rms )j"
            R"(signature for post-stack 3D volume inputs.","input_ports":[)" +
                input_port("post_stack3_d_volume") + R"(],"output_ports":[)" + output_port("post_stack3_d_volume") +
                R"(],"parameters":[{"name":"window_ms","label":"Window","description":"Centered RMS window length )"
                R"(used for AGC balancing.","value_kind":"number","required":true,"default_value":"500.0",)"
                R"("units":"ms","options":[],"minimum":"positive"}]})");
}

// Covers a gather operator on a 2D dataset, where the second signature is the one marked as the
// dataset's own.
TEST(SeismicOperatorCatalogTest, StretchMuteEntryOnPreStack2DOffset) {
  // The velocity model is listed as asset_reference here but stays velocity_model in the parameter
  // docs of the expected entry. The absent units and maximum are omitted, whereas the docs write
  // them as null.
  const std::string specs =
      R"([{"name":"velocity_model","label":"Velocity Model","description":"Velocity definition used to evaluate )"
      R"(NMO stretch.","value_kind":"asset_reference","required":true,"options":[]},{"name":"max_stretch_ratio",)"
      R"("label":"Max Stretch Ratio","description":"Maximum allowed fractional NMO stretch before muting.",)"
      R"("value_kind":"number","required":true,"default_value":"0.3","options":[],"minimum":"0"}])";
  // The 3D signature comes first with a plain label even though the dataset is 2D, because
  // signature order follows the layout codes and not the dataset.
  const std::string expected =
      R"({"id":"stretch_mute","provider":"quarvel","name":"Stretch Mute","group":"Gather","group_id":"gather",)"
      R"("description":"Gather-native seismic processing operator 'stretch_mute' for prestack offset only datasets.",)"
      R"("family":"gather_processing","execution_kind":"job","output_lifecycle":"derived_asset","stability":"preview",)"
      R"("availability":"available","tags":["seismic","gather"],"documentation":{"short_help":"Mute samples that )"
      R"(exceed an allowed NMO stretch ratio.","help_markdown":"Stretch Mute suppresses samples where NMO correction )"
      R"(would introduce excessive temporal stretch. It relies on the same velocity model family as NMO-style )"
      R"(workflows.","help_url":null},"parameter_docs":[{"name":"velocity_model","label":"Velocity Model",)"
      R"("description":"Velocity definition used to evaluate NMO stretch.","value_kind":"velocity_model",)"
      R"("required":true,"default_value":null,"units":null,"options":[],"minimum":null,"maximum":null},)"
      R"({"name":"max_stretch_ratio","label":"Max Stretch Ratio","description":"Maximum allowed fractional NMO )"
      R"(stretch before muting.","value_kind":"number","required":true,"default_value":"0.3","units":null,)"
      R"("options":[],"minimum":"0","maximum":null}],"signatures":[{"id":"stretch_mute/pre_stack_3d_offset_volume",)"
      R"("label":"prestack 3D offset volume","description":"Stretch Mute signature for prestack 3D offset volume )"
      R"(inputs.","input_ports":[)" +
      input_port("pre_stack3_d_offset_volume") + R"(],"output_ports":[)" + output_port("pre_stack3_d_offset_volume") +
      R"(],"parameters":)" + specs +
      R"j(},{"id":"stretch_mute/pre_stack_2d_offset_line","label":"Stretch Mute (prestack 2D offset line)",)j"
      R"("description":"Stretch Mute signature for prestack 2D offset line inputs.","input_ports":[)" +
      input_port("pre_stack2_d_offset_line") + R"(],"output_ports":[)" + output_port("pre_stack2_d_offset_line") +
      R"(],"parameters":)" + specs + R"(}],"request_contract":)" + contract("run_gather_processing_request") +
      R"(,"response_contract":)" + contract("run_gather_processing_response") +
      R"(,"detail":{"gather_processing":{"operation_id":"stretch_mute","scope":"gather-matrix",)"
      R"("layout_compatibility":"prestack offset only","preview_contract":)" +
      contract("preview_gather_processing_request") +
      R"(,"trace_local_prefix_supported":true,"planner_hint_summary":{"preferred_partitioning":"gather_group",)"
      R"("requires_full_volume":false,"checkpoint_safe":true,"memory_cost_class":"medium","cpu_cost_class":"high",)"
      R"("io_cost_class":"medium","parallel_efficiency_class":"medium"},"dependency_profile_summary":)"
      R"({"deterministic":true,"sample_dependency":"whole_trace","sample_window_ms_hint":null,)"
      R"("spatial_dependency":"gather_neighborhood","inline_radius":0,"crossline_radius":0,)"
      R"("same_section_ephemeral_reuse_safe":false},"capabilities":{"trace_local_prefix_supported":true}}}})";
  auto catalog = operator_catalog_for_trace_data(descriptor(SeismicLayout::PreStack2DOffset));
  EXPECT_EQ(json::to_compact(catalog.operators[17]), expected);
}

// Compares the same entry on a supported and an unsupported layout. Just the availability and the
// signature labels may differ, which is why these are the parameters of the lambdas below.
TEST(SeismicOperatorCatalogTest, VelocityScanEntryOnPreStack3DOffsetAndPostStack) {
  // The two velocity limits have no minimum or default, but the step must be positive. These texts
  // go into both signatures unchanged.
  const std::string params =
      R"([{"name":"gather_selector","label":"Gather Selector","description":"Selects the prestack gather to )"
      R"(analyze.","value_kind":"gather_selector","required":true,"options":[]},{"name":"velocity_min_m_per_s",)"
      R"("label":"Velocity Min","description":"Minimum scan velocity.","value_kind":"number","required":true,)"
      R"("units":"m/s","options":[]},{"name":"velocity_max_m_per_s","label":"Velocity Max","description":"Maximum )"
      R"(scan velocity.","value_kind":"number","required":true,"units":"m/s","options":[]},)"
      R"({"name":"velocity_step_m_per_s","label":"Velocity Step","description":"Sampling increment in velocity )"
      R"(space.","value_kind":"number","required":true,"units":"m/s","options":[],"minimum":"positive"}])";
  // Both outputs are analysis results with kinds of their own, so they do not follow the input
  // kind as derived assets do. The picked velocity function may be absent, which takes two
  // matching settings: required is false and the multiplicity is optional_one.
  const std::string outputs = "[" +
                              port("semblance", "Semblance Panel", "Analysis panel produced from the selected gather.",
                                   "output", "semblance_panel", true, "one", "analysis") +
                              "," +
                              port("velocity_function", "Velocity Function", "Optional autopicked velocity function.",
                                   "output", "velocity_function", false, "optional_one", "analysis_pick") +
                              "]";
  // Ids, order and ports stay the same for every call; the labels are passed in because they
  // depend on which kind, if any, is the dataset's own.
  auto signatures = [&](const std::string& label3d, const std::string& label2d) {
    return R"([{"id":"velocity_scan/pre_stack_3d_offset_volume","label":")" + label3d +
           R"(","description":"Velocity Scan signature for prestack 3D offset volume inputs.","input_ports":[)" +
           input_port("pre_stack3_d_offset_volume") + R"(],"output_ports":)" + outputs + R"(,"parameters":)" + params +
           R"(},{"id":"velocity_scan/pre_stack_2d_offset_line","label":")" + label2d +
           R"(","description":"Velocity Scan signature for prestack 2D offset line inputs.","input_ports":[)" +
           input_port("pre_stack2_d_offset_line") + R"(],"output_ports":)" + outputs + R"(,"parameters":)" + params +
           "}]";
  };
  // This entry departs from the registration defaults: it runs immediately instead of as a job and
  // yields analysis output instead of a derived asset. Its detail also has no preview contract, in
  // line with preview_supported being false.
  auto entry = [&](const std::string& availability, const std::string& sigs) {
    return R"({"id":"velocity_scan","provider":"quarvel","name":"Velocity Scan","group":"Analysis",)"
           R"("group_id":"analysis","description":"Prestack offset-gather semblance scan with optional autopick )"
           R"(output.","family":"seismic_analysis","execution_kind":"immediate","output_lifecycle":"analysis_only",)"
           R"("stability":"preview","availability":)" +
           availability +
           R"(,"tags":["seismic","analysis","velocity"],"documentation":{"short_help":"Compute a prestack )"
           R"(offset-gather semblance panel with optional picked velocity guidance.","help_markdown":"Velocity Scan )"
           R"(is an analysis workflow over offset gathers. It does not materialize a derived seismic asset; instead )"
           R"(it returns semblance-style analysis output for interpretation and picking.","help_url":null},)"
           R"("parameter_docs":[{"name":"gather_selector","label":"Gather Selector","description":"Selects the )"
           R"(prestack gather to analyze.","value_kind":"gather_selector","required":true,"default_value":null,)"
           R"("units":null,"options":[],"minimum":null,"maximum":null},{"name":"velocity_min_m_per_s",)"
           R"("label":"Velocity Min","description":"Minimum scan velocity.","value_kind":"number","required":true,)"
           R"("default_value":null,"units":"m/s","options":[],"minimum":null,"maximum":null},)"
           R"({"name":"velocity_max_m_per_s","label":"Velocity Max","description":"Maximum scan velocity.",)"
           R"("value_kind":"number","required":true,"default_value":null,"units":"m/s","options":[],"minimum":null,)"
           R"("maximum":null},{"name":"velocity_step_m_per_s","label":"Velocity Step","description":"Sampling )"
           R"(increment in velocity space.","value_kind":"number","required":true,"default_value":null,)"
           R"("units":"m/s","options":[],"minimum":"positive","maximum":null}],"signatures":)" +
           sigs + R"(,"request_contract":)" + contract("velocity_scan_request") + R"(,"response_contract":)" +
           contract("velocity_scan_response") +
           R"(,"detail":{"seismic_analysis":{"analysis_kind":"velocity_scan","layout_compatibility":"prestack )"
           R"(offset only","output_kind":"semblance_panel","planner_hint_summary":{"preferred_partitioning":)"
           R"("gather_group","requires_full_volume":false,"checkpoint_safe":false,"memory_cost_class":"medium",)"
           R"("cpu_cost_class":"high","io_cost_class":"medium","parallel_efficiency_class":"medium"},)"
           R"("dependency_profile_summary":{"deterministic":true,"sample_dependency":"whole_trace",)"
           R"("sample_window_ms_hint":null,"spatial_dependency":"gather_neighborhood","inline_radius":0,)"
           R"("crossline_radius":0,"same_section_ephemeral_reuse_safe":false},"capabilities":)"
           R"({"preview_supported":false,"autopick_output_supported":true}}}})";
  };
  auto prestack = operator_catalog_for_trace_data(descriptor(SeismicLayout::PreStack3DOffset));
  // The 3D offset kind is the dataset's own here, so the first label carries the operator name and
  // the second does not.
  EXPECT_EQ(
      json::to_compact(prestack.operators[19]),
      entry(R"("available")", signatures("Velocity Scan (prestack 3D offset volume)", "prestack 2D offset line")));
  auto post = operator_catalog_for_trace_data(descriptor(SeismicLayout::PostStack3D));
  // With a post-stack dataset neither signature matches, so both labels are plain, yet the
  // signatures, ports and contracts remain listed for the unavailable operator.
  EXPECT_EQ(json::to_compact(post.operators[19]),
            entry(R"({"unavailable":{"reasons":["requires prestack offset only but asset layout is PostStack3D"]}})",
                  signatures("prestack 3D offset volume", "prestack 2D offset line")));
}

// Samples generated texts from several families, concentrating on what the full JSON tests above
// do not reach: the neighborhood operators and volume_arithmetic.
TEST(SeismicOperatorCatalogTest, EntryTextsPerFamily) {
  auto catalog = operator_catalog_for_trace_data(descriptor(SeismicLayout::PostStack3D));
  // Pairs a catalog index with its display name. The names have each word capitalized in the same
  // way, so abbreviations read "Rms" and "Nmo", not in full capitals.
  const std::vector<std::pair<std::size_t, std::string>> names = {{0, "Amplitude Scalar"},
                                                                  {1, "Trace Rms Normalize"},
                                                                  {2, "Agc Rms"},
                                                                  {13, "Local Volume Stats"},
                                                                  {14, "Dip"},
                                                                  {15, "Crop"},
                                                                  {16, "Nmo Correction"},
                                                                  {19, "Velocity Scan"}};
  for (const auto& [i, name] : names) EXPECT_EQ(catalog.operators[i].name, name);
  EXPECT_EQ(catalog.operators[13].description,
            "Post-stack neighborhood seismic operator 'local_volume_stats' for post-stack only datasets.");
  EXPECT_EQ(catalog.operators[13].group, "Post-Stack Neighborhood");
  EXPECT_EQ(json::to_compact(catalog.operators[13].tags), R"(["seismic","post_stack_neighborhood"])");
  EXPECT_EQ(json::to_compact(catalog.operators[13].request_contract),
            contract("run_post_stack_neighborhood_processing_request"));
  // Dip looks at neighboring traces as well as a time window: the profile has a radius of 1 in
  // both directions and a 24 ms hint, in contrast to the zero radii of the trace-local AGC entry.
  EXPECT_EQ(json::to_compact(catalog.operators[14].detail),
            R"({"post_stack_neighborhood_processing":{"operation_id":"dip","scope":"post-stack-neighborhood",)"
            R"("layout_compatibility":"post-stack only","preview_contract":)" +
                contract("preview_post_stack_neighborhood_processing_request") +
                R"(,"trace_local_prefix_supported":true,"planner_hint_summary":{"preferred_partitioning":"tile_group",)"
                R"("requires_full_volume":false,"checkpoint_safe":true,"memory_cost_class":"high",)"
                R"("cpu_cost_class":"high","io_cost_class":"high","parallel_efficiency_class":"low"},)"
                R"("dependency_profile_summary":{"deterministic":true,"sample_dependency":"bounded_window",)"
                R"("sample_window_ms_hint":24.0,"spatial_dependency":"section_neighborhood","inline_radius":1,)"
                R"("crossline_radius":1,"same_section_ephemeral_reuse_safe":true},"capabilities":)"
                R"({"trace_local_prefix_supported":true}}})");
  EXPECT_EQ(catalog.operators[11].description,
            "Trace-local seismic processing operator 'volume_arithmetic' for any trace matrix datasets.");
  // std::get throws if the detail holds another alternative, so this line also fails when
  // volume_arithmetic is registered under a different family. The AGC entry shows the opposite
  // value, false, for the same capability.
  EXPECT_TRUE(std::get<ops::TraceLocalProcessingDetail>(catalog.operators[11].detail)
                  .capabilities.secondary_volume_input_supported);
}

TEST(SeismicCatalogHelpersTest, TitleCase) {
  // The text "__a__b_" splits into empty pieces around "a" and "b"; dropping the empty ones leaves
  // "A B" with a single space and none at the ends. In "x1_2y" the second piece begins with a
  // digit, which has no upper case, and the y after it stays lower-case.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"agc_rms", "Agc Rms"}, {"trace_rms_normalize", "Trace Rms Normalize"},
      {"__a__b_", "A B"},     {"", ""},
      {"dip", "Dip"},         {"x1_2y", "X1 2y"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(title_case(in), out) << in;
}

TEST(SeismicCatalogHelpersTest, ParameterValueKinds) {
  // Several spellings share one kind: "usize" and "i32" count as integers, and "velocity_model" as
  // an asset reference. The last two rows fix the fallback: matching is case-sensitive and an
  // unrecognized text becomes Number, so a misspelled kind is not reported as an error.
  const std::vector<std::pair<std::string, OperatorParameterValueKind>> cases = {
      {"integer", OperatorParameterValueKind::Integer},
      {"usize", OperatorParameterValueKind::Integer},
      {"i32", OperatorParameterValueKind::Integer},
      {"boolean", OperatorParameterValueKind::Boolean},
      {"bool", OperatorParameterValueKind::Boolean},
      {"string", OperatorParameterValueKind::String},
      {"enum", OperatorParameterValueKind::Enum},
      {"asset_reference", OperatorParameterValueKind::AssetReference},
      {"velocity_model", OperatorParameterValueKind::AssetReference},
      {"volume_reference", OperatorParameterValueKind::AssetReference},
      {"gather_selector", OperatorParameterValueKind::GatherSelector},
      {"window", OperatorParameterValueKind::Window},
      {"number", OperatorParameterValueKind::Number},
      {"Enum", OperatorParameterValueKind::Number},
      {"seismic_asset_ref", OperatorParameterValueKind::Number},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(parameter_value_kind(text), kind) << text;
}

TEST(SeismicCatalogHelpersTest, AssetKindTextsAndLayouts) {
  EXPECT_EQ(canonical_asset_kind_id(CanonicalAssetKind::PostStack3DVolume), "post_stack_3d_volume");
  // The JSON name and the identifier text of the same kind differ in where the underscore falls,
  // so one cannot be used to look up the other.
  EXPECT_EQ(json::to_compact(CanonicalAssetKind::PostStack3DVolume), R"("post_stack3_d_volume")");
  EXPECT_EQ(canonical_asset_kind_id(CanonicalAssetKind::VelocityVolume3D), "velocity_volume_3d");
  // Some kinds have no separate label and show their id text, as here and for the well log below,
  // while the semblance panel has a label with a space.
  EXPECT_EQ(canonical_asset_kind_label(CanonicalAssetKind::VelocityVolume3D), "velocity_volume_3d");
  EXPECT_EQ(canonical_asset_kind_label(CanonicalAssetKind::PreStack3DUnknownAxisVolume), "prestack 3D volume");
  EXPECT_EQ(canonical_asset_kind_label(CanonicalAssetKind::CmpGatherSet), "CMP gather set");
  EXPECT_EQ(canonical_asset_kind_label(CanonicalAssetKind::SemblancePanel), "semblance panel");
  EXPECT_EQ(canonical_asset_kind_label(CanonicalAssetKind::WellLog), "well_log");
  // Layout code n maps to kind value n + 1, so code 0 gives 1 and code 10 gives 11, and kind value
  // 0 does not come from any of these layouts. Reordering either enumeration breaks this relation.
  for (std::uint32_t code = 0; code <= 10; ++code)
    EXPECT_EQ(static_cast<std::uint32_t>(canonical_asset_kind_for_layout(static_cast<SeismicLayout>(code))), code + 1);

  // Turns kinds into their id texts so that a failed comparison prints readable names. The
  // comparison covers order too, and that order is the one in which signatures are listed.
  auto ids = [](const std::vector<CanonicalAssetKind>& kinds) {
    std::vector<std::string> out;
    for (auto k : kinds) out.emplace_back(canonical_asset_kind_id(k));
    return out;
  };
  EXPECT_EQ(ids(supported_asset_kinds(ProcessingLayoutCompatibility::PostStackOnly)),
            (std::vector<std::string>{"post_stack_3d_volume", "post_stack_2d_line"}));
  EXPECT_EQ(ids(supported_asset_kinds(ProcessingLayoutCompatibility::PreStackOffsetOnly)),
            (std::vector<std::string>{"pre_stack_3d_offset_volume", "pre_stack_2d_offset_line"}));
  // The unstructured collection is excluded, which leaves ten of the eleven layout kinds; this is
  // the 10 in the signature counts at the top.
  EXPECT_EQ(supported_asset_kinds(ProcessingLayoutCompatibility::AnyTraceMatrix).size(), 10u);
}

// The accessors must return exactly what the operation's own metadata gives, so that the hints
// read by the identity code cannot differ from those shown in the catalog.
TEST(SeismicCatalogHelpersTest, PlannerHintAccessorsMatchMetadata) {
  // Runs over the prototypes rather than a fixed list, so an operator added to the prototypes is
  // covered without changing this test.
  for (const auto& op : trace_local_operator_prototypes())
    EXPECT_EQ(trace_local_operator_planner_hints(op), processing::planner_hints(op));
  for (const auto& op : post_stack_neighborhood_operator_prototypes())
    EXPECT_EQ(post_stack_neighborhood_operator_planner_hints(op), processing::planner_hints(op));
  for (const auto& op : gather_operator_prototypes())
    EXPECT_EQ(gather_operator_planner_hints(op), processing::planner_hints(op));
  // Crop is a single operation type and not a variant like the others, so its hints come from a
  // member function on a default-constructed value.
  EXPECT_EQ(subvolume_operator_planner_hints(processing::SubvolumeCropOperation{}),
            processing::SubvolumeCropOperation{}.planner_hints());
  // Prototypes hold concrete values where the operation needs them: stretch_mute has a constant
  // velocity of 2000.0 m/s, and its ratio of 0.3 agrees with the default "0.3" shown in its
  // parameter docs.
  EXPECT_EQ(
      json::to_compact(gather_operator_prototypes()[1]),
      R"({"stretch_mute":{"velocity_model":{"constant_velocity":{"velocity_m_per_s":2000.0}},"max_stretch_ratio":0.3}})");
}

}  // namespace
}  // namespace quarvel_seismic::contracts::operator_catalog
