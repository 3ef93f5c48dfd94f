/*
 * Builds the parts that accompany section and gather views: units, metadata notes, labels and
 * default horizon styles, and converts double samples to and from JSON byte arrays. The functions
 * keep no changing state and return new values, so they can be called in any order. Labels prefer
 * the pipeline's own name and fall back to a text derived from the kind of processing or its
 * operators. Parent store paths arrive as raw bytes and become displayable text before they enter
 * the metadata.
 */
#include "quarvel_seismic/contracts/views.hpp"

#include <fmt/format.h>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_seismic::contracts::views {

namespace json = quarvel_platform::json;
namespace text = quarvel_platform::text;

// The size passed is the number of doubles, not of bytes; each double becomes eight array items.
void json_write(json::Writer& w, const F64LeSamples& s) { w.f64le_array(s.values.data(), s.values.size()); }

F64LeSamples json_read(const json::Value& v, F64LeSamples*) {
  if (!v.is_array()) json::throw_invalid_type(v, "a sequence");
  const auto& items = v.items();
  // Refuses a trailing partial double before anything is allocated. An empty array passes and
  // gives no samples.
  if (items.size() % 8 != 0)
    throw json::Error(fmt::format("invalid length {}, expected a multiple of 8 bytes", items.size()), v.end());
  F64LeSamples out;
  out.values.resize(items.size() / 8);
  for (std::size_t i = 0; i < out.values.size(); ++i) {
    std::uint64_t bits = 0;
    // The lowest byte comes first, so item b is shifted by 8 * b bits: 0,0,0,0,0,0,240,63 gives
    // 0x3FF0000000000000, which is 1.0. The widening cast must come before the shift, because a
    // byte promoted to int cannot be shifted by 32 or more.
    for (std::size_t b = 0; b < 8; ++b)
      bits |= static_cast<std::uint64_t>(json::read<std::uint8_t>(items[8 * i + b])) << (8 * b);
    // Copies the bit pattern without a numeric conversion. Since the shifts built an integer
    // value, the result does not depend on the byte order of the host.
    std::memcpy(&out.values[i], &bits, sizeof bits);
  }
  return out;
}

std::string_view printed_name(SectionAxis a) { return a == SectionAxis::Inline ? "Inline" : "Xline"; }

std::string_view printed_name(GatherSampleDomain d) { return d == GatherSampleDomain::Time ? "Time" : "Depth"; }

SectionUnits section_units(SectionAxis axis, std::optional<std::string> sample_unit) {
  // The first unit names the other axis: along a section at one inline, the traces differ by
  // crossline. A missing sample unit stays missing.
  return SectionUnits{std::string(axis == SectionAxis::Inline ? "xline" : "inline"), std::move(sample_unit),
                      std::string("amplitude")};
}

SectionUnits gather_units(GatherAxisKind kind) {
  return SectionUnits{std::string(domain::gather_axis_label(kind)), std::string("ms"), std::string("amplitude")};
}

namespace {

std::optional<std::string> derived_from_text(const std::optional<std::string>& parent_store_path_bytes) {
  // Keeps "no parent" apart from an empty path, which stays present as empty text.
  if (!parent_store_path_bytes) return std::nullopt;
  return text::lossy_utf8(*parent_store_path_bytes);
}

}  // namespace

SectionMetadata section_metadata(std::optional<std::string> store_id,
                                 const std::optional<std::string>& parent_store_path_bytes,
                                 std::string_view volume_kind, std::string_view sample_axis_domain) {
  // The notes are formatted into new strings, so the views passed in need not outlive the call.
  return SectionMetadata{
      std::move(store_id),
      derived_from_text(parent_store_path_bytes),
      {fmt::format("kind:{}", volume_kind), fmt::format("sample_axis_domain:{}", sample_axis_domain)}};
}

SectionMetadata gather_metadata(std::optional<std::string> store_id,
                                const std::optional<std::string>& parent_store_path_bytes, std::string_view volume_kind,
                                quarvel_seismic::SeismicLayout layout) {
  return SectionMetadata{std::move(store_id),
                         derived_from_text(parent_store_path_bytes),
                         {fmt::format("kind:{}", volume_kind), fmt::format("layout:{}", printed_name(layout))}};
}

SectionDisplayDefaults default_section_display_defaults() { return SectionDisplayDefaults{}; }

std::string gather_view_label(double inline_number, double xline_number) {
  return fmt::format("inline {} xline {}", domain::truncate_line_number(inline_number),
                     domain::truncate_line_number(xline_number));
}

std::string section_preview_label(const std::optional<std::string>& pipeline_name, SectionPreviewKind kind) {
  // Trimming only decides whether the name is blank; a usable name is returned with its
  // surrounding spaces. The gather label below returns the trimmed name instead.
  if (pipeline_name && !text::trim(*pipeline_name).empty()) return *pipeline_name;
  switch (kind) {
    case SectionPreviewKind::TraceLocal: return "trace-local processing";
    case SectionPreviewKind::Subvolume: return "subvolume processing";
    // Leaves the switch for the shared return, so a value outside the listed kinds also gets a
    // label.
    case SectionPreviewKind::PostStackNeighborhood: break;
  }
  return "post-stack neighborhood processing";
}

std::string gather_preview_label(const std::optional<std::string>& pipeline_name,
                                 std::span<const std::string> trace_local_operator_ids,
                                 std::span<const std::string> gather_operator_ids) {
  if (pipeline_name) {
    // The view points into the caller's string, so the text is copied before it is returned.
    std::string_view trimmed = text::trim(*pipeline_name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  std::string label;
  auto append = [&](std::span<const std::string> ids) {
    for (const auto& id : ids) {
      // Checking the label and not the position lets one separator rule span both lists:
      // trace-local ids a, b and gather id c give "a__b__c".
      if (!label.empty()) label += "__";
      label += id;
    }
  };
  append(trace_local_operator_ids);
  append(gather_operator_ids);
  if (trace_local_operator_ids.empty() && gather_operator_ids.empty()) return "gather-processing";
  return label;
}

SectionHorizonStyle default_horizon_style(std::size_t n) {
  static constexpr std::string_view colors[] = {"#ff4d4f", "#78dce8", "#f7b267", "#9b8cff",
                                                "#7bd389", "#ffd166", "#ff85a1"};
  static constexpr SectionHorizonLineStyle styles[] = {SectionHorizonLineStyle::Solid, SectionHorizonLineStyle::Dashed,
                                                       SectionHorizonLineStyle::Dotted};
  SectionHorizonStyle s;
  // The literals 7 and 3 must match the table sizes, or entries are skipped or read past the end.
  // Color and line style cycle separately, so a pair repeats only after 21 horizons: n = 7 reuses
  // the first color but is dashed, with width 2.5.
  s.color = std::string(colors[n % 7]);
  // Uses the same remainder as the style table, so the wider line goes with the solid style.
  s.line_width = n % 3 == 0 ? 3.5f : 2.5f;
  s.line_style = styles[n % 3];
  s.opacity = 0.95f;
  return s;
}

}  // namespace quarvel_seismic::contracts::views
