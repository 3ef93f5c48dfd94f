/*
 * Builds the metadata document of a log package from a log, reads one back from JSON text, and
 * checks a document or a log against its rules. package_metadata_for copies the log's sections and
 * derives one column record per curve through column_for. parse_package_metadata tries the current
 * layout and falls back to the flat one, which into_current then rearranges. Neither runs a check:
 * validate_package_metadata and validate_canonical_metadata are separate calls, and each throws at
 * the first rule that fails, so the order of their tests decides which message is seen.
 */
#include "quarvel_package/metadata/package_metadata.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_package::metadata {

using quarvel_core::LasError;
namespace json = quarvel_platform::json;

namespace {

// `facts` must belong to this same curve, since storage kind and nullability are taken from it
// rather than from a new scan of the cells. With an index id of DEPT, the curve DEPT gets is_index
// true and the canonical name "index", while GR stays GR.
CurveColumnMetadata column_for(const quarvel_core::asset::CurveItem& curve, std::string_view index_id,
                               const quarvel_core::metadata::CellFacts& facts) {
  CurveColumnMetadata c;
  // Exact bytes, whatever the section's case rule.
  c.is_index = curve.mnemonic == index_id;
  c.name = curve.mnemonic;
  c.canonical_name = c.is_index ? "index" : curve.mnemonic;
  c.original_mnemonic = curve.original_mnemonic;
  c.unit = curve.unit;
  c.header_value = curve.value;
  c.description = curve.description;
  c.storage_kind = facts.storage_kind;
  // The curve's own length, not the log's row count, so validate_package_metadata can notice a
  // curve of a different length.
  c.row_count = curve.data.size();
  c.nullable = facts.nullable;
  c.alias = quarvel_core::asset::derive_canonical_alias(curve.original_mnemonic, curve.unit);
  return c;
}

// Whitespace alone counts as empty, so "  " is as blank as "".
bool blank(std::string_view s) { return quarvel_platform::text::trim(s).empty(); }

}  // namespace

// Strings, vectors and sections are moved out, so the source must not be read afterwards. The
// rvalue qualifier makes a caller pass a temporary or give the record up explicitly.
PackageMetadata LegacyPackageMetadata::into_current() && {
  PackageMetadata m;
  m.package.package_version = package_version;
  m.package.metadata_schema_version = std::move(metadata_schema_version);
  m.document.summary = std::move(summary);
  m.document.provenance = std::move(provenance);
  m.document.encoding = std::move(encoding);
  m.canonical = std::move(canonical);
  m.storage.index = std::move(index);
  m.storage.index_unit = std::move(index_unit);
  m.storage.curve_columns = std::move(curve_columns);
  m.raw = std::move(raw_sections);
  m.diagnostics.issues = std::move(issues);
  return m;
}

PackageMetadata package_metadata_for(const LasFile& file, std::uint32_t package_version) {
  PackageMetadata m;
  m.package.package_version = package_version;
  m.package.metadata_schema_version = std::string(kMetadataSchemaVersion);

  // The whole summary is copied first to keep its other fields; the three counts must be
  // overwritten after that.
  m.document.summary = file.summary;
  m.document.summary.row_count = file.row_count();
  m.document.summary.curve_count = file.curves.len();
  m.document.summary.issue_count = file.issues.size();
  m.document.provenance = file.provenance;
  m.document.encoding = file.encoding;

  // Each column's cells are scanned once, for the canonical curves and the
  // stored columns alike.
  const std::vector<quarvel_core::metadata::CellFacts> facts = file.curve_cell_facts();
  m.canonical = file.metadata(facts);

  m.storage.index = file.index;
  m.storage.index_unit = file.index_unit;
  m.storage.curve_columns.reserve(file.curves.len());
  // facts[i] pairs with items[i], so both must have the same order and length. The push order is
  // also the column order in the document.
  for (std::size_t i = 0; i < file.curves.items.size(); ++i)
    m.storage.curve_columns.push_back(column_for(file.curves.items[i], file.index.curve_id, facts[i]));

  m.raw.version = file.version;
  m.raw.well = file.well;
  m.raw.params = file.params;
  m.raw.other = file.other;
  m.raw.extra_sections = file.extra_sections;
  m.raw.curve_mnemonic_case = file.curves.mnemonic_case;

  m.diagnostics.issues = file.issues;
  return m;
}

PackageMetadata parse_package_metadata(std::string_view text) {
  // Parsed outside the try, so malformed text is reported at once and no legacy reading is
  // attempted on it.
  json::Value tree = json::parse(text);
  try {
    return json::read<PackageMetadata>(tree);
  } catch (const json::Error&) {
    // A broken current-form document is reported by what the legacy reading finds.
  }
  // Reads the same tree again; nothing catches an error here, so it reaches the caller.
  return json::read<LegacyPackageMetadata>(tree).into_current();
}

void validate_package_metadata(const PackageMetadata& m) {
  const auto& summary = m.document.summary;
  const auto& index = m.storage.index;
  const auto& columns = m.storage.curve_columns;
  const auto& canonical_index = m.canonical.index;
  const auto& canonical_curves = m.canonical.curves;

  if (blank(m.package.metadata_schema_version))
    throw LasError::validation("package metadata schema version must not be empty");
  if (canonical_index.name != index.curve_id)
    throw LasError::validation(
        fmt::format("canonical index '{}' does not match storage index '{}'", canonical_index.name, index.curve_id));
  if (canonical_index.original_mnemonic != index.raw_mnemonic)
    throw LasError::validation(fmt::format("canonical index mnemonic '{}' does not match storage index mnemonic '{}'",
                                           canonical_index.original_mnemonic, index.raw_mnemonic));
  if (columns.size() != summary.curve_count)
    throw LasError::validation(fmt::format("package metadata declares {} curve columns but summary expects {}",
                                           columns.size(), summary.curve_count));
  if (canonical_curves.size() != summary.curve_count)
    throw LasError::validation(fmt::format("canonical metadata declares {} curves but summary expects {}",
                                           canonical_curves.size(), summary.curve_count));
  if (canonical_index.row_count != summary.row_count)
    throw LasError::validation(fmt::format("canonical index row count {} does not match summary row count {}",
                                           canonical_index.row_count, summary.row_count));

  const CurveColumnMetadata* first_index = nullptr;
  std::size_t index_columns = 0;
  for (const auto& c : columns)
    if (c.is_index) {
      if (!first_index) first_index = &c;
      ++index_columns;
    }
  // The name is tested before the count of marked columns. With GR and DEPT both marked, GR first
  // and DEPT the storage index, the complaint is about GR's name and not about there being two.
  if (!first_index) throw LasError::validation("package storage metadata must mark exactly one index column");
  if (first_index->name != index.curve_id)
    throw LasError::validation(
        fmt::format("index column '{}' does not match storage index '{}'", first_index->name, index.curve_id));
  if (index_columns > 1) throw LasError::validation("package storage metadata must contain exactly one index column");

  for (const auto& c : columns)
    if (c.row_count != summary.row_count)
      throw LasError::validation(
          fmt::format("curve column '{}' has {} rows but summary expects {}", c.name, c.row_count, summary.row_count));

  for (const auto& curve : canonical_curves) {
    if (curve.row_count != summary.row_count)
      throw LasError::validation(fmt::format("canonical curve '{}' has {} rows but summary expects {}", curve.name,
                                             curve.row_count, summary.row_count));
    bool stored = false;
    // The check runs one way: a canonical curve needs a stored column with exactly its name, but a
    // column that no canonical curve names passes.
    for (const auto& c : columns)
      if (c.name == curve.name) {
        stored = true;
        break;
      }
    if (!stored)
      throw LasError::validation(fmt::format("canonical curve '{}' is missing from storage columns", curve.name));
  }
}

void validate_canonical_metadata(const LasFile& file) {
  const auto& index = file.index;
  if (blank(index.curve_id)) throw LasError::validation("index descriptor must reference a curve id");
  if (blank(index.raw_mnemonic)) throw LasError::validation("index descriptor must preserve the original mnemonic");
  // The lookup follows the curve section's case rule, so under Upper "dept" finds DEPT, whereas
  // column_for compares exact bytes.
  const auto* curve = file.curves.get(index.curve_id);
  if (!curve) throw LasError::validation(fmt::format("index curve '{}' is missing from LAS curves", index.curve_id));
  if (quarvel_core::detect_storage_kind(curve->data) != CurveStorageKind::Numeric)
    throw LasError::validation(fmt::format("index curve '{}' must remain numeric", index.curve_id));
  for (const auto& c : file.curves)
    if (blank(c.mnemonic)) throw LasError::validation("curve mnemonics must not be empty");
}

}  // namespace quarvel_package::metadata
