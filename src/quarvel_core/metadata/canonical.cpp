/*
 * Derives canonical metadata from a well-log document's header items and column data.
 * LasFile::metadata gathers the version, well, index, curve and parameter parts, scanning each
 * curve's cells once and reusing the result for the index. Blank text and empty values become
 * absent optionals. The document is not changed.
 */
#include "quarvel_core/metadata/canonical.hpp"

#include <cmath>

#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_platform/tuning/thresholds.hpp"

namespace quarvel_core::metadata {

using asset::HeaderItem;
using asset::LasValue;

std::optional<std::string> las_value_option(const LasValue& value) {
  if (value.is_empty()) return std::nullopt;
  return value.display_string();
}

std::optional<std::string> non_empty_string(std::string_view text) {
  std::string_view t = quarvel_platform::text::trim(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> item_display_string(const HeaderItem* item) {
  // A null item gives the same result as an empty value, so callers can pass a lookup's result
  // straight in.
  if (!item) return std::nullopt;
  return las_value_option(item->value);
}

std::optional<double> item_numeric_value(const HeaderItem* item) {
  if (!item) return std::nullopt;
  return item->value.as_f64();
}

bool values_nullable(const std::vector<LasValue>& values) {
  // One Empty or one NaN settles the answer, which is the condition the predicate expresses.
  const auto k = asset::scan_kinds(values, [](const LasValue::Kinds& s) { return s.empty || s.nan; });
  return k.empty || k.nan;
}

CellFacts cell_facts(const std::vector<LasValue>& values) {
  // The facts are settled only after a number, a text and a null have all been seen. For example,
  // 1.5, Empty and "x" give Mixed and nullable, while a column of only Empty cells has no text and
  // so gives Numeric and nullable.
  const auto k = asset::scan_kinds(
      values, [](const LasValue::Kinds& s) { return s.number && s.text && (s.empty || s.nan); });
  return {k.text ? (k.number ? CurveStorageKind::Mixed : CurveStorageKind::Text) : CurveStorageKind::Numeric,
          k.empty || k.nan};
}

}  // namespace quarvel_core::metadata

namespace quarvel_core::asset {

using namespace quarvel_core::metadata;

WellInfo LasFile::well_info() const {
  auto text = [&](std::string_view m) { return item_display_string(well.get(m)); };
  // A value that is not a number leaves the field absent instead of failing, so text under STRT
  // gives no start.
  auto number = [&](std::string_view m) { return item_numeric_value(well.get(m)); };
  WellInfo w;
  w.well = text("WELL");
  w.company = text("COMP");
  w.field = text("FLD");
  w.location = text("LOC");
  w.province = text("PROV");
  w.service_company = text("SRVC");
  w.date = text("DATE");
  w.uwi = text("UWI");
  w.api = text("API");
  w.start = number("STRT");
  w.stop = number("STOP");
  w.step = number("STEP");
  w.null_value = number("NULL");
  return w;
}

VersionInfo LasFile::version_info() const {
  VersionInfo v;
  v.vers = item_display_string(version.get("VERS"));
  v.wrap = item_display_string(version.get("WRAP"));
  // The delimiter comes from the document's summary, unlike the two header items above.
  v.delimiter = non_empty_string(summary.delimiter);
  return v;
}

namespace {

// The index's info, its cell facts taken from `facts` (in curve order) when
// given.
IndexInfo index_info_of(const LasFile& file, const std::vector<CellFacts>* facts) {
  IndexInfo info;
  const IndexDescriptor& index = file.index;
  info.name = index.curve_id;
  info.original_mnemonic = index.raw_mnemonic;
  info.canonical_name = "index";
  info.unit = non_empty_string(index.unit);
  info.kind = index.kind;
  info.alias = derive_canonical_alias(index.raw_mnemonic, index.unit);
  // When the id names no curve, the row count, nullable flag and storage kind keep their defaults.
  if (const CurveItem* c = file.curves.get(index.curve_id)) {
    info.row_count = c->data.size();
    // The curve's distance from the start of the items is its position in the facts: the third
    // curve reads entry 2. This needs get to point into that same vector, and the facts to have
    // one entry per curve.
    const CellFacts f =
        facts ? (*facts)[static_cast<std::size_t>(c - file.curves.items.data())] : cell_facts(c->data);
    info.nullable = f.nullable;
    info.storage_kind = f.storage_kind;
  }
  return info;
}

}  // namespace

// Without ready facts only the index column is scanned, not the other curves.
IndexInfo LasFile::index_info() const { return index_info_of(*this, nullptr); }

std::vector<CellFacts> LasFile::curve_cell_facts() const {
  std::vector<CellFacts> out(curves.items.size());
  // The vector already has its full size and each call writes only its own slot, so parallel calls
  // need no lock.
  auto one = [&](std::size_t i) { out[i] = cell_facts(curves.items[i].data); };
  // The work is measured in cells, rows times curves: 1000 rows of 20 curves count as 20000.
  // Smaller documents use the plain loop, with the same result.
  if (row_count() * out.size() >= quarvel_platform::tuning::kCellFactsParallelCells)
    quarvel_platform::parallel::parallel_for(std::size_t{0}, out.size(), one);
  else
    for (std::size_t i = 0; i < out.size(); ++i) one(i);
  return out;
}

std::vector<ParameterInfo> LasFile::parameter_infos() const {
  std::vector<ParameterInfo> out;
  out.reserve(params.items.size());
  for (const auto& item : params.items) {
    ParameterInfo p;
    p.name = item.mnemonic;
    p.original_mnemonic = item.original_mnemonic;
    p.unit = non_empty_string(item.unit);
    p.value = las_value_option(item.value);
    p.description = non_empty_string(item.description);
    out.push_back(std::move(p));
  }
  return out;
}

CanonicalMetadata LasFile::metadata() const { return metadata(curve_cell_facts()); }

// The facts must come from curve_cell_facts on this document in its present state. They are
// indexed by curve position without a bounds check, so adding or removing curves in between makes
// them unusable.
CanonicalMetadata LasFile::metadata(const std::vector<CellFacts>& facts) const {
  CanonicalMetadata m;
  m.version = version_info();
  m.well = well_info();
  m.index = index_info_of(*this, &facts);
  m.curves.reserve(curves.items.size());
  for (std::size_t i = 0; i < curves.items.size(); ++i) {
    const CurveItem& c = curves.items[i];
    CurveInfo info;
    info.name = c.mnemonic;
    info.original_mnemonic = c.original_mnemonic;
    info.canonical_name = c.mnemonic;
    info.unit = non_empty_string(c.unit);
    info.description = non_empty_string(c.description);
    info.header_value = las_value_option(c.value);
    info.nullable = facts[i].nullable;
    info.storage_kind = facts[i].storage_kind;
    info.row_count = c.data.size();
    info.alias = derive_canonical_alias(c.original_mnemonic, c.unit);
    m.curves.push_back(std::move(info));
  }
  m.parameters = parameter_infos();
  m.other = non_empty_string(other);
  m.issue_count = issues.size();
  return m;
}

}  // namespace quarvel_core::asset
