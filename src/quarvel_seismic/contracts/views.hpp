#pragma once
// One seismic section or one prestack gather as a viewer receives it: axes
// and amplitudes as arrays of little-endian float bytes, unit labels,
// provenance notes and the initial display settings. Also the display style
// of an imported horizon drawn over sections.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/sample_bytes.hpp"
#include "quarvel_seismic/contracts/trace_data.hpp"
#include "quarvel_seismic/contracts/volume_descriptor.hpp"

namespace quarvel_seismic::contracts::views {

using contracts::F32LeSamples;
using domain::DatasetId;
using domain::GatherAxisKind;

// `_f64le` fields: a JSON array of byte values, eight little-endian bytes
// per 64-bit float.
struct F64LeSamples {
  std::vector<double> values;

  friend bool operator==(const F64LeSamples& a, const F64LeSamples& b) {
    // Bitwise, so NaN samples compare equal to themselves.
    return a.values.size() == b.values.size() &&
           (a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
  }
};

void json_write(quarvel_platform::json::Writer& w, const F64LeSamples& s);
// Reads the byte array back; its length must be a multiple of eight.
F64LeSamples json_read(const quarvel_platform::json::Value& v, F64LeSamples*);
inline std::string json_expected(F64LeSamples*) { return "a sequence of bytes"; }

enum class SectionAxis { Inline, Xline };

constexpr auto json_enum(SectionAxis*) {
  return quarvel_platform::json::enum_names<SectionAxis>("SectionAxis", {"inline", "xline"});
}

// "Inline", "Xline".
std::string_view printed_name(SectionAxis a);

enum class GatherSampleDomain { Time, Depth };

constexpr auto json_enum(GatherSampleDomain*) {
  return quarvel_platform::json::enum_names<GatherSampleDomain>("GatherSampleDomain", {"time", "depth"});
}

// "Time", "Depth".
std::string_view printed_name(GatherSampleDomain d);

enum class SectionRenderMode { Heatmap, Wiggle };

constexpr auto json_enum(SectionRenderMode*) {
  return quarvel_platform::json::enum_names<SectionRenderMode>("SectionRenderMode", {"heatmap", "wiggle"});
}

enum class SectionColorMap { Grayscale, RedWhiteBlue };

constexpr auto json_enum(SectionColorMap*) {
  return quarvel_platform::json::enum_names<SectionColorMap>("SectionColorMap", {"grayscale", "red_white_blue"});
}

enum class SectionPolarity { Normal, Reversed };

constexpr auto json_enum(SectionPolarity*) {
  return quarvel_platform::json::enum_names<SectionPolarity>("SectionPolarity", {"normal", "reversed"});
}

enum class SectionHorizonLineStyle { Solid, Dashed, Dotted };

constexpr auto json_enum(SectionHorizonLineStyle*) {
  return quarvel_platform::json::enum_names<SectionHorizonLineStyle>("SectionHorizonLineStyle",
                                                                     {"solid", "dashed", "dotted"});
}

struct SectionCoordinate {
  std::uint64_t index = 0;  // position along the axis, from 0
  double value = 0.0;       // the inline or crossline number there
  friend bool operator==(const SectionCoordinate&, const SectionCoordinate&) = default;
};

constexpr auto json_record(SectionCoordinate*) {
  using namespace quarvel_platform::json;
  return record<SectionCoordinate>("SectionCoordinate", field("index", &SectionCoordinate::index),
                                   field("value", &SectionCoordinate::value));
}

struct SectionUnits {
  std::optional<std::string> horizontal;
  std::optional<std::string> sample;
  std::optional<std::string> amplitude;
  friend bool operator==(const SectionUnits&, const SectionUnits&) = default;
};

constexpr auto json_record(SectionUnits*) {
  using namespace quarvel_platform::json;
  return record<SectionUnits>("SectionUnits", optional("horizontal", &SectionUnits::horizontal),
                              optional("sample", &SectionUnits::sample),
                              optional("amplitude", &SectionUnits::amplitude));
}

struct SectionMetadata {
  std::optional<std::string> store_id;
  std::optional<std::string> derived_from;
  std::vector<std::string> notes;
  friend bool operator==(const SectionMetadata&, const SectionMetadata&) = default;
};

constexpr auto json_record(SectionMetadata*) {
  using namespace quarvel_platform::json;
  return record<SectionMetadata>("SectionMetadata", optional("store_id", &SectionMetadata::store_id),
                                 optional("derived_from", &SectionMetadata::derived_from),
                                 field("notes", &SectionMetadata::notes));
}

struct SectionDisplayDefaults {
  float gain = 1.0f;
  std::optional<float> clip_min;
  std::optional<float> clip_max;
  SectionRenderMode render_mode = SectionRenderMode::Heatmap;
  SectionColorMap colormap = SectionColorMap::Grayscale;
  SectionPolarity polarity = SectionPolarity::Normal;
  friend bool operator==(const SectionDisplayDefaults&, const SectionDisplayDefaults&) = default;
};

constexpr auto json_record(SectionDisplayDefaults*) {
  using namespace quarvel_platform::json;
  using D = SectionDisplayDefaults;
  return record<D>("SectionDisplayDefaults", field("gain", &D::gain), optional("clip_min", &D::clip_min),
                   optional("clip_max", &D::clip_max), field("render_mode", &D::render_mode),
                   field("colormap", &D::colormap), field("polarity", &D::polarity));
}

struct SectionView {
  DatasetId dataset_id;
  SectionAxis axis = SectionAxis::Inline;
  SectionCoordinate coordinate;
  std::uint64_t traces = 0;
  std::uint64_t samples = 0;
  F64LeSamples horizontal_axis_f64le;
  std::optional<F64LeSamples> inline_axis_f64le;
  std::optional<F64LeSamples> xline_axis_f64le;
  F32LeSamples sample_axis_f32le;
  F32LeSamples amplitudes_f32le;  // trace by trace
  std::optional<SectionUnits> units;
  std::optional<SectionMetadata> metadata;
  std::optional<SectionDisplayDefaults> display_defaults;
  friend bool operator==(const SectionView&, const SectionView&) = default;
};

constexpr auto json_record(SectionView*) {
  using namespace quarvel_platform::json;
  using S = SectionView;
  return record<S>(
      "SectionView", field("dataset_id", &S::dataset_id), field("axis", &S::axis), field("coordinate", &S::coordinate),
      field("traces", &S::traces), field("samples", &S::samples),
      field("horizontal_axis_f64le", &S::horizontal_axis_f64le), optional("inline_axis_f64le", &S::inline_axis_f64le),
      optional("xline_axis_f64le", &S::xline_axis_f64le), field("sample_axis_f32le", &S::sample_axis_f32le),
      field("amplitudes_f32le", &S::amplitudes_f32le), optional("units", &S::units), optional("metadata", &S::metadata),
      optional("display_defaults", &S::display_defaults));
}

struct GatherView {
  DatasetId dataset_id;
  std::string label;
  GatherAxisKind gather_axis_kind = GatherAxisKind::Offset;
  GatherSampleDomain sample_domain = GatherSampleDomain::Time;
  std::uint64_t traces = 0;
  std::uint64_t samples = 0;
  F64LeSamples horizontal_axis_f64le;
  F32LeSamples sample_axis_f32le;
  F32LeSamples amplitudes_f32le;
  std::optional<SectionUnits> units;
  std::optional<SectionMetadata> metadata;
  std::optional<SectionDisplayDefaults> display_defaults;
  friend bool operator==(const GatherView&, const GatherView&) = default;
};

constexpr auto json_record(GatherView*) {
  using namespace quarvel_platform::json;
  using G = GatherView;
  return record<G>("GatherView", field("dataset_id", &G::dataset_id), field("label", &G::label),
                   field("gather_axis_kind", &G::gather_axis_kind), field("sample_domain", &G::sample_domain),
                   field("traces", &G::traces), field("samples", &G::samples),
                   field("horizontal_axis_f64le", &G::horizontal_axis_f64le),
                   field("sample_axis_f32le", &G::sample_axis_f32le), field("amplitudes_f32le", &G::amplitudes_f32le),
                   optional("units", &G::units), optional("metadata", &G::metadata),
                   optional("display_defaults", &G::display_defaults));
}

struct PreviewView {
  SectionView section;
  std::string processing_label;
  bool preview_ready = true;
  friend bool operator==(const PreviewView&, const PreviewView&) = default;
};

constexpr auto json_record(PreviewView*) {
  using namespace quarvel_platform::json;
  return record<PreviewView>("PreviewView", field("section", &PreviewView::section),
                             field("processing_label", &PreviewView::processing_label),
                             field("preview_ready", &PreviewView::preview_ready));
}

struct GatherPreviewView {
  GatherView gather;
  std::string processing_label;
  bool preview_ready = true;
  friend bool operator==(const GatherPreviewView&, const GatherPreviewView&) = default;
};

constexpr auto json_record(GatherPreviewView*) {
  using namespace quarvel_platform::json;
  return record<GatherPreviewView>("GatherPreviewView", field("gather", &GatherPreviewView::gather),
                                   field("processing_label", &GatherPreviewView::processing_label),
                                   field("preview_ready", &GatherPreviewView::preview_ready));
}

struct SectionHorizonStyle {
  std::string color;
  std::optional<float> line_width;
  SectionHorizonLineStyle line_style = SectionHorizonLineStyle::Solid;
  std::optional<float> opacity;
  friend bool operator==(const SectionHorizonStyle&, const SectionHorizonStyle&) = default;
};

// `line_width` is optional in the object form but holds its place in the
// array form; a missing fourth element leaves `opacity` absent.
constexpr auto json_record(SectionHorizonStyle*) {
  using namespace quarvel_platform::json;
  using H = SectionHorizonStyle;
  return record<H>("SectionHorizonStyle", field("color", &H::color), optional("line_width", &H::line_width),
                   field("line_style", &H::line_style), defaulted("opacity", &H::opacity));
}

// ---- builder rules

// Unit labels of a section: the horizontal unit names the line whose numbers
// run along it ("xline" on an inline section), the sample unit is the
// volume's, the amplitude "amplitude".
SectionUnits section_units(SectionAxis axis, std::optional<std::string> sample_unit);

// Unit labels of a gather: the kind's label, "ms", "amplitude".
SectionUnits gather_units(GatherAxisKind kind);

// Provenance of a section: the store id, the parent store path as UTF-8 text
// (U+FFFD for invalid bytes) when the store has a lineage, and the notes
// "kind:{volume kind}" and "sample_axis_domain:{domain}" (printed names).
SectionMetadata section_metadata(std::optional<std::string> store_id,
                                 const std::optional<std::string>& parent_store_path_bytes,
                                 std::string_view volume_kind, std::string_view sample_axis_domain);

// Provenance of a gather: as for a section, the second note "layout:{layout}".
SectionMetadata gather_metadata(std::optional<std::string> store_id,
                                const std::optional<std::string>& parent_store_path_bytes, std::string_view volume_kind,
                                quarvel_seismic::SeismicLayout layout);

// Gain 1.0, no clips, heatmap, grayscale, normal polarity.
SectionDisplayDefaults default_section_display_defaults();

// "inline {} xline {}" with the numbers truncated toward zero to 32-bit
// integers (1200.9 gives 1200, -5.5 gives -5).
std::string gather_view_label(double inline_number, double xline_number);

enum class SectionPreviewKind { TraceLocal, Subvolume, PostStackNeighborhood };

// The pipeline's name when it is not blank (untrimmed), otherwise the
// preview kind's fallback label.
std::string section_preview_label(const std::optional<std::string>& pipeline_name, SectionPreviewKind kind);

// The gather pipeline's trimmed name when not blank, otherwise its
// trace-local then gather operator ids joined by "__", otherwise
// "gather-processing".
std::string gather_preview_label(const std::optional<std::string>& pipeline_name,
                                 std::span<const std::string> trace_local_operator_ids,
                                 std::span<const std::string> gather_operator_ids);

// The style of the horizon at position n of its store (the horizons already
// there plus those imported before it in the same run).
SectionHorizonStyle default_horizon_style(std::size_t n);

}  // namespace quarvel_seismic::contracts::views
