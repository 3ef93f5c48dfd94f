/*
 * Declares the records that make up a package's metadata document and tells the JSON codec how
 * each is laid out. PackageMetadata nests the values in sections; LegacyPackageMetadata holds them
 * at one level and is converted after reading, so callers deal with one shape. Each record has a
 * json_record overload beside it, and the two must change together, because a member left out of
 * the overload is neither written nor read. Documents come from a log through package_metadata_for
 * or from text through parse_package_metadata, and the caller runs the validate functions
 * separately.
 */
#pragma once
// "metadata.json" of a log package: everything needed, beside the curve file,
// to rebuild the well-log document, plus derived facts (canonical metadata,
// per-column descriptions) that are written but not read back into the log.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_core/asset/aliases.hpp"
#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_core/asset/las_value.hpp"
#include "quarvel_core/asset/provenance.hpp"
#include "quarvel_core/metadata/canonical.hpp"
#include "quarvel_core/storage_kind.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_package::metadata {

using quarvel_core::CurveStorageKind;
using quarvel_core::asset::CanonicalAlias;
using quarvel_core::asset::HeaderItem;
using quarvel_core::asset::IndexDescriptor;
using quarvel_core::asset::IngestIssue;
using quarvel_core::asset::LasFile;
using quarvel_core::asset::LasFileSummary;
using quarvel_core::asset::LasValue;
using quarvel_core::asset::MnemonicCase;
using quarvel_core::asset::Provenance;
using quarvel_core::asset::SectionItems;
using quarvel_core::metadata::CanonicalMetadata;

// package_metadata_for stamps this on each document it builds. Parsing does not compare it: a
// legacy text with "0.1.0" keeps that value, and validation asks only that the version is not
// blank.
inline constexpr std::string_view kMetadataSchemaVersion = "0.2.0";

struct PackageIdentityMetadata {
  // Chosen by the caller of package_metadata_for. As a u32 it cannot hold 4294967296, and reading
  // that number fails instead of wrapping to 0.
  std::uint32_t package_version = 0;
  std::string metadata_schema_version;
  friend bool operator==(const PackageIdentityMetadata&, const PackageIdentityMetadata&) = default;
};

// The unnamed pointer carries no data; its type alone selects the overload. The order of the
// fields here is the order of the keys in the text, and of the values when the record is read from
// an array.
constexpr auto json_record(PackageIdentityMetadata*) {
  using namespace quarvel_platform::json;
  return record<PackageIdentityMetadata>(
      "PackageIdentityMetadata", field("package_version", &PackageIdentityMetadata::package_version),
      field("metadata_schema_version", &PackageIdentityMetadata::metadata_schema_version));
}

struct PackageDocumentMetadata {
  // A copy of the log's summary with row, curve and issue counts recomputed. Validation measures
  // the columns and canonical curves against the first two.
  LasFileSummary summary;
  Provenance provenance;
  std::optional<std::string> encoding;
  friend bool operator==(const PackageDocumentMetadata&, const PackageDocumentMetadata&) = default;
};

// `encoding` is optional: a missing key and a null both read as no value, while writing puts a
// null.
constexpr auto json_record(PackageDocumentMetadata*) {
  using namespace quarvel_platform::json;
  return record<PackageDocumentMetadata>("PackageDocumentMetadata", field("summary", &PackageDocumentMetadata::summary),
                                         field("provenance", &PackageDocumentMetadata::provenance),
                                         optional("encoding", &PackageDocumentMetadata::encoding));
}

// One stored curve; `name` is also its column name in "curves.parquet".
struct CurveColumnMetadata {
  std::string name;
  std::string canonical_name;  // "index" for the index curve, else `name`
  std::string original_mnemonic;
  std::string unit;
  LasValue header_value;
  std::string description;
  // Kind and nullability are independent: numbers with one NaN cell are Numeric and nullable,
  // while a curve with text in every cell is Text and not nullable.
  CurveStorageKind storage_kind = CurveStorageKind::Numeric;
  std::uint64_t row_count = 0;
  bool nullable = false;
  CanonicalAlias alias;
  // Validation demands that exactly one column has this set and that its name equals
  // storage.index.curve_id byte for byte.
  bool is_index = false;
  friend bool operator==(const CurveColumnMetadata&, const CurveColumnMetadata&) = default;
};

constexpr auto json_record(CurveColumnMetadata*) {
  using namespace quarvel_platform::json;
  return record<CurveColumnMetadata>(
      "CurveColumnMetadata", field("name", &CurveColumnMetadata::name),
      field("canonical_name", &CurveColumnMetadata::canonical_name),
      field("original_mnemonic", &CurveColumnMetadata::original_mnemonic), field("unit", &CurveColumnMetadata::unit),
      field("header_value", &CurveColumnMetadata::header_value),
      field("description", &CurveColumnMetadata::description),
      field("storage_kind", &CurveColumnMetadata::storage_kind), field("row_count", &CurveColumnMetadata::row_count),
      field("nullable", &CurveColumnMetadata::nullable), field("alias", &CurveColumnMetadata::alias),
      field("is_index", &CurveColumnMetadata::is_index));
}

struct PackageStorageMetadata {
  // Its curve_id must equal canonical.index.name, and its raw_mnemonic the original mnemonic of
  // the canonical index.
  IndexDescriptor index;
  std::optional<std::string> index_unit;
  std::vector<CurveColumnMetadata> curve_columns;
  friend bool operator==(const PackageStorageMetadata&, const PackageStorageMetadata&) = default;
};

constexpr auto json_record(PackageStorageMetadata*) {
  using namespace quarvel_platform::json;
  return record<PackageStorageMetadata>("PackageStorageMetadata", field("index", &PackageStorageMetadata::index),
                                        optional("index_unit", &PackageStorageMetadata::index_unit),
                                        field("curve_columns", &PackageStorageMetadata::curve_columns));
}

struct RawMetadataSections {
  SectionItems<HeaderItem> version;
  SectionItems<HeaderItem> well;
  SectionItems<HeaderItem> params;
  std::string other;
  std::map<std::string, std::string> extra_sections;  // ascending byte order
  // The header sections above carry their own case rule. The curves are stored as columns instead,
  // so the rule of their section has to be kept here.
  MnemonicCase curve_mnemonic_case = MnemonicCase::Preserve;
  friend bool operator==(const RawMetadataSections&, const RawMetadataSections&) = default;
};

constexpr auto json_record(RawMetadataSections*) {
  using namespace quarvel_platform::json;
  return record<RawMetadataSections>(
      "RawMetadataSections", field("version", &RawMetadataSections::version), field("well", &RawMetadataSections::well),
      field("params", &RawMetadataSections::params), field("other", &RawMetadataSections::other),
      field("extra_sections", &RawMetadataSections::extra_sections),
      field("curve_mnemonic_case", &RawMetadataSections::curve_mnemonic_case));
}

struct PackageDiagnosticsMetadata {
  std::vector<IngestIssue> issues;
  friend bool operator==(const PackageDiagnosticsMetadata&, const PackageDiagnosticsMetadata&) = default;
};

constexpr auto json_record(PackageDiagnosticsMetadata*) {
  using namespace quarvel_platform::json;
  return record<PackageDiagnosticsMetadata>("PackageDiagnosticsMetadata",
                                            field("issues", &PackageDiagnosticsMetadata::issues));
}

struct PackageMetadata {
  PackageIdentityMetadata package;
  PackageDocumentMetadata document;
  CanonicalMetadata canonical;
  PackageStorageMetadata storage;
  RawMetadataSections raw;
  PackageDiagnosticsMetadata diagnostics;

  std::uint32_t package_version() const { return package.package_version; }
  friend bool operator==(const PackageMetadata&, const PackageMetadata&) = default;
};

// A text lacking one of these keys is not in the current form, and parse_package_metadata then
// tries the legacy record. Unknown extra keys do not cause that.
constexpr auto json_record(PackageMetadata*) {
  using namespace quarvel_platform::json;
  return record<PackageMetadata>(
      "PackageMetadata", field("package", &PackageMetadata::package), field("document", &PackageMetadata::document),
      field("canonical", &PackageMetadata::canonical), field("storage", &PackageMetadata::storage),
      field("raw", &PackageMetadata::raw), field("diagnostics", &PackageMetadata::diagnostics));
}

// The older flat form; only ever read.
struct LegacyPackageMetadata {
  // The nested record types are shared with the current form, so a change to CurveColumnMetadata
  // or RawMetadataSections also alters which legacy texts can be read.
  std::uint32_t package_version = 0;
  std::string metadata_schema_version;
  LasFileSummary summary;
  Provenance provenance;
  std::optional<std::string> encoding;
  IndexDescriptor index;
  CanonicalMetadata canonical;
  std::vector<CurveColumnMetadata> curve_columns;
  RawMetadataSections raw_sections;
  std::vector<IngestIssue> issues;
  std::optional<std::string> index_unit;

  // Moves every value to its place in the current form, changing none.
  PackageMetadata into_current() &&;
};

constexpr auto json_record(LegacyPackageMetadata*) {
  using namespace quarvel_platform::json;
  using L = LegacyPackageMetadata;
  // These are the flat keys: `raw_sections` here is `raw` in the current form, and into_current
  // bridges the difference.
  return record<L>("LegacyPackageMetadata", field("package_version", &L::package_version),
                   field("metadata_schema_version", &L::metadata_schema_version), field("summary", &L::summary),
                   field("provenance", &L::provenance), optional("encoding", &L::encoding), field("index", &L::index),
                   field("canonical", &L::canonical), field("curve_columns", &L::curve_columns),
                   field("raw_sections", &L::raw_sections), field("issues", &L::issues),
                   optional("index_unit", &L::index_unit));
}

// The document of a log; summary counts are taken from the log itself.
PackageMetadata package_metadata_for(const LasFile& file, std::uint32_t package_version);

// Current form first; when that fails for any reason, the legacy form, whose
// error is the one reported. Throws json::Error.
PackageMetadata parse_package_metadata(std::string_view text);

// Ties the sections of a document together; throws the first broken rule as
// a validation LasError.
void validate_package_metadata(const PackageMetadata& metadata);

// Checks a log's index descriptor, index curve and mnemonics before it is
// written; throws a validation LasError.
void validate_canonical_metadata(const LasFile& file);

}  // namespace quarvel_package::metadata
