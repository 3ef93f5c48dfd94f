// Canonical markers from top and marker rows, and from the packages holding them.

#include "quarvel_project/project/packages/well_markers.hpp"

#include <fmt/format.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project_assets/depth_codes.hpp"

namespace quarvel_project::project::inline packages {

namespace {

namespace text = quarvel_platform::text;

// Text made up of whitespace counts as absent.
bool has_content(const std::optional<std::string>& s) { return s && !text::trim(*s).empty(); }

}  // namespace

// ---------------------------------------------------------------- markers

std::optional<std::string> normalized_marker_depth_domain(const std::optional<std::string>& raw) {
  return project_assets::normalize_depth_domain(raw);
}

// Works from the normalized code, so spelling variants of a domain share one path. Text that is
// missing or not recognised gives Unknown rather than an error.
VerticalMeasurementPath vertical_measurement_path_from_depth_domain(const std::optional<std::string>& raw) {
  auto code = normalized_marker_depth_domain(raw);
  if (!code) return VerticalMeasurementPath::Unknown;
  if (*code == "md") return VerticalMeasurementPath::MeasuredDepth;
  if (*code == "tvd") return VerticalMeasurementPath::TrueVerticalDepth;
  if (*code == "tvdss") return VerticalMeasurementPath::TrueVerticalDepthSubsea;
  // Elevation is the one code left at this point. A new code in the normalizer would also land
  // here until it gets a line of its own.
  return VerticalMeasurementPath::Elevation;
}

namespace {

// The fields both row kinds share, and the key text that names the marker.
struct MarkerSource {
  // The key is owned, while the other members apart from the depth refer into the row. A
  // MarkerSource must therefore not outlive the row it was built from.
  std::string key;
  const std::string& name;
  double top_depth;
  const std::optional<double>& base_depth;
  const std::optional<std::string>& source;
  const std::optional<std::string>& source_depth_reference;
  const std::optional<std::string>& depth_domain;
};

// The row's depth reference text goes into the description; fields not set here, such as the unit,
// keep their initial values.
VerticalMeasurement measurement(const std::string& id, double value, VerticalMeasurementPath path,
                                const MarkerSource& row) {
  VerticalMeasurement m;
  m.measurement_id = id;
  m.value = value;
  m.path = path;
  m.source = row.source;
  m.description = row.source_depth_reference;
  return m;
}

WellMarkerRecord marker_from(const WellboreId& wellbore_id, const AssetId& asset_id, std::size_t position,
                             const MarkerSource& row) {
  WellMarkerRecord r;
  // The id depends on the key text alone, so the same key gives the same marker id on each
  // rebuild. The measurement ids below extend it with ":top" and ":base".
  r.id = WellMarkerId(quarvel_core::dto::stable_id("well-marker", row.key));
  r.wellbore_id = wellbore_id;
  r.source_asset_id = asset_id;
  r.name = row.name;
  // Sequence numbers start at 1 and must fit 32 bits: position 4294967294 becomes 4294967295, and
  // from the next position on the number is left unset instead of wrapping to 0.
  if (position < std::numeric_limits<std::uint32_t>::max())
    r.sequence_number = static_cast<std::uint32_t>(position + 1);
  // A row has one depth domain, so top and base share the same path.
  VerticalMeasurementPath path = vertical_measurement_path_from_depth_domain(row.depth_domain);
  r.top_measurement = measurement(r.id.text + ":top", row.top_depth, path, row);
  if (row.base_depth) r.base_measurement = measurement(r.id.text + ":base", *row.base_depth, path, row);
  r.depth_reference = row.source_depth_reference;
  r.source = row.source;
  return r;
}

// Depths enter the key as plain decimals without an exponent: 1500.0 gives "1500" and 12.25 gives
// "12.25". Any change to this format changes the marker ids.
std::string depth_key(double depth) { return quarvel_platform::json::plain_decimal(depth); }

}  // namespace

std::vector<WellMarkerRecord> canonical_markers_from_top_rows(const WellboreId& wellbore_id, const AssetId& asset_id,
                                                              const std::vector<project_assets::TopRow>& rows) {
  std::vector<WellMarkerRecord> out;
  out.reserve(rows.size());
  for (std::size_t p = 0; p < rows.size(); ++p) {
    const auto& row = rows[p];
    // The zero-based position keeps two identical rows apart, as in "w:a:0:Top A:1500" and
    // "w:a:1:Top A:1500". It also means that inserting a row changes the ids of the rows after it.
    MarkerSource s{
        fmt::format("{}:{}:{}:{}:{}", wellbore_id.text, asset_id.text, p, row.name, depth_key(row.top_depth)),
        row.name,
        row.top_depth,
        row.base_depth,
        row.source,
        row.source_depth_reference,
        row.depth_domain};
    WellMarkerRecord r = marker_from(wellbore_id, asset_id, p, s);
    // Top rows have no kind of their own to pass on, so the kind is fixed here and stays out of
    // the key.
    r.marker_kind = "top";
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<WellMarkerRecord> canonical_markers_from_well_marker_rows(
    const WellboreId& wellbore_id, const AssetId& asset_id, const std::vector<project_assets::WellMarkerRow>& rows) {
  std::vector<WellMarkerRecord> out;
  out.reserve(rows.size());
  for (std::size_t p = 0; p < rows.size(); ++p) {
    const auto& row = rows[p];
    // Marker keys have one more part than top keys, the kind. When it is absent the part stays
    // empty but its colon remains, as in "w:a:1:M::2100".
    MarkerSource s{fmt::format("{}:{}:{}:{}:{}:{}", wellbore_id.text, asset_id.text, p, row.name,
                               row.marker_kind.value_or(""), depth_key(row.top_depth)),
                   row.name,
                   row.top_depth,
                   row.base_depth,
                   row.source,
                   row.source_depth_reference,
                   row.depth_domain};
    WellMarkerRecord r = marker_from(wellbore_id, asset_id, p, s);
    r.marker_kind = row.marker_kind;
    // The blank test works on trimmed text, but the note is stored as written, with its outer
    // spaces.
    if (has_content(row.note)) r.notes.push_back(*row.note);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<WellMarkerRecord> canonical_markers_from_top_set_package(const WellboreId& wellbore_id,
                                                                     const AssetId& asset_id,
                                                                     const std::filesystem::path& package) {
  // The rows must come back in stored order, because their position goes into the ids.
  return canonical_markers_from_top_rows(wellbore_id, asset_id, project_assets::read_tops_rows(package));
}

std::vector<WellMarkerRecord> canonical_markers_from_marker_set_package(const WellboreId& wellbore_id,
                                                                        const AssetId& asset_id,
                                                                        const std::filesystem::path& package) {
  // Uses the marker-row key with its kind part, so a row stored as a marker gets a different key
  // from the same row stored as a top.
  return canonical_markers_from_well_marker_rows(wellbore_id, asset_id, project_assets::read_well_marker_rows(package));
}

}  // namespace quarvel_project::project::inline packages
