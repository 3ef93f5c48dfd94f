// The pure side of wells: identity and documents taken from LAS headers and
// bindings, and the catalog row readers.

#include <limits>

#include <fmt/format.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_parser/parser/options.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/base/schema.hpp"
#include "quarvel_project/project/base/well_records.hpp"

namespace quarvel_project::project::inline base {

namespace {

namespace text = quarvel_platform::text;

// True only for a text that is present and not blank; absent, empty and all-white-space values
// count alike.
bool has_content(const std::optional<std::string>& s) { return s && !text::trim(*s).empty(); }

}  // namespace

// ---------------------------------------------------------------- identity from imports

WellIdentifierSet identifiers_from_well_info(const quarvel_core::metadata::WellInfo& info) {
  // The name, UWI and API number are copied as the header gives them, with no filtering of
  // placeholders; matching_identifier does that for a single text.
  WellIdentifierSet s;
  s.primary_name = info.well;
  s.uwi = info.uwi;
  s.api = info.api;
  // A blank company would otherwise become an alias. The test trims, but the text is stored
  // untrimmed.
  if (has_content(info.company)) s.operator_aliases.push_back(*info.company);
  return s;
}

WellIdentifierSet identifiers_from_binding(const AssetBindingInput& binding) {
  WellIdentifierSet s;
  s.primary_name = binding.well_name;
  s.uwi = binding.uwi;
  s.api = binding.api;
  s.operator_aliases = binding.operator_aliases;
  return s;
}

// Gives the text to match an identifier by, or nothing when it is only a placeholder. Without
// this, wells whose headers hold the same filler would appear to share an identifier.
std::optional<std::string> matching_identifier(const std::optional<std::string>& text,
                                               std::optional<double> null_value) {
  std::optional<std::string> trimmed = optional_db_text(text);
  if (!trimmed) return std::nullopt;
  // A view into trimmed, so that variable must stay unchanged until the checks are done.
  const std::string_view t = *trimmed;
  if (null_value && quarvel_parser::parser::matches_numeric_null(t, *null_value)) return std::nullopt;
  // Catches fillers built only from zeros, dashes, dots and blanks, such as "0000-00" or "-". One
  // other character is enough to pass: "100-00" is kept because of its 1.
  if (t.find_first_not_of("0-. \t") == std::string_view::npos) return std::nullopt;
  // The whole text must equal the word, in any ASCII case: "n/a" is dropped, "Unknown 1" is kept.
  for (std::string_view word : {"NONE", "NULL", "NAN", "N/A", "NA", "UNKNOWN", "UNK"})
    if (text::eq_ignore_ascii_case(t, word)) return std::nullopt;
  return trimmed;
}

std::vector<OperatorAssignment> operator_history_from_name(const std::optional<std::string>& name,
                                                           const std::string& source) {
  // A blank name yields an empty history rather than an entry without a name, and the metadata
  // builders below rely on that to recognise a header with nothing to record.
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
  // Returns nothing instead of an empty document, so callers can tell that the header had none of
  // these fields. For the three texts mere presence counts, whatever they contain.
  if (!m.field_name && !m.province_state && !m.location_text && m.operator_history.empty()) return std::nullopt;
  return m;
}

std::optional<WellboreMetadata> wellbore_metadata_from_well_info(const quarvel_core::metadata::WellInfo& info) {
  WellboreMetadata m;
  m.location_text = info.location;
  // The service company has its own field; the operator history is made from the company field
  // alone, as for the well.
  m.service_company_name = info.service_company;
  m.operator_history = operator_history_from_name(info.company, "las_header");
  if (!m.location_text && !m.service_company_name && m.operator_history.empty()) return std::nullopt;
  return m;
}

// ---------------------------------------------------------------- row readers

WellRecord well_record_from_row(const sqlite::Statement& row) {
  // Columns are read by position, so the query behind the row must select id, name, identifiers
  // and metadata in this order.
  WellRecord r;
  r.id = WellId(row.column_text(0));
  r.name = row.column_text(1);
  r.identifiers = json_column<WellIdentifierSet>(row.column_text(2));
  r.metadata = optional_json_column<WellMetadata>(row.column_optional_text(3));
  return r;
}

// Expects ten columns: id, well id and name, then identifiers, metadata and geometry as JSON, then
// four asset ids. Metadata, geometry and the asset ids may be absent.
WellboreRecord wellbore_record_from_row(const sqlite::Statement& row) {
  WellboreRecord r;
  r.id = WellboreId(row.column_text(0));
  r.well_id = WellId(row.column_text(1));
  r.name = row.column_text(2);
  r.identifiers = json_column<WellIdentifierSet>(row.column_text(3));
  r.metadata = optional_json_column<WellboreMetadata>(row.column_optional_text(4));
  r.geometry = optional_json_column<WellboreGeometry>(row.column_optional_text(5));
  // Keeps an absent id as nullopt, so that "no asset chosen" does not turn into an AssetId with
  // empty text.
  auto pointer = [&](int i) -> std::optional<AssetId> {
    auto t = row.column_optional_text(i);
    if (!t) return std::nullopt;
    return AssetId(std::move(*t));
  };
  // The four columns hold the same type, so a swapped position would compile and silently assign
  // the wrong asset.
  r.definitive_trajectory_asset_id = pointer(6);
  r.definitive_marker_set_asset_id = pointer(7);
  r.definitive_top_set_asset_id = pointer(8);
  r.active_well_time_depth_model_asset_id = pointer(9);
  return r;
}

}  // namespace quarvel_project::project::inline base
