#pragma once
// The well metadata file of a source folder ("basisgegevens.txt"): key/value
// lines read into the well and wellbore documents, the coordinate reference
// candidates of its surface coordinates, notes and one possible issue. Also
// the optional number reader the tops and deviation parsers share.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project/base/well_records.hpp"
#include "quarvel_project/project_well_import/vocabulary.hpp"

namespace quarvel_project::project_well_import {

using project::VerticalMeasurement;
using project::VerticalMeasurementPath;
using project::WellboreMetadata;
using project::WellMetadata;

// Normalised key to trimmed value; every key and value is non-empty.
using KeyValueMap = std::map<std::string, std::string>;

struct ParsedMetadataSource {
  fs::path source_path;
  OptionalText well_name;
  OptionalText uwi;
  WellMetadata well_metadata;
  WellboreMetadata wellbore_metadata;
  std::vector<WellFolderCoordinateReferenceCandidate> candidates;
  std::vector<CoordinateReferenceDescriptor> detected_coordinate_references;
  std::vector<std::string> notes;
  std::vector<WellFolderImportIssue> issues;
};

struct WellFolderMetadataSlicePreview {
  WellFolderImportStatus status = WellFolderImportStatus::NotPresent;
  bool commit_enabled = false;
  OptionalText source_path;
  std::optional<WellMetadata> well_metadata;
  std::optional<WellboreMetadata> wellbore_metadata;
  std::vector<CoordinateReferenceDescriptor> detected_coordinate_references;
  std::vector<std::string> notes;
};

constexpr auto json_record(WellFolderMetadataSlicePreview*) {
  using namespace quarvel_platform::json;
  using R = WellFolderMetadataSlicePreview;
  return record<R>("WellFolderMetadataSlicePreview", field("status", &R::status),
                   field("commitEnabled", &R::commit_enabled), optional("sourcePath", &R::source_path),
                   optional("wellMetadata", &R::well_metadata), optional("wellboreMetadata", &R::wellbore_metadata),
                   field("detectedCoordinateReferences", &R::detected_coordinate_references),
                   field("notes", &R::notes));
}

// Reads the file (I/O errors only) and parses it.
ParsedMetadataSource parse_metadata_source(const fs::path& path);
// The same from text already read.
ParsedMetadataSource parse_metadata_text(const fs::path& path, std::string_view text);

KeyValueMap parse_key_value_lines(std::string_view text);
// Trimmed, leading U+FEFF removed, inner white-space runs as one space, ASCII lower case.
std::string normalize_key_value_line_key(std::string_view key);
// The stored value of a key (normalised before the lookup).
std::optional<std::string> metadata_value(const KeyValueMap& map, std::string_view key);
// `normalize_optional_text`, then the strict decimal reader; text that does
// not read is absent, never an error.
std::optional<double> parse_optional_f64(const OptionalText& text);
std::optional<double> parse_optional_f64(std::string_view text);
// The well document's notes: confidentiality date, then reported coordinate system.
std::vector<std::string> build_metadata_notes(const KeyValueMap& map);
// Appends one measurement when `value` is present.
void push_vertical_measurement(std::vector<VerticalMeasurement>& measurements, std::string measurement_id,
                               std::optional<double> value, VerticalMeasurementPath path,
                               const std::optional<CoordinateReferenceDescriptor>& reference, std::string source);

}  // namespace quarvel_project::project_well_import
