/*
 * Defines the layout enum whose numeric order drives the rest: layout_code exposes the position,
 * range tests on it form the groups, and the mapping functions derive stacking state, organisation
 * and asset family from those groups. The descriptor structs are plain values that nest into
 * SeismicTraceDataDescriptor. Each enum and struct has a json_enum or json_record overload that
 * ties it to its JSON names, except the asset identifier, which has its own read and write
 * functions. Enumerators, name lists and group limits therefore have to change together.
 */
#pragma once
// How the traces of one seismic dataset are organised: stacking, organisation,
// the eleven trace layouts, dimensions, units and bin grid. The JSON strings
// of SeismicLayout are hashed into stored identities and never change.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_seismic {

// Position = layout code.
enum class SeismicLayout {
  // Codes 0 and 1 are the post-stack group.
  PostStack3D,
  PostStack2D,
  // Codes 2 to 9 are the prestack and gather group; a layout inserted among them moves every later
  // code and the limits tested below.
  PreStack3DOffset,
  PreStack3DAngle,
  PreStack3DAzimuth,
  PreStack3DUnknownAxis,
  PreStack2DOffset,
  ShotGatherSet,
  ReceiverGatherSet,
  CmpGatherSet,
  // Code 10, the only one outside both groups.
  UnstructuredTraceCollection,
};

// Names pair with enumerators by position. The digit stays with the word before it, so PostStack3D
// is "post_stack3_d" and "post_stack_3d" is refused.
constexpr auto json_enum(SeismicLayout*) {
  return quarvel_platform::json::enum_names<SeismicLayout>(
      "SeismicLayout", {"post_stack3_d", "post_stack2_d", "pre_stack3_d_offset", "pre_stack3_d_angle",
                        "pre_stack3_d_azimuth", "pre_stack3_d_unknown_axis", "pre_stack2_d_offset", "shot_gather_set",
                        "receiver_gather_set", "cmp_gather_set", "unstructured_trace_collection"});
}

constexpr std::uint32_t layout_code(SeismicLayout l) { return static_cast<std::uint32_t>(l); }

// The name messages print ("PostStack3D", "PreStack3DOffset").
std::string_view printed_name(SeismicLayout l);

// Layout groups by code.
constexpr bool is_post_stack(SeismicLayout l) { return layout_code(l) <= 1; }
constexpr bool is_prestack_or_gather(SeismicLayout l) { return layout_code(l) >= 2 && layout_code(l) <= 9; }
constexpr bool is_unstructured(SeismicLayout l) { return l == SeismicLayout::UnstructuredTraceCollection; }
// Offset layouts have codes 2 and 6, which are not adjacent, so they are compared by name and not
// by range.
constexpr bool is_offset_gather(SeismicLayout l) {
  return l == SeismicLayout::PreStack3DOffset || l == SeismicLayout::PreStack2DOffset;
}
// True for both groups together, which leaves out only the unstructured collection.
constexpr bool is_trace_matrix(SeismicLayout l) { return layout_code(l) <= 9; }

// Unknown is the state that stacking_state_for_layout gives an unstructured collection.
enum class SeismicStackingState { PostStack, PreStack, Unknown };

constexpr auto json_enum(SeismicStackingState*) {
  return quarvel_platform::json::enum_names<SeismicStackingState>("SeismicStackingState",
                                                                  {"post_stack", "pre_stack", "unknown"});
}

enum class SeismicOrganization { BinnedGrid, GatherCollection, Unstructured };

// These names keep their capitals, unlike those of the stacking state and sample domain, and
// matching is case-sensitive: "binned_grid" is refused.
constexpr auto json_enum(SeismicOrganization*) {
  return quarvel_platform::json::enum_names<SeismicOrganization>("SeismicOrganization",
                                                                 {"BinnedGrid", "GatherCollection", "Unstructured"});
}

// The stacking state and organisation a layout implies, decided by its code.
SeismicStackingState stacking_state_for_layout(SeismicLayout l);
SeismicOrganization organization_for_layout(SeismicLayout l);

// No trace-ordinal value here, unlike the geometry summary's GatherAxisKind.
enum class SeismicGatherAxisKind { Offset, Angle, Azimuth, Shot, Receiver, Cmp, Unknown };

constexpr auto json_enum(SeismicGatherAxisKind*) {
  return quarvel_platform::json::enum_names<SeismicGatherAxisKind>(
      "SeismicGatherAxisKind", {"Offset", "Angle", "Azimuth", "Shot", "Receiver", "Cmp", "Unknown"});
}

// Covers grid axes, the sample axis and gather axes in one list, so one dimension type can
// describe them all.
enum class SeismicAxisRole { Inline, Crossline, Sample, Offset, Angle, Azimuth, Shot, Receiver, Cmp, TraceOrdinal };

constexpr auto json_enum(SeismicAxisRole*) {
  return quarvel_platform::json::enum_names<SeismicAxisRole>(
      "SeismicAxisRole",
      {"Inline", "Crossline", "Sample", "Offset", "Angle", "Azimuth", "Shot", "Receiver", "Cmp", "TraceOrdinal"});
}

enum class SeismicSampleDomain { Time, Depth };

constexpr auto json_enum(SeismicSampleDomain*) {
  return quarvel_platform::json::enum_names<SeismicSampleDomain>("SeismicSampleDomain", {"time", "depth"});
}

enum class SeismicAssetFamily { Volume, Section, TraceSet };

constexpr auto json_enum(SeismicAssetFamily*) {
  return quarvel_platform::json::enum_names<SeismicAssetFamily>("SeismicAssetFamily",
                                                                {"Volume", "Section", "TraceSet"});
}

// "Volume" for no layout or a post-stack one, "TraceSet" for every other.
SeismicAssetFamily seismic_asset_family_for_layout(const std::optional<SeismicLayout>& layout);

// The dataset identifier of a trace-data descriptor: a bare JSON string.
struct SeismicAssetId {
  std::string text;
  const std::string& as_str() const { return text; }
  friend bool operator==(const SeismicAssetId&, const SeismicAssetId&) = default;
};

// The codec's hooks for this type. The pointer parameter of json_read is unnamed and never used;
// it only selects the overload by type. Writing the text directly keeps the identifier a string
// and not an object with a "text" key.
void json_write(quarvel_platform::json::Writer& w, const SeismicAssetId& id);
SeismicAssetId json_read(const quarvel_platform::json::Value& v, SeismicAssetId*);
inline std::string json_expected(SeismicAssetId*) { return "a string"; }

// An axis can carry a start and step, a list of values, both or neither. Reading does not compare
// count with the list: a count of 10 with two values is accepted.
struct SeismicDimensionDescriptor {
  SeismicAxisRole role = SeismicAxisRole::Inline;
  std::string label;
  std::optional<double> start;
  std::optional<double> step;
  // Unsigned, so a count of -3 is refused on reading.
  std::uint64_t count = 0;
  std::optional<std::vector<double>> values;
  std::optional<std::string> unit;
  friend bool operator==(const SeismicDimensionDescriptor&, const SeismicDimensionDescriptor&) = default;
};

// The order here is both the order of written keys and the element order of the array form.
// Optional keys may be missing from an object and are written as null, but an array has to hold
// all seven elements.
constexpr auto json_record(SeismicDimensionDescriptor*) {
  using namespace quarvel_platform::json;
  using D = SeismicDimensionDescriptor;
  return record<D>("SeismicDimensionDescriptor", field("role", &D::role), field("label", &D::label),
                   optional("start", &D::start), optional("step", &D::step), field("count", &D::count),
                   optional("values", &D::values), optional("unit", &D::unit));
}

// Each axis may be absent on its own, and an empty grid is still written with its three keys as
// null.
struct SeismicBinGridDescriptor {
  std::optional<SeismicDimensionDescriptor> inline_axis;
  std::optional<SeismicDimensionDescriptor> crossline_axis;
  std::optional<std::string> coordinate_reference;  // identifier text only
  friend bool operator==(const SeismicBinGridDescriptor&, const SeismicBinGridDescriptor&) = default;
};

constexpr auto json_record(SeismicBinGridDescriptor*) {
  using namespace quarvel_platform::json;
  using B = SeismicBinGridDescriptor;
  return record<B>("SeismicBinGridDescriptor", optional("inline_axis", &B::inline_axis),
                   optional("crossline_axis", &B::crossline_axis),
                   optional("coordinate_reference", &B::coordinate_reference));
}

struct SeismicUnits {
  std::string sample;
  std::optional<std::string> amplitude;
  friend bool operator==(const SeismicUnits&, const SeismicUnits&) = default;
};

constexpr auto json_record(SeismicUnits*) {
  using namespace quarvel_platform::json;
  return record<SeismicUnits>("SeismicUnits", field("sample", &SeismicUnits::sample),
                              optional("amplitude", &SeismicUnits::amplitude));
}

// Stacking state, organisation and layout are stored and read as separate fields. Nothing here
// derives one from another, so code that fills the struct has to keep them consistent, for example
// through the two mapping functions above.
struct SeismicTraceDataDescriptor {
  SeismicAssetId id;
  std::string label;
  // These three defaults agree with each other: the mapping functions give PostStack and
  // BinnedGrid for PostStack3D.
  SeismicStackingState stacking_state = SeismicStackingState::PostStack;
  SeismicOrganization organization = SeismicOrganization::BinnedGrid;
  SeismicLayout layout = SeismicLayout::PostStack3D;
  std::optional<SeismicGatherAxisKind> gather_axis_kind;
  std::vector<SeismicDimensionDescriptor> dimensions;
  std::optional<std::vector<std::uint64_t>> chunk_shape;
  SeismicSampleDomain sample_domain = SeismicSampleDomain::Time;
  SeismicUnits units;
  std::optional<SeismicBinGridDescriptor> bin_grid;
  friend bool operator==(const SeismicTraceDataDescriptor&, const SeismicTraceDataDescriptor&) = default;
};

// Only gather_axis_kind, chunk_shape and bin_grid may be missing; they are written back as null.
// Reordering the fields changes the written text and the array form.
constexpr auto json_record(SeismicTraceDataDescriptor*) {
  using namespace quarvel_platform::json;
  using D = SeismicTraceDataDescriptor;
  return record<D>("SeismicTraceDataDescriptor", field("id", &D::id), field("label", &D::label),
                   field("stacking_state", &D::stacking_state), field("organization", &D::organization),
                   field("layout", &D::layout), optional("gather_axis_kind", &D::gather_axis_kind),
                   field("dimensions", &D::dimensions), optional("chunk_shape", &D::chunk_shape),
                   field("sample_domain", &D::sample_domain), field("units", &D::units),
                   optional("bin_grid", &D::bin_grid));
}

}  // namespace quarvel_seismic
