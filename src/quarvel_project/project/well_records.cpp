// The pure side of wells: identity and documents taken from LAS headers and
// bindings, canonical markers, and the catalog row readers.

#include <limits>

#include <fmt/format.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/schema.hpp"
#include "quarvel_project/project/wells.hpp"
#include "quarvel_project/project_assets/depth_codes.hpp"

namespace quarvel_project::project {

namespace {

namespace text = quarvel_platform::text;

// A present string of only whitespace counts as no content, so a blank LAS header value is handled
// like a missing one.
bool has_content(const std::optional<std::string>& s) { return s && !text::trim(*s).empty(); }

}  // namespace

// ---------------------------------------------------------------- markers

std::optional<std::string> normalized_marker_depth_domain(const std::optional<std::string>& raw) {
  return project_assets::normalize_depth_domain(raw);
}

// The raw text is normalized first, so the comparisons below only have to know the normalizer's
// own codes. No code at all gives Unknown.
VerticalMeasurementPath vertical_measurement_path_from_depth_domain(const std::optional<std::string>& raw) {
  auto code = normalized_marker_depth_domain(raw);
  if (!code) return VerticalMeasurementPath::Unknown;
  if (*code == "md") return VerticalMeasurementPath::MeasuredDepth;
  if (*code == "tvd") return VerticalMeasurementPath::TrueVerticalDepth;
  if (*code == "tvdss") return VerticalMeasurementPath::TrueVerticalDepthSubsea;
  // Every code other than the three above lands here. A new code in the normalizer therefore needs
  // its own branch before this line, or its markers are recorded as elevations.
  return VerticalMeasurementPath::Elevation;
}

namespace {

// The fields both row kinds share, and the key text that names the marker.
struct MarkerSource {
  // The key is the one text this struct owns, as it is built for each row. The members below refer
  // to fields of the row, so a MarkerSource must not outlive the row it was made from.
  std::string key;
  const std::string& name;
  double top_depth;
  const std::optional<double>& base_depth;
  const std::optional<std::string>& source;
  const std::optional<std::string>& source_depth_reference;
  const std::optional<std::string>& depth_domain;
};

// Top and base of a marker both come through here with the same path, so they differ only in id
// and value. The row's source depth reference is kept as the description.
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
  // The id is derived from the key text alone, so whatever goes into the key decides whether a
  // marker keeps its id on the next import. It has to be set before the measurements, whose ids
  // extend it with ":top" and ":base".
  r.id = WellMarkerId(quarvel_core::dto::stable_id("well-marker", row.key));
  r.wellbore_id = wellbore_id;
  r.source_asset_id = asset_id;
  r.name = row.name;
  // Positions count from 0 and sequence numbers from 1: position 0 becomes 1. The test keeps
  // position + 1 within 32 bits; the last position that gets a number is 4294967294, and later
  // ones leave the field as it was constructed.
  if (position < std::numeric_limits<std::uint32_t>::max())
    r.sequence_number = static_cast<std::uint32_t>(position + 1);
  VerticalMeasurementPath path = vertical_measurement_path_from_depth_domain(row.depth_domain);
  r.top_measurement = measurement(r.id.text + ":top", row.top_depth, path, row);
  // A row without a base depth leaves the base measurement unset rather than giving it a zero.
  if (row.base_depth) r.base_measurement = measurement(r.id.text + ":base", *row.base_depth, path, row);
  r.depth_reference = row.source_depth_reference;
  r.source = row.source;
  return r;
}

// This text becomes part of the marker key, so a change in how depths are written would change the
// marker ids.
std::string depth_key(double depth) { return quarvel_platform::json::plain_decimal(depth); }

}  // namespace

// The key joins wellbore, asset, position, name and top depth. The position keeps two otherwise
// equal rows apart, as 0 and 1 in the third field. It also means that a row inserted at the front
// changes the keys of the rows after it.
std::vector<WellMarkerRecord> canonical_markers_from_top_rows(const WellboreId& wellbore_id, const AssetId& asset_id,
                                                              const std::vector<project_assets::TopRow>& rows) {
  std::vector<WellMarkerRecord> out;
  out.reserve(rows.size());
  for (std::size_t p = 0; p < rows.size(); ++p) {
    const auto& row = rows[p];
    MarkerSource s{fmt::format("{}:{}:{}:{}:{}", wellbore_id.text, asset_id.text, p, row.name, depth_key(row.top_depth)),
                   row.name,
                   row.top_depth,
                   row.base_depth,
                   row.source,
                   row.source_depth_reference,
                   row.depth_domain};
    WellMarkerRecord r = marker_from(wellbore_id, asset_id, p, s);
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
    // The marker kind is an extra field of this key compared with top rows. A missing kind is
    // written as empty text, so it gives the same key as a kind that is present but empty.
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
    // A blank note is dropped; any other is kept as written, without trimming.
    if (has_content(row.note)) r.notes.push_back(*row.note);
    out.push_back(std::move(r));
  }
  return out;
}

// ---------------------------------------------------------------- identity from imports

WellIdentifierSet identifiers_from_well_info(const quarvel_core::metadata::WellInfo& info) {
  // Name, UWI and API number are copied as they stand, even when blank. Only the company is
  // tested, because an alias list should not gain an empty entry.
  WellIdentifierSet s;
  s.primary_name = info.well;
  s.uwi = info.uwi;
  s.api = info.api;
  if (has_content(info.company)) s.operator_aliases.push_back(*info.company);
  return s;
}

WellIdentifierSet identifiers_from_binding(const AssetBindingInput& binding) {
  WellIdentifierSet s;
  s.primary_name = binding.well_name;
  s.uwi = binding.uwi;
  s.api = binding.api;
  // The binding brings its own alias list, which is taken whole; the blank test used for the
  // header's company is not applied here.
  s.operator_aliases = binding.operator_aliases;
  return s;
}

std::vector<OperatorAssignment> operator_history_from_name(const std::optional<std::string>& name,
                                                           const std::string& source) {
  // A missing or blank name gives an empty history, which the metadata builders below read as "no
  // operator known". Otherwise the history has exactly one entry, with the name untrimmed.
  if (!has_content(name)) return {};
  OperatorAssignment a;
  a.organisation_name = *name;
  a.source = source;
  return {a};
}

std::optional<WellMetadata> well_metadata_from_well_info(const quarvel_core::metadata::WellInfo& info) {
  WellMetadata m;
  m.field_name = info.field;
  m.province_state = info.province;
  m.location_text = info.location;
  m.operator_history = operator_history_from_name(info.company, "las_header");
  // A header with none of these values gives no metadata at all instead of an empty record. The
  // three text fields count as soon as they are present, even if blank, while a blank company does
  // not count.
  if (!m.field_name && !m.province_state && !m.location_text && m.operator_history.empty()) return std::nullopt;
  return m;
}

// Location and operator are stored here as well as in the well's metadata, both taken from the
// same header. The service company is kept only at this level, and alone is enough to produce a
// record.
std::optional<WellboreMetadata> wellbore_metadata_from_well_info(const quarvel_core::metadata::WellInfo& info) {
  WellboreMetadata m;
  m.location_text = info.location;
  m.service_company_name = info.service_company;
  m.operator_history = operator_history_from_name(info.company, "las_header");
  if (!m.location_text && !m.service_company_name && m.operator_history.empty()) return std::nullopt;
  return m;
}

// ---------------------------------------------------------------- row readers

WellRecord well_record_from_row(const sqlite::Statement& row) {
  // Columns are read by position: id, name, identifiers, metadata. A query that feeds this reader
  // must select them in that order. Metadata is the only one read as optional.
  WellRecord r;
  r.id = WellId(row.column_text(0));
  r.name = row.column_text(1);
  r.identifiers = json_column<WellIdentifierSet>(row.column_text(2));
  r.metadata = optional_json_column<WellMetadata>(row.column_optional_text(3));
  return r;
}

WellboreRecord wellbore_record_from_row(const sqlite::Statement& row) {
  // Ten columns are read by position, with the well id second and the four asset pointers last.
  // Reordering the query without this reader would put one asset's id in another's field.
  WellboreRecord r;
  r.id = WellboreId(row.column_text(0));
  r.well_id = WellId(row.column_text(1));
  r.name = row.column_text(2);
  r.identifiers = json_column<WellIdentifierSet>(row.column_text(3));
  r.metadata = optional_json_column<WellboreMetadata>(row.column_optional_text(4));
  r.geometry = optional_json_column<WellboreGeometry>(row.column_optional_text(5));
  // An absent value must stay an empty optional. An AssetId with empty text would look like a
  // chosen asset to callers that only test whether the pointer is set.
  auto pointer = [&](int i) -> std::optional<AssetId> {
    auto t = row.column_optional_text(i);
    if (!t) return std::nullopt;
    return AssetId(std::move(*t));
  };
  r.definitive_trajectory_asset_id = pointer(6);
  r.definitive_marker_set_asset_id = pointer(7);
  r.definitive_top_set_asset_id = pointer(8);
  r.active_well_time_depth_model_asset_id = pointer(9);
  return r;
}

}  // namespace quarvel_project::project
