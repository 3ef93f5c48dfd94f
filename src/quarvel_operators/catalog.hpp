/*
 * Declares the catalog's records and how each is spelled in JSON. A catalog holds entries; an
 * entry holds its documentation, parameter docs and signatures; a signature holds ports and
 * parameter specs. Next to a type stands a json_enum, json_record or json_variant function, whose
 * unnamed pointer parameter serves only to select the overload by type. Names are paired with
 * enumerators and variant alternatives by position, and members with keys by explicit listing, so
 * a change to a type needs the matching change in the function beside it.
 */
#pragma once
// The operator catalog: one description format for well compute operators
// and seismic processing and analysis operators. Built in memory and written
// as JSON; nothing reads it back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarvel_operators/details.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_operators {

// The order of the enumerators is part of the JSON mapping below, so a new one needs its string at
// the same place in the list.
enum class OperatorSubjectKind {
  Log,
  Trajectory,
  TopSet,
  WellMarkerSet,
  PressureObservation,
  DrillingObservation,
  SeismicTraceData,
};

// Pairs by position: TopSet is the third enumerator and gets the third string, "top_set".
constexpr auto json_enum(OperatorSubjectKind*) {
  return quarvel_platform::json::enum_names<OperatorSubjectKind>(
      "OperatorSubjectKind", {"log", "trajectory", "top_set", "well_marker_set", "pressure_observation",
                              "drilling_observation", "seismic_trace_data"});
}

enum class OperatorExecutionKind { Immediate, Job };

// The pointer is never read; its type alone tells the codec which names apply.
constexpr auto json_enum(OperatorExecutionKind*) {
  return quarvel_platform::json::enum_names<OperatorExecutionKind>("OperatorExecutionKind", {"immediate", "job"});
}

enum class OperatorOutputLifecycle { DerivedAsset, AnalysisOnly, ViewOnly };

// The JSON forms are spelled out by hand: ViewOnly, the third enumerator, is written as
// "view_only".
constexpr auto json_enum(OperatorOutputLifecycle*) {
  return quarvel_platform::json::enum_names<OperatorOutputLifecycle>("OperatorOutputLifecycle",
                                                                     {"derived_asset", "analysis_only", "view_only"});
}

enum class OperatorStability { Internal, Preview, Stable };

// Swapping two names here would still compile, but Preview, the default of a catalog entry, would
// then be written under another stability's name.
constexpr auto json_enum(OperatorStability*) {
  return quarvel_platform::json::enum_names<OperatorStability>("OperatorStability", {"internal", "preview", "stable"});
}

// Stored on the port itself, although a signature also keeps input and output ports in separate
// lists.
enum class OperatorPortDirection { Input, Output };

constexpr auto json_enum(OperatorPortDirection*) {
  return quarvel_platform::json::enum_names<OperatorPortDirection>("OperatorPortDirection", {"input", "output"});
}

// How many assets a port takes; kept apart from the port's `required` flag, and both are written.
enum class OperatorPortMultiplicity { One, OptionalOne, Many };

constexpr auto json_enum(OperatorPortMultiplicity*) {
  return quarvel_platform::json::enum_names<OperatorPortMultiplicity>("OperatorPortMultiplicity",
                                                                      {"one", "optional_one", "many"});
}

// The closed set of kinds for signature parameters. OperatorParameterDoc holds its kind as free
// text instead, so these names do not bind it.
enum class OperatorParameterValueKind {
  Number,
  Integer,
  Boolean,
  String,
  Enum,
  AssetReference,
  GatherSelector,
  Window,
};

// Eight names for eight enumerators, in the same order: AssetReference is the sixth and gives
// "asset_reference".
constexpr auto json_enum(OperatorParameterValueKind*) {
  return quarvel_platform::json::enum_names<OperatorParameterValueKind>(
      "OperatorParameterValueKind",
      {"number", "integer", "boolean", "string", "enum", "asset_reference", "gather_selector", "window"});
}

// The kind of data a port carries. The JSON strings join a dimension's digit
// to the word before it ("post_stack3_d_volume").
enum class CanonicalAssetKind {
  SeismicTraceData,
  PostStack3DVolume,
  PostStack2DLine,
  PreStack3DOffsetVolume,
  PreStack3DAngleVolume,
  PreStack3DAzimuthVolume,
  PreStack3DUnknownAxisVolume,
  PreStack2DOffsetLine,
  ShotGatherSet,
  ReceiverGatherSet,
  CmpGatherSet,
  UnstructuredTraceCollection,
  SeismicAttributeVolume,
  VelocityVolume3D,
  SeismicBinGrid,
  SeismicLineGeometry,
  HorizonSurface,
  FaultSurfaceSet,
  GeobodyVolume,
  Well,
  Wellbore,
  WellboreTrajectory,
  WellLog,
  WellMarkerSet,
  TimeDepthModel,
  AmplitudeProfile,
  SemblancePanel,
  VelocityFunction,
};

// With 28 names paired by position, one string left out or moved shifts the meaning of those after
// it. VelocityVolume3D is the 14th enumerator and "velocity_volume3_d" the 14th string. The digit
// stays attached to the word before it and the D stands alone, so "velocity_volume_3d" would be a
// different name to a reader of the JSON.
constexpr auto json_enum(CanonicalAssetKind*) {
  return quarvel_platform::json::enum_names<CanonicalAssetKind>("CanonicalAssetKind",
                                                                {"seismic_trace_data",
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
                                                                 "velocity_function"});
}

// Carries no data. The json_unit mark goes with its JSON form, the bare string "available" instead
// of an object.
struct OperatorAvailable {
  static constexpr bool json_unit = true;
  friend bool operator==(const OperatorAvailable&, const OperatorAvailable&) = default;
};

// The alternative held in the variant is what says unavailable; an empty list of reasons does not
// make an operator available.
struct OperatorUnavailable {
  std::vector<std::string> reasons;
  friend bool operator==(const OperatorUnavailable&, const OperatorUnavailable&) = default;
};

constexpr auto json_record(OperatorUnavailable*) {
  using namespace quarvel_platform::json;
  return record<OperatorUnavailable>("OperatorUnavailable", field("reasons", &OperatorUnavailable::reasons));
}

// "available", or {"unavailable": {"reasons": [...]}} (even with no reasons).
using OperatorAvailability = std::variant<OperatorAvailable, OperatorUnavailable>;

// The names follow the order of the variant's alternatives. External tagging makes the name the
// key around the alternative's record, as in {"unavailable": {"reasons": ["no trajectory"]}}.
constexpr auto json_variant(OperatorAvailability*) {
  using namespace quarvel_platform::json;
  return variant_names<OperatorAvailability>("OperatorAvailability", Tagging::External, {"available", "unavailable"});
}

// Relies on OperatorAvailable being the first alternative; reordering the variant would turn the
// answer round.
inline bool is_available(const OperatorAvailability& a) { return a.index() == 0; }

// Only the short help is a plain string; an absent markdown text or link is held as nullopt, which
// keeps it distinct from an empty string.
struct OperatorDocumentation {
  std::string short_help;
  std::optional<std::string> help_markdown;
  std::optional<std::string> help_url;
  friend bool operator==(const OperatorDocumentation&, const OperatorDocumentation&) = default;
};

constexpr auto json_record(OperatorDocumentation*) {
  using namespace quarvel_platform::json;
  using D = OperatorDocumentation;
  // `optional` writes null for an absent value, so both help keys appear in every entry's
  // documentation.
  return record<D>("OperatorDocumentation", field("short_help", &D::short_help),
                   optional("help_markdown", &D::help_markdown), optional("help_url", &D::help_url));
}

// Documentation of one parameter: every key written, absent values as null;
// `value_kind` is free text here.
struct OperatorParameterDoc {
  std::string name;
  std::string label;
  std::string description;
  // No enum restricts this text, so a misspelled kind would be written as it stands.
  std::string value_kind;
  bool required = false;
  // Defaults and bounds are text whatever the value kind, so a numeric default of a half is held
  // as "0.5".
  std::optional<std::string> default_value;
  std::optional<std::string> units;
  // A list, not an optional: a parameter without fixed choices has an empty one.
  std::vector<std::string> options;
  std::optional<std::string> minimum;
  std::optional<std::string> maximum;
  friend bool operator==(const OperatorParameterDoc&, const OperatorParameterDoc&) = default;
};

constexpr auto json_record(OperatorParameterDoc*) {
  using namespace quarvel_platform::json;
  using P = OperatorParameterDoc;
  // The optional values go through `optional`, in contrast to optional_skip in
  // OperatorParameterSpec: a parameter without units gives "units":null here and no units key
  // there. Changing one for the other changes which keys a reader finds.
  return record<P>("OperatorParameterDoc", field("name", &P::name), field("label", &P::label),
                   field("description", &P::description), field("value_kind", &P::value_kind),
                   field("required", &P::required), optional("default_value", &P::default_value),
                   optional("units", &P::units), field("options", &P::options), optional("minimum", &P::minimum),
                   optional("maximum", &P::maximum));
}

// The parameter of a signature: absent default, units and bounds are left out.
struct OperatorParameterSpec {
  std::string name;
  std::string label;
  std::string description;
  // Typed, unlike the kind in OperatorParameterDoc, so only the eight names above can be written.
  // A spec that does not set it is a Number.
  OperatorParameterValueKind value_kind = OperatorParameterValueKind::Number;
  bool required = false;
  // Text here too, so nothing in this type ties a default to value_kind or to the bounds.
  std::optional<std::string> default_value;
  std::optional<std::string> units;
  std::vector<std::string> options;
  std::optional<std::string> minimum;
  std::optional<std::string> maximum;
  friend bool operator==(const OperatorParameterSpec&, const OperatorParameterSpec&) = default;
};

constexpr auto json_record(OperatorParameterSpec*) {
  using namespace quarvel_platform::json;
  using P = OperatorParameterSpec;
  // optional_skip drops the key when there is no value, but `options` is a plain field: a
  // parameter with neither units nor choices has no "units" key, yet still writes "options":[].
  return record<P>("OperatorParameterSpec", field("name", &P::name), field("label", &P::label),
                   field("description", &P::description), field("value_kind", &P::value_kind),
                   field("required", &P::required), optional_skip("default_value", &P::default_value),
                   optional_skip("units", &P::units), field("options", &P::options),
                   optional_skip("minimum", &P::minimum), optional_skip("maximum", &P::maximum));
}

// One input or output of a signature. A port left at its defaults is a single required input of
// seismic trace data, so a builder sets whatever differs from that.
struct OperatorPortSpec {
  std::string name;
  std::string label;
  std::string description;
  // Has to match the signature list the port is put into. As the default is Input, a port for
  // output_ports needs it set explicitly.
  OperatorPortDirection direction = OperatorPortDirection::Input;
  CanonicalAssetKind asset_kind = CanonicalAssetKind::SeismicTraceData;
  bool required = true;
  OperatorPortMultiplicity multiplicity = OperatorPortMultiplicity::One;
  // Free text without a default, so it is written as an empty string when not set.
  std::string semantic_role;
  friend bool operator==(const OperatorPortSpec&, const OperatorPortSpec&) = default;
};

constexpr auto json_record(OperatorPortSpec*) {
  using namespace quarvel_platform::json;
  using P = OperatorPortSpec;
  // All eight members are plain fields, so each key is written even when it equals its default; a
  // reader need not know the defaults above.
  return record<P>("OperatorPortSpec", field("name", &P::name), field("label", &P::label),
                   field("description", &P::description), field("direction", &P::direction),
                   field("asset_kind", &P::asset_kind), field("required", &P::required),
                   field("multiplicity", &P::multiplicity), field("semantic_role", &P::semantic_role));
}

// One way to call an operator: its ports and parameters. An entry holds a list of these, so an
// operator can offer several, each with an id of its own beside the entry's.
struct OperatorSignature {
  std::string id;
  std::string label;
  std::string description;
  std::vector<OperatorPortSpec> input_ports;
  std::vector<OperatorPortSpec> output_ports;
  std::vector<OperatorParameterSpec> parameters;
  friend bool operator==(const OperatorSignature&, const OperatorSignature&) = default;
};

constexpr auto json_record(OperatorSignature*) {
  using namespace quarvel_platform::json;
  using S = OperatorSignature;
  // The nested port and parameter lists are written through their own json_record functions, so a
  // change there shows up in every signature.
  return record<S>("OperatorSignature", field("id", &S::id), field("label", &S::label),
                   field("description", &S::description), field("input_ports", &S::input_ports),
                   field("output_ports", &S::output_ports), field("parameters", &S::parameters));
}

// One operator with all that is published about it. The entry is plain data: nothing here derives
// one member from another or checks them against each other, so whoever fills it keeps related
// members in step, such as group with group_id, or parameter_docs with the parameters of the
// signatures.
struct OperatorCatalogEntry {
  std::string id;
  std::string provider;
  std::string name;
  std::string group;
  // Stored, not computed, and inside this struct the name hides the free function group_id
  // declared below. For the group "Rock Physics" that function gives "rock_physics".
  std::string group_id;
  std::string description;
  OperatorFamily family = OperatorFamily::LogCompute;
  OperatorExecutionKind execution_kind = OperatorExecutionKind::Immediate;
  OperatorOutputLifecycle output_lifecycle = OperatorOutputLifecycle::DerivedAsset;
  OperatorStability stability = OperatorStability::Preview;
  // Default construction picks the first alternative, so an entry counts as available until a
  // builder says otherwise.
  OperatorAvailability availability;
  std::vector<std::string> tags;
  OperatorDocumentation documentation;
  // Documentation by parameter for the operator as a whole; the typed specs sit in the signatures.
  // The two lists are separate and differ in how absent values are written.
  std::vector<OperatorParameterDoc> parameter_docs;
  std::vector<OperatorSignature> signatures;
  OperatorContractRef request_contract;
  OperatorContractRef response_contract;
  OperatorDetail detail;
  friend bool operator==(const OperatorCatalogEntry&, const OperatorCatalogEntry&) = default;
};

constexpr auto json_record(OperatorCatalogEntry*) {
  using namespace quarvel_platform::json;
  using E = OperatorCatalogEntry;
  // A member reaches the JSON only by being listed here, while the defaulted comparison takes in
  // new members by itself. One added to the struct alone would therefore count in equality but be
  // missing from the output.
  return record<E>("OperatorCatalogEntry", field("id", &E::id), field("provider", &E::provider),
                   field("name", &E::name), field("group", &E::group), field("group_id", &E::group_id),
                   field("description", &E::description), field("family", &E::family),
                   field("execution_kind", &E::execution_kind), field("output_lifecycle", &E::output_lifecycle),
                   field("stability", &E::stability), field("availability", &E::availability), field("tags", &E::tags),
                   field("documentation", &E::documentation), field("parameter_docs", &E::parameter_docs),
                   field("signatures", &E::signatures), field("request_contract", &E::request_contract),
                   field("response_contract", &E::response_contract), field("detail", &E::detail));
}

// The root of the JSON document. One subject kind applies to the whole catalog, so entries carry
// none of their own.
struct OperatorCatalog {
  // The same number as kOperatorCatalogSchemaVersion, which is declared only further down; the two
  // have to change together, or a default-built catalog would carry another version than the
  // constant.
  std::uint32_t schema_version = 2;
  OperatorSubjectKind subject_kind = OperatorSubjectKind::Log;
  std::vector<OperatorCatalogEntry> operators;
  friend bool operator==(const OperatorCatalog&, const OperatorCatalog&) = default;
};

constexpr auto json_record(OperatorCatalog*) {
  using namespace quarvel_platform::json;
  using C = OperatorCatalog;
  // An empty operator list is still written, as "operators":[], next to the version and subject
  // kind.
  return record<C>("OperatorCatalog", field("schema_version", &C::schema_version),
                   field("subject_kind", &C::subject_kind), field("operators", &C::operators));
}

// The catalog format version every builder writes.
inline constexpr std::uint32_t kOperatorCatalogSchemaVersion = 2;

// The identifier form of a group's display name: ASCII letters and digits
// lower-cased, each run of other characters after the first kept character
// one underscore, trailing underscores removed, "operators" when nothing
// remains ("Rock Physics" gives "rock_physics").
std::string group_id(std::string_view group);

}  // namespace quarvel_operators
