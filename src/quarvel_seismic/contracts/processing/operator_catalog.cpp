/*
 * Builds the operator catalog for one trace-data asset. Operators that do not fit the asset's
 * layout are listed too, marked unavailable with a reason. For each operator the code fills a
 * family-specific detail from the processing metadata, base_registration adds the constants of the
 * family, and the caller adds id, name, documentation and compatibility. register_seismic_operator
 * then turns that registration into an entry, deriving availability and signatures from the
 * compatibility. The family is never passed along separately: it follows from which detail type
 * the registration holds.
 */
#include "quarvel_seismic/contracts/processing/operator_catalog.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_seismic::contracts::operator_catalog {

namespace ops = quarvel_operators;

namespace {

// Registration constants of one family.
struct FamilyConstants {
  std::string group;
  std::string group_id;
  std::vector<std::string> tags;
  ops::OperatorExecutionKind execution_kind;
  ops::OperatorOutputLifecycle output_lifecycle;
  ops::OperatorStability stability;
  // The contract fields hold bare ids; contract_ref adds the schema id when an entry is built.
  std::string request_contract;
  std::string response_contract;
  std::optional<std::string> preview_contract;  // none for the analysis
};

// A processing job family: its contracts are named after its group id.
FamilyConstants job_family(std::string group, const std::string& group_id, std::vector<std::string> tags) {
  // The values are positional and must follow the field order of FamilyConstants. The contract ids
  // are all strings, so a swap would still compile. For the group id "gather" they become
  // run_gather_processing_request, run_gather_processing_response and
  // preview_gather_processing_request.
  return {std::move(group),
          group_id,
          std::move(tags),
          ops::OperatorExecutionKind::Job,
          ops::OperatorOutputLifecycle::DerivedAsset,
          ops::OperatorStability::Preview,
          fmt::format("run_{}_processing_request", group_id),
          fmt::format("run_{}_processing_response", group_id),
          fmt::format("preview_{}_processing_request", group_id)};
}

// Built on the first call and kept for the rest of the program, so callers may hold the reference.
// The other constants functions work the same way.
const FamilyConstants& trace_local_constants() {
  static const FamilyConstants c = job_family("Trace Local", "trace_local", {"seismic", "trace_local"});
  return c;
}

const FamilyConstants& post_stack_neighborhood_constants() {
  static const FamilyConstants c =
      job_family("Post-Stack Neighborhood", "post_stack_neighborhood", {"seismic", "post_stack_neighborhood"});
  return c;
}

const FamilyConstants& subvolume_constants() {
  static const FamilyConstants c = job_family("Subvolume", "subvolume", {"seismic", "subvolume", "geometry"});
  return c;
}

const FamilyConstants& gather_constants() {
  static const FamilyConstants c = job_family("Gather", "gather", {"seismic", "gather"});
  return c;
}

// Written out in full because job_family does not fit: the scan runs immediately, yields no
// derived asset, has contract ids without the run_ prefix and has no preview contract.
const FamilyConstants& analysis_constants() {
  static const FamilyConstants c{"Analysis",
                                 "analysis",
                                 {"seismic", "analysis", "velocity"},
                                 ops::OperatorExecutionKind::Immediate,
                                 ops::OperatorOutputLifecycle::AnalysisOnly,
                                 ops::OperatorStability::Preview,
                                 "velocity_scan_request",
                                 "velocity_scan_response",
                                 std::nullopt};
  return c;
}

// Copies the constants, since c is shared by the whole family. The caller must still set id, name,
// description, layout_compatibility, documentation and parameter_docs before registering the
// result.
SeismicOperatorRegistration base_registration(const FamilyConstants& c, SeismicCatalogDetailRegistration detail) {
  SeismicOperatorRegistration r;
  r.detail = std::move(detail);
  r.tags = c.tags;
  r.group = c.group;
  r.group_id = c.group_id;
  r.request_contract_id = c.request_contract;
  r.response_contract_id = c.response_contract;
  r.execution_kind = c.execution_kind;
  r.output_lifecycle = c.output_lifecycle;
  r.stability = c.stability;
  return r;
}

// The id goes into signature ids, the label into text for people. For a number of kinds the label
// simply repeats the id.
struct KindText {
  std::string_view id;
  std::string_view label;
};

// In the order of CanonicalAssetKind.
constexpr std::array<KindText, 28> kKindTexts = {{
    {"seismic_trace_data", "seismic_trace_data"},
    {"post_stack_3d_volume", "post-stack 3D volume"},
    {"post_stack_2d_line", "post-stack 2D line"},
    {"pre_stack_3d_offset_volume", "prestack 3D offset volume"},
    {"pre_stack_3d_angle_volume", "prestack 3D angle volume"},
    {"pre_stack_3d_azimuth_volume", "prestack 3D azimuth volume"},
    {"pre_stack_3d_unknown_axis_volume", "prestack 3D volume"},
    {"pre_stack_2d_offset_line", "prestack 2D offset line"},
    {"shot_gather_set", "shot gather set"},
    {"receiver_gather_set", "receiver gather set"},
    {"cmp_gather_set", "CMP gather set"},
    {"unstructured_trace_collection", "unstructured_trace_collection"},
    {"seismic_attribute_volume", "seismic_attribute_volume"},
    {"velocity_volume_3d", "velocity_volume_3d"},
    {"seismic_bin_grid", "seismic_bin_grid"},
    {"seismic_line_geometry", "seismic_line_geometry"},
    {"horizon_surface", "horizon_surface"},
    {"fault_surface_set", "fault_surface_set"},
    {"geobody_volume", "geobody_volume"},
    {"well", "well"},
    {"wellbore", "wellbore"},
    {"wellbore_trajectory", "wellbore_trajectory"},
    {"well_log", "well_log"},
    {"well_marker_set", "well_marker_set"},
    {"time_depth_model", "time_depth_model"},
    {"amplitude_profile", "amplitude_profile"},
    {"semblance_panel", "semblance panel"},
    {"velocity_function", "velocity function"},
}};

// fmt::runtime switches off the compile-time check of the format string, so a template asking for
// more than these two arguments throws only when the catalog is built. The first placeholder takes
// the operator id and the second the layout label, as in "operator 'offset_mute' for prestack
// offset only datasets".
template <typename Capabilities>
std::string family_description(const char* templ,
                               const processing::ProcessingOperatorCatalogMetadata<Capabilities>& m) {
  return fmt::format(fmt::runtime(templ), m.operator_id, processing::label(m.compatibility));
}

}  // namespace

// The table is indexed by the position of the held detail type, so its order must match the
// alternatives of SeismicCatalogDetailRegistration. A new alternative needs a row at the same
// position; nothing here checks that.
OperatorFamily family(const SeismicCatalogDetailRegistration& detail) {
  static constexpr OperatorFamily families[] = {
      OperatorFamily::TraceLocalProcessing, OperatorFamily::PostStackNeighborhoodProcessing,
      OperatorFamily::SubvolumeProcessing, OperatorFamily::GatherProcessing, OperatorFamily::SeismicAnalysis};
  return families[detail.index()];
}

// Moves whichever detail is held into the wider OperatorDetail, so every registration alternative
// has to be convertible to it. The argument is used up.
OperatorDetail into_detail(SeismicCatalogDetailRegistration detail) {
  return std::visit([](auto&& d) { return OperatorDetail(std::move(d)); }, std::move(detail));
}

OperatorContractRef contract_ref(std::string_view contract_id) {
  return OperatorContractRef{std::string(kSeismicContractSchemaId), std::string(contract_id)};
}

// Splits at underscores and raises the first letter of each piece: "nmo_correction" gives the
// pieces "nmo" and "correction" and becomes "Nmo Correction". Later letters stay as they are, so
// abbreviations are not restored to capitals.
std::string title_case(std::string_view identifier) {
  std::string out;
  std::size_t i = 0;
  // The index may equal the size, after a trailing underscore or for empty input. That pass finds
  // an empty piece, adds nothing and moves the index past the end, which stops the loop.
  while (i <= identifier.size()) {
    std::size_t end = identifier.find('_', i);
    if (end == std::string_view::npos) end = identifier.size();
    std::string_view piece = identifier.substr(i, end - i);
    // Leading, trailing and doubled underscores give empty pieces. Skipping them keeps stray
    // spaces out of the result.
    if (!piece.empty()) {
      if (!out.empty()) out += ' ';
      std::size_t pos = 0;
      // Moves pos past the whole first character, so the rest of the piece is copied from a
      // character boundary even when that character takes several bytes.
      char32_t first = quarvel_platform::text::next_code_point(piece, pos);
      // Identifiers are ASCII; other first letters are kept as they are.
      if (first >= U'a' && first <= U'z') first = first - U'a' + U'A';
      quarvel_platform::text::append_utf8(out, first);
      out.append(piece.substr(pos));
    }
    i = end + 1;
  }
  return out;
}

// The enumerator's value is the row number, so kind must be one of the 28 listed kinds, and a new
// enumerator needs its row at the same place. There is no range check. The returned view points at
// static text.
std::string_view canonical_asset_kind_id(CanonicalAssetKind kind) {
  return kKindTexts[static_cast<std::size_t>(kind)].id;
}

std::string_view canonical_asset_kind_label(CanonicalAssetKind kind) {
  return kKindTexts[static_cast<std::size_t>(kind)].label;
}

// Tries the layout codes in ascending order and collects the asset kind of each layout that the
// compatibility accepts. This order becomes the order of an entry's signatures, and a
// compatibility that accepts none of these layouts yields no signatures.
std::vector<CanonicalAssetKind> supported_asset_kinds(ProcessingLayoutCompatibility compatibility) {
  std::vector<CanonicalAssetKind> kinds;
  // Layout code 10, the unstructured collection, is never a signature kind.
  for (std::uint32_t code = 0; code <= 9; ++code) {
    auto layout = static_cast<SeismicLayout>(code);
    if (processing::supports_layout(compatibility, layout)) kinds.push_back(canonical_asset_kind_for_layout(layout));
  }
  return kinds;
}

// Applies the same supports_layout test that selects the signature kinds, but to the asset's own
// layout. The reason names both sides, beginning for instance with "requires prestack offset only
// but asset layout is".
OperatorAvailability availability_for_layout(ProcessingLayoutCompatibility compatibility, SeismicLayout layout) {
  if (processing::supports_layout(compatibility, layout)) return ops::OperatorAvailable{};
  return ops::OperatorUnavailable{
      {fmt::format("requires {} but asset layout is {}", processing::label(compatibility), printed_name(layout))}};
}

// Input ports made here are mandatory and take exactly one asset.
OperatorPortSpec asset_input_port(std::string name, std::string label, std::string description,
                                  CanonicalAssetKind kind) {
  OperatorPortSpec p;
  p.name = std::move(name);
  p.label = std::move(label);
  p.description = std::move(description);
  p.direction = ops::OperatorPortDirection::Input;
  p.asset_kind = kind;
  p.required = true;
  p.multiplicity = ops::OperatorPortMultiplicity::One;
  p.semantic_role = "source";
  return p;
}

// Output ports made here are mandatory too; the role is left to the caller because a derived asset
// and an analysis panel differ in it.
OperatorPortSpec asset_output_port(std::string name, std::string label, std::string description,
                                   CanonicalAssetKind kind, std::string semantic_role) {
  OperatorPortSpec p;
  p.name = std::move(name);
  p.label = std::move(label);
  p.description = std::move(description);
  p.direction = ops::OperatorPortDirection::Output;
  p.asset_kind = kind;
  p.required = true;
  p.multiplicity = ops::OperatorPortMultiplicity::One;
  p.semantic_role = std::move(semantic_role);
  return p;
}

// A processing family returns an asset of the same kind as its input. The analysis ignores kind:
// it gives a semblance panel and possibly a velocity function, whatever the gather came from.
std::vector<OperatorPortSpec> output_ports_for_family(OperatorFamily family, CanonicalAssetKind kind) {
  if (family == OperatorFamily::SeismicAnalysis) {
    // Filled by hand because asset_output_port fixes the port as required with multiplicity One,
    // while the autopick may be absent.
    OperatorPortSpec pick;
    pick.name = "velocity_function";
    pick.label = "Velocity Function";
    pick.description = "Optional autopicked velocity function.";
    pick.direction = ops::OperatorPortDirection::Output;
    pick.asset_kind = CanonicalAssetKind::VelocityFunction;
    pick.required = false;
    pick.multiplicity = ops::OperatorPortMultiplicity::OptionalOne;
    pick.semantic_role = "analysis_pick";
    return {asset_output_port("semblance", "Semblance Panel", "Analysis panel produced from the selected gather.",
                              CanonicalAssetKind::SemblancePanel, "analysis"),
            std::move(pick)};
  }
  return {asset_output_port("output", "Output", "Derived canonical output asset.", kind, "derived")};
}

// Folds the spellings used in the parameter docs into the catalog's value kinds: "integer",
// "usize" and "i32" all become Integer.
OperatorParameterValueKind parameter_value_kind(std::string_view value_kind) {
  if (value_kind == "integer" || value_kind == "usize" || value_kind == "i32")
    return OperatorParameterValueKind::Integer;
  if (value_kind == "boolean" || value_kind == "bool") return OperatorParameterValueKind::Boolean;
  if (value_kind == "string") return OperatorParameterValueKind::String;
  if (value_kind == "enum") return OperatorParameterValueKind::Enum;
  if (value_kind == "asset_reference" || value_kind == "velocity_model" || value_kind == "volume_reference")
    return OperatorParameterValueKind::AssetReference;
  if (value_kind == "gather_selector") return OperatorParameterValueKind::GatherSelector;
  if (value_kind == "window") return OperatorParameterValueKind::Window;
  // Any spelling not listed above counts as a number. A new kind that is not numeric therefore
  // needs its own branch, or an override like the one for "seismic_asset_ref" in
  // operator_parameter_specs.
  return OperatorParameterValueKind::Number;
}

// Turns parameter docs into request parameters in the same order. Only volume_arithmetic is
// treated specially: its second volume arrives through an input port, so the store path is dropped
// from the parameters.
std::vector<OperatorParameterSpec> operator_parameter_specs(std::string_view entry_id,
                                                            const std::vector<OperatorParameterDoc>& docs) {
  const bool volume_arithmetic = entry_id == "volume_arithmetic";
  std::vector<OperatorParameterSpec> specs;
  specs.reserve(docs.size());
  for (const auto& d : docs) {
    // The operation's own path field is never a request parameter.
    if (volume_arithmetic && d.name == "secondary_store_path") continue;
    OperatorParameterSpec s;
    s.name = d.name;
    s.label = d.label;
    s.description = d.description;
    // Must come before the override below, because parameter_value_kind knows nothing of
    // "seismic_asset_ref" and would leave it as Number.
    s.value_kind = parameter_value_kind(d.value_kind);
    // The secondary volume is a reference to an asset, not a number.
    if (volume_arithmetic && d.value_kind == "seismic_asset_ref")
      s.value_kind = OperatorParameterValueKind::AssetReference;
    s.required = d.required;
    s.default_value = d.default_value;
    s.units = d.units;
    s.options = d.options;
    s.minimum = d.minimum;
    s.maximum = d.maximum;
    specs.push_back(std::move(s));
  }
  return specs;
}

// Makes one signature per asset kind the operator supports, not just for the asset at hand. The
// layout decides only which signature carries the operator's name in its label, so an operator
// that is unavailable for this asset still shows what it would accept.
std::vector<OperatorSignature> operator_signatures_for_registration(std::string_view entry_id,
                                                                    std::string_view display_name,
                                                                    ProcessingLayoutCompatibility compatibility,
                                                                    OperatorFamily family, SeismicLayout layout,
                                                                    const std::vector<OperatorParameterDoc>& docs) {
  const CanonicalAssetKind own = canonical_asset_kind_for_layout(layout);
  // Worked out once, as the parameters do not depend on the asset kind; each signature gets its
  // own copy.
  const auto parameters = operator_parameter_specs(entry_id, docs);
  std::vector<OperatorSignature> signatures;
  for (CanonicalAssetKind kind : supported_asset_kinds(compatibility)) {
    const std::string_view kind_label = canonical_asset_kind_label(kind);
    OperatorSignature s;
    // The kind id keeps signature ids apart within an entry: velocity_scan with the kind id
    // pre_stack_3d_offset_volume gives "velocity_scan/pre_stack_3d_offset_volume".
    s.id = fmt::format("{}/{}", entry_id, canonical_asset_kind_id(kind));
    // For the asset's own kind the label reads like "Velocity Scan (prestack 3D offset volume)";
    // the others show the kind label alone.
    s.label = kind == own ? fmt::format("{} ({})", display_name, kind_label) : std::string(kind_label);
    s.description = fmt::format("{} signature for {} inputs.", display_name, kind_label);
    // Both volumes get the same kind, so a signature never pairs, say, a 2D line with a 3D volume.
    if (entry_id == "volume_arithmetic") {
      s.input_ports.push_back(asset_input_port("primary", "Primary Volume", "Primary canonical input asset.", kind));
      s.input_ports.push_back(asset_input_port("secondary", "Secondary Volume",
                                               "Geometry-compatible secondary seismic trace data asset.", kind));
    } else {
      s.input_ports.push_back(asset_input_port("input", "Input", "Primary canonical input asset.", kind));
    }
    s.output_ports = output_ports_for_family(family, kind);
    s.parameters = parameters;
    signatures.push_back(std::move(s));
  }
  return signatures;
}

// Takes the registration apart field by field, so the order of the steps matters: a field may be
// moved out only after its last reader has run.
OperatorCatalogEntry register_seismic_operator(SeismicLayout layout, SeismicOperatorRegistration registration) {
  OperatorCatalogEntry e;
  // The id and the name are copied, not moved, because the signatures below are built from them.
  e.id = registration.id;
  e.provider = std::string(kSeismicProvider);
  e.name = registration.name;
  e.group = std::move(registration.group);
  e.group_id = std::move(registration.group_id);
  e.description = std::move(registration.description);
  // Read while the detail is still in the registration; the signatures need the family, and the
  // detail itself is given away at the end.
  e.family = family(registration.detail);
  e.execution_kind = registration.execution_kind;
  e.output_lifecycle = registration.output_lifecycle;
  e.stability = registration.stability;
  e.availability = availability_for_layout(registration.layout_compatibility, layout);
  e.tags = std::move(registration.tags);
  e.documentation = std::move(registration.documentation);
  e.signatures = operator_signatures_for_registration(registration.id, registration.name,
                                                      registration.layout_compatibility, e.family, layout,
                                                      registration.parameter_docs);
  // Moved only now, since the call above has just read the docs to build the parameters of the
  // signatures.
  e.parameter_docs = std::move(registration.parameter_docs);
  e.request_contract = contract_ref(registration.request_contract_id);
  e.response_contract = contract_ref(registration.response_contract_id);
  e.detail = into_detail(std::move(registration.detail));
  return e;
}

// One sample operation per catalog entry, in catalog order. The samples are never run here: they
// select the metadata, documentation and parameter docs by type and give those functions a
// filled-in operation to look at. An operation without a sample does not appear in the catalog.
std::vector<processing::TraceLocalProcessingOperation> trace_local_operator_prototypes() {
  using namespace processing;
  return {AmplitudeScalar{1.0f},
          TraceRmsNormalize{},
          AgcRms{500.0f},
          PhaseRotation{0.0f},
          Envelope{},
          InstantaneousPhase{},
          InstantaneousFrequency{},
          Sweetness{},
          LowpassFilter{10.0f, 20.0f, FrequencyPhaseMode::Zero, FrequencyWindowShape::CosineTaper},
          HighpassFilter{5.0f, 10.0f, FrequencyPhaseMode::Zero, FrequencyWindowShape::CosineTaper},
          BandpassFilter{5.0f, 10.0f, 50.0f, 60.0f, FrequencyPhaseMode::Zero, FrequencyWindowShape::CosineTaper},
          VolumeArithmetic{TraceLocalVolumeArithmeticOperator::Add, ""}};
}

// One window is shared by the three samples, so they differ only in the operation and its chosen
// statistic or output.
std::vector<processing::PostStackNeighborhoodProcessingOperation> post_stack_neighborhood_operator_prototypes() {
  using namespace processing;
  const PostStackNeighborhoodWindow window{24.0f, 1, 1};
  return {Similarity{window}, LocalVolumeStats{window, LocalVolumeStatistic::Rms},
          Dip{window, NeighborhoodDipOutput::Inline}};
}

// A default crop is enough, because the entry reads only its catalog metadata and takes the
// documentation from functions without arguments.
processing::SubvolumeCropOperation subvolume_operator_prototype() { return processing::SubvolumeCropOperation{}; }

// Covers the three alternatives of the gather variant. Both offset bounds are set in the mute,
// although the operation allows either to be missing.
std::vector<processing::GatherProcessingOperation> gather_operator_prototypes() {
  using namespace processing;
  const models::VelocityFunctionSource velocity = models::ConstantVelocity{2000.0f};
  return {NmoCorrection{velocity, GatherInterpolationMode::Linear}, StretchMute{velocity, 0.3f},
          OffsetMute{0.0f, 2500.0f}};
}

// One entry per prototype of a job family; `mark` sets the flag that only
// the family's detail carries.
template <class Detail, class Operation, class Mark, class Documentation, class ParameterDocs>
std::vector<OperatorCatalogEntry> job_family_entries(SeismicLayout layout, const FamilyConstants& c,
                                                     const std::vector<Operation>& prototypes, const char* description,
                                                     Mark mark, Documentation documentation,
                                                     ParameterDocs parameter_docs) {
  std::vector<OperatorCatalogEntry> entries;
  for (const auto& op : prototypes) {
    // The metadata is the source for both the detail and the registration, so the operator id, the
    // compatibility and their labels agree between the two.
    const auto m = processing::catalog_metadata(op);
    Detail d;
    d.operation_id = std::string(m.operator_id);
    d.scope = std::string(processing::label(m.scope));
    d.layout_compatibility = std::string(processing::label(m.compatibility));
    // The optional is read without a check, so this template is only for families built by
    // job_family. The analysis constants hold no preview contract.
    d.preview_contract = contract_ref(*c.preview_contract);
    // The flag has a different name per family: checkpoint_supported for trace-local operators,
    // trace_local_prefix_supported for the neighborhood and gather ones. It repeats a value that
    // is also stored within capabilities.
    mark(d, m.capabilities);
    d.planner_hint_summary = m.planner_hint_summary;
    d.dependency_profile_summary = m.dependency_profile_summary;
    d.capabilities = m.capabilities;
    // Hands over the detail, so all its fields have to be filled by this point.
    auto r = base_registration(c, std::move(d));
    r.id = std::string(m.operator_id);
    r.name = title_case(m.operator_id);
    r.description = family_description(description, m);
    // Kept as the enumerator here, unlike the label text in the detail, because availability and
    // signatures are computed from it.
    r.layout_compatibility = m.compatibility;
    r.documentation = documentation(op);
    r.parameter_docs = parameter_docs(op);
    entries.push_back(register_seismic_operator(layout, std::move(r)));
  }
  return entries;
}

// The three lambdas supply what differs by family: the capability flag, the documentation and the
// parameter docs. The detail type given to the template also fixes the family of the resulting
// entries.
std::vector<OperatorCatalogEntry> trace_local_operator_entries(SeismicLayout layout) {
  return job_family_entries<ops::TraceLocalProcessingDetail>(
      layout, trace_local_constants(), trace_local_operator_prototypes(),
      "Trace-local seismic processing operator '{}' for {} datasets.",
      [](auto& d, const auto& caps) { d.checkpoint_supported = caps.checkpoint_supported; },
      [](const auto& op) { return trace_local_documentation(op); },
      [](const auto& op) { return trace_local_parameter_docs(op); });
}

std::vector<OperatorCatalogEntry> post_stack_neighborhood_operator_entries(SeismicLayout layout) {
  return job_family_entries<ops::PostStackNeighborhoodProcessingDetail>(
      layout, post_stack_neighborhood_constants(), post_stack_neighborhood_operator_prototypes(),
      "Post-stack neighborhood seismic operator '{}' for {} datasets.",
      [](auto& d, const auto& caps) { d.trace_local_prefix_supported = caps.trace_local_prefix_supported; },
      [](const auto& op) { return post_stack_neighborhood_documentation(op); },
      [](const auto& op) { return post_stack_neighborhood_parameter_docs(op); });
}

// Does the work of job_family_entries by hand, because the crop detail has a terminal operation id
// in place of operation id and scope, and the metadata comes from a member function.
OperatorCatalogEntry subvolume_operator_entry(SeismicLayout layout) {
  const auto& c = subvolume_constants();
  const auto m = subvolume_operator_prototype().catalog_metadata();
  ops::SubvolumeProcessingDetail d;
  d.terminal_operation_id = std::string(m.operator_id);
  d.layout_compatibility = std::string(processing::label(m.compatibility));
  d.preview_contract = contract_ref(*c.preview_contract);
  d.trace_local_prefix_supported = m.capabilities.trace_local_prefix_supported;
  d.planner_hint_summary = m.planner_hint_summary;
  d.dependency_profile_summary = m.dependency_profile_summary;
  d.capabilities = m.capabilities;
  auto r = base_registration(c, std::move(d));
  // The entry id is a separate constant, while terminal_operation_id above comes from the
  // metadata. Look at both when renaming the operation.
  r.id = std::string(processing::kCropCatalogOperatorId);
  r.name = "Crop";
  r.description = "Terminal subvolume derivation that crops a post-stack survey.";
  r.layout_compatibility = m.compatibility;
  r.documentation = crop_documentation();
  r.parameter_docs = crop_parameter_docs();
  return register_seismic_operator(layout, std::move(r));
}

// The format string takes the operator id first and the compatibility label second, the order in
// which family_description passes them.
std::vector<OperatorCatalogEntry> gather_operator_entries(SeismicLayout layout) {
  return job_family_entries<ops::GatherProcessingDetail>(
      layout, gather_constants(), gather_operator_prototypes(),
      "Gather-native seismic processing operator '{}' for {} datasets.",
      [](auto& d, const auto& caps) { d.trace_local_prefix_supported = caps.trace_local_prefix_supported; },
      [](const auto& op) { return gather_documentation(op); },
      [](const auto& op) { return gather_parameter_docs(op); });
}

// Not a job family: the detail carries the analysis and output kinds and has no preview contract,
// so that optional must not be read here.
OperatorCatalogEntry velocity_scan_operator_entry(SeismicLayout layout) {
  const auto& c = analysis_constants();
  const auto m = processing::velocity_scan_catalog_metadata();
  ops::SeismicAnalysisDetail d;
  d.analysis_kind = std::string(m.analysis_kind);
  d.layout_compatibility = std::string(processing::label(m.compatibility));
  d.output_kind = std::string(m.output_kind);
  d.planner_hint_summary = m.planner_hint_summary;
  d.dependency_profile_summary = m.dependency_profile_summary;
  d.capabilities = m.capabilities;
  auto r = base_registration(c, std::move(d));
  // Written out rather than taken from the metadata, where analysis_kind holds the same text; a
  // rename has to touch both.
  r.id = "velocity_scan";
  r.name = "Velocity Scan";
  r.description = "Prestack offset-gather semblance scan with optional autopick output.";
  r.layout_compatibility = m.compatibility;
  r.documentation = velocity_scan_documentation();
  r.parameter_docs = velocity_scan_parameter_docs();
  return register_seismic_operator(layout, std::move(r));
}

// Only the layout of the descriptor is used, so two assets with the same layout get the same
// catalog. The entries come in a fixed family order: 12 trace-local, 3 neighborhood, 1 crop, 3
// gather and 1 scan, 20 in all.
OperatorCatalog operator_catalog_for_trace_data(const SeismicTraceDataDescriptor& descriptor) {
  const SeismicLayout layout = descriptor.layout;
  OperatorCatalog catalog;
  catalog.schema_version = kSeismicCatalogSchemaVersion;
  catalog.subject_kind = ops::OperatorSubjectKind::SeismicTraceData;
  // The returned vector lives until the loop ends, so its entries can be moved out instead of
  // copied with all their signatures.
  for (auto& e : trace_local_operator_entries(layout)) catalog.operators.push_back(std::move(e));
  for (auto& e : post_stack_neighborhood_operator_entries(layout)) catalog.operators.push_back(std::move(e));
  catalog.operators.push_back(subvolume_operator_entry(layout));
  for (auto& e : gather_operator_entries(layout)) catalog.operators.push_back(std::move(e));
  catalog.operators.push_back(velocity_scan_operator_entry(layout));
  return catalog;
}

// Gives the hints of one operation without building a catalog entry. They come from the same
// metadata as the hints in the entry's detail, so the two agree for the same operation; the three
// functions below do likewise.
ops::ProcessingPlannerHintSummary trace_local_operator_planner_hints(
    const processing::TraceLocalProcessingOperation& op) {
  return processing::catalog_metadata(op).planner_hint_summary;
}

ops::ProcessingPlannerHintSummary post_stack_neighborhood_operator_planner_hints(
    const processing::PostStackNeighborhoodProcessingOperation& op) {
  return processing::catalog_metadata(op).planner_hint_summary;
}

ops::ProcessingPlannerHintSummary subvolume_operator_planner_hints(const processing::SubvolumeCropOperation& op) {
  return op.catalog_metadata().planner_hint_summary;
}

ops::ProcessingPlannerHintSummary gather_operator_planner_hints(const processing::GatherProcessingOperation& op) {
  return processing::catalog_metadata(op).planner_hint_summary;
}

}  // namespace quarvel_seismic::contracts::operator_catalog
