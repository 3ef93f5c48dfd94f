/*
 * Defines the records that make up a document's canonical metadata, their JSON field lists, and
 * the helpers that turn cells and header items into optional values and column facts.
 * CanonicalMetadata holds all the other records, and the json_record overloads describe each one
 * to the JSON codec. A new member needs an entry in its json_record as well, or it takes part in
 * comparison but not in the JSON.
 */
#pragma once
// The canonical metadata of a well-log document: the same facts under fixed
// names, computed on demand and never stored on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_core/asset/aliases.hpp"
#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_core/storage_kind.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_core::metadata {

using quarvel_core::detect_storage_kind;

// The first two come from header items as display text, the delimiter from the summary made for
// the document. An absent member means a missing item or an empty value; the two cases cannot be
// told apart here.
struct VersionInfo {
  std::optional<std::string> vers;
  std::optional<std::string> wrap;
  std::optional<std::string> delimiter;
  friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

// The unnamed pointer carries no data; its type alone selects the overload. Entries made with
// optional may be missing from the input, while those made with field are required.
constexpr auto json_record(VersionInfo*) {
  using namespace quarvel_platform::json;
  return record<VersionInfo>("VersionInfo", optional("vers", &VersionInfo::vers), optional("wrap", &VersionInfo::wrap),
                             optional("delimiter", &VersionInfo::delimiter));
}

// What the ~W section says about the well.
struct WellInfo {
  // The text members hold the item's display string, so an identifier stored as a number appears
  // here as text.
  std::optional<std::string> well;             // WELL
  std::optional<std::string> company;          // COMP
  std::optional<std::string> field;            // FLD
  std::optional<std::string> location;         // LOC
  std::optional<std::string> province;         // PROV
  std::optional<std::string> service_company;  // SRVC
  std::optional<std::string> date;             // DATE
  std::optional<std::string> uwi;              // UWI
  std::optional<std::string> api;              // API
  // These four are present only when the item holds a number. They are the header's own claims and
  // are not compared with the index column's data.
  std::optional<double> start;                 // STRT
  std::optional<double> stop;                  // STOP
  std::optional<double> step;                  // STEP
  // The declared marker is only reported. The nullable flags look for Empty and NaN cells, so a
  // cell still holding the number -999.25 does not count as null even when this is -999.25.
  std::optional<double> null_value;            // NULL
  friend bool operator==(const WellInfo&, const WellInfo&) = default;
};

// No key is required here, since a well section may lack any of these items.
constexpr auto json_record(WellInfo*) {
  using namespace quarvel_platform::json;
  return record<WellInfo>("WellInfo", optional("well", &WellInfo::well), optional("company", &WellInfo::company),
                          optional("field", &WellInfo::field), optional("location", &WellInfo::location),
                          optional("province", &WellInfo::province),
                          optional("service_company", &WellInfo::service_company), optional("date", &WellInfo::date),
                          optional("uwi", &WellInfo::uwi), optional("api", &WellInfo::api),
                          optional("start", &WellInfo::start), optional("stop", &WellInfo::stop),
                          optional("step", &WellInfo::step), optional("null_value", &WellInfo::null_value));
}

// Describes the column that the others are measured against. When the index is itself one of the
// curves, the same column also has an entry in the curve list.
struct IndexInfo {
  // The id used to find the index among the curves; the next member keeps the raw mnemonic.
  std::string name;
  std::string original_mnemonic;
  std::string canonical_name;  // always "index"
  std::optional<std::string> unit;
  asset::IndexKind kind = asset::IndexKind::Unknown;
  // Stays 0 when the index names no curve. The next two members then keep their defaults as well,
  // so a false nullable does not prove that cells were looked at.
  std::uint64_t row_count = 0;
  bool nullable = false;
  CurveStorageKind storage_kind = CurveStorageKind::Numeric;
  asset::CanonicalAlias alias;
  friend bool operator==(const IndexInfo&, const IndexInfo&) = default;
};

constexpr auto json_record(IndexInfo*) {
  using namespace quarvel_platform::json;
  return record<IndexInfo>("IndexInfo", field("name", &IndexInfo::name),
                           field("original_mnemonic", &IndexInfo::original_mnemonic),
                           field("canonical_name", &IndexInfo::canonical_name), optional("unit", &IndexInfo::unit),
                           field("kind", &IndexInfo::kind), field("row_count", &IndexInfo::row_count),
                           field("nullable", &IndexInfo::nullable), field("storage_kind", &IndexInfo::storage_kind),
                           field("alias", &IndexInfo::alias));
}

// Joins a curve's header line with facts from its data: the texts and alias come from the header,
// while the storage kind, nullable flag and row count come from the cells.
struct CurveInfo {
  std::string name;
  std::string original_mnemonic;
  std::string canonical_name;  // equal to name
  std::optional<std::string> unit;
  std::optional<std::string> description;
  // The value on the curve's header line, not one of its data cells.
  std::optional<std::string> header_value;
  bool nullable = false;
  CurveStorageKind storage_kind = CurveStorageKind::Numeric;
  // The length of this curve's own data, taken separately for each curve.
  std::uint64_t row_count = 0;
  // Derived from the original mnemonic and the unit as stored, before the trimming applied to the
  // unit member.
  asset::CanonicalAlias alias;
  friend bool operator==(const CurveInfo&, const CurveInfo&) = default;
};

constexpr auto json_record(CurveInfo*) {
  using namespace quarvel_platform::json;
  return record<CurveInfo>(
      "CurveInfo", field("name", &CurveInfo::name), field("original_mnemonic", &CurveInfo::original_mnemonic),
      field("canonical_name", &CurveInfo::canonical_name), optional("unit", &CurveInfo::unit),
      optional("description", &CurveInfo::description), optional("header_value", &CurveInfo::header_value),
      field("nullable", &CurveInfo::nullable), field("storage_kind", &CurveInfo::storage_kind),
      field("row_count", &CurveInfo::row_count), field("alias", &CurveInfo::alias));
}

// A parameter's value is kept as display text even when it is a number, so its numeric type is not
// recorded here.
struct ParameterInfo {
  std::string name;
  std::string original_mnemonic;
  std::optional<std::string> unit;
  std::optional<std::string> value;
  std::optional<std::string> description;
  friend bool operator==(const ParameterInfo&, const ParameterInfo&) = default;
};

constexpr auto json_record(ParameterInfo*) {
  using namespace quarvel_platform::json;
  return record<ParameterInfo>("ParameterInfo", field("name", &ParameterInfo::name),
                               field("original_mnemonic", &ParameterInfo::original_mnemonic),
                               optional("unit", &ParameterInfo::unit), optional("value", &ParameterInfo::value),
                               optional("description", &ParameterInfo::description));
}

// A snapshot by value: later changes to the document do not reach it, and it has to be computed
// again to show them.
struct CanonicalMetadata {
  VersionInfo version;
  WellInfo well;
  IndexInfo index;
  // In document order, so an entry's position matches the curve's position and that of its cell
  // facts.
  std::vector<CurveInfo> curves;
  std::vector<ParameterInfo> parameters;
  std::optional<std::string> other;
  // Only the number of issues; their codes and messages stay with the document.
  std::uint64_t issue_count = 0;
  friend bool operator==(const CanonicalMetadata&, const CanonicalMetadata&) = default;
};

// The nested records are required keys, even when everything inside them is absent; only the free
// text may be left out.
constexpr auto json_record(CanonicalMetadata*) {
  using namespace quarvel_platform::json;
  return record<CanonicalMetadata>(
      "CanonicalMetadata", field("version", &CanonicalMetadata::version), field("well", &CanonicalMetadata::well),
      field("index", &CanonicalMetadata::index), field("curves", &CanonicalMetadata::curves),
      field("parameters", &CanonicalMetadata::parameters), optional("other", &CanonicalMetadata::other),
      field("issue_count", &CanonicalMetadata::issue_count));
}

// Absent for Empty, the text for Text, display_string for Number.
std::optional<std::string> las_value_option(const asset::LasValue& value);
// Trimmed (Unicode white space); absent when nothing is left.
std::optional<std::string> non_empty_string(std::string_view text);
// Absent for a null item as well as for an Empty value.
std::optional<std::string> item_display_string(const asset::HeaderItem* item);
// Present only for a Number value (NaN and infinities included).
std::optional<double> item_numeric_value(const asset::HeaderItem* item);
// At least one Empty or NaN number.
bool values_nullable(const std::vector<asset::LasValue>& values);
// A column's storage kind and whether it holds nulls, from one scan.
struct CellFacts {
  // These defaults equal the result for a column without cells: Numeric and not nullable.
  CurveStorageKind storage_kind = CurveStorageKind::Numeric;
  bool nullable = false;
};
// Text needs at least one text cell and no number, and Mixed needs both. Everything else is
// Numeric, a column of only Empty cells included.
CellFacts cell_facts(const std::vector<asset::LasValue>& values);

}  // namespace quarvel_core::metadata
