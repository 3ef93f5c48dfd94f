#pragma once
// The preview of a raw well source folder, or of a selection of its files:
// files reach their parsers by name or extension, in component-wise path
// order; the slices, the binding draft, the coordinate reference situation,
// the unused sources and the issues are combined into one document. Nothing
// is written and no project is needed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project_well_import/ascii_logs.hpp"
#include "quarvel_project/project_well_import/deviation_source.hpp"
#include "quarvel_project/project_well_import/import_draft.hpp"
#include "quarvel_project/project_well_import/las_sources.hpp"
#include "quarvel_project/project_well_import/metadata_source.hpp"
#include "quarvel_project/project_well_import/tops_source.hpp"
#include "quarvel_project/project_well_import/vocabulary.hpp"

namespace quarvel_project::project_well_import {

struct ProjectWellFolderImportPreview {
  std::uint32_t schema_version = 1;
  std::string folder_path;
  std::string folder_name;
  WellFolderImportBindingDraft binding;
  WellFolderCoordinateReferencePreview source_coordinate_reference;
  WellFolderMetadataSlicePreview metadata;
  WellFolderLogsSlicePreview logs;
  WellFolderAsciiLogsSlicePreview ascii_logs;
  WellFolderTopsSlicePreview tops_markers;
  WellFolderTrajectorySlicePreview trajectory;
  std::vector<WellFolderDetectedSource> unsupported_sources;
  std::vector<WellFolderImportIssue> issues;
};

constexpr auto json_record(ProjectWellFolderImportPreview*) {
  using namespace quarvel_platform::json;
  using R = ProjectWellFolderImportPreview;
  return record<R>("ProjectWellFolderImportPreview", field("schemaVersion", &R::schema_version),
                   field("folderPath", &R::folder_path), field("folderName", &R::folder_name),
                   field("binding", &R::binding), field("sourceCoordinateReference", &R::source_coordinate_reference),
                   field("metadata", &R::metadata), field("logs", &R::logs), field("asciiLogs", &R::ascii_logs),
                   field("topsMarkers", &R::tops_markers), field("trajectory", &R::trajectory),
                   field("unsupportedSources", &R::unsupported_sources), field("issues", &R::issues));
}

struct ProjectWellSourceImportPreview {
  ProjectWellFolderImportPreview parsed;
  ProjectWellSourceImportCanonicalDraft suggested_draft;
};

constexpr auto json_record(ProjectWellSourceImportPreview*) {
  using namespace quarvel_platform::json;
  using R = ProjectWellSourceImportPreview;
  return record<R>("ProjectWellSourceImportPreview", field("parsed", &R::parsed),
                   field("suggestedDraft", &R::suggested_draft));
}

// The parse step's result, consumed once by `to_preview`.
struct ParsedWellFolder {
  fs::path root;
  std::string folder_name;
  WellFolderImportBindingDraft binding;
  ParsedWellFolderCoordinateReference coordinate_reference;
  std::optional<ParsedMetadataSource> metadata;
  std::vector<ParsedLogSource> logs;
  std::vector<ParsedAsciiLogSource> ascii_logs;
  std::optional<ParsedTopsSource> tops;
  std::optional<ParsedTrajectorySource> deviation;
  std::vector<WellFolderDetectedSource> unsupported_sources;
  std::vector<WellFolderImportIssue> issues;

  ProjectWellFolderImportPreview to_preview() const;
};

ProjectWellFolderImportPreview preview_well_folder_import(const fs::path& folder);
// The front end always passes a source root (its first operand).
ProjectWellSourceImportPreview preview_well_source_import_sources(const std::vector<fs::path>& source_paths,
                                                                  const std::optional<fs::path>& source_root);
ProjectWellFolderImportPreview preview_well_import_sources(const std::vector<fs::path>& source_paths,
                                                           const std::optional<fs::path>& source_root);

ParsedWellFolder parse_well_folder(const fs::path& folder);
ParsedWellFolder parse_selected_well_sources(const std::vector<fs::path>& source_paths,
                                             const std::optional<fs::path>& source_root);
ParsedWellFolder parse_well_import_sources_from_files(const fs::path& root, const std::vector<fs::path>& files);

// A missing path (a broken link too) is refused with "well folder '{}' does
// not exist"; otherwise the canonical path, or the path as given when it
// cannot be made canonical.
fs::path normalize_existing_path(const fs::path& path);
fs::path normalize_existing_file_path(const fs::path& path);
// Every regular file below the root (links followed, each folder entered
// once), in component-wise byte order.
std::vector<fs::path> collect_files(const fs::path& root);
// Component-wise byte order: root/a/x before root/a-b/x.
bool path_component_less(const fs::path& a, const fs::path& b);
// The given root when every file lies below it, else the deepest folder that
// holds them all.
fs::path resolve_selected_source_root(const std::vector<fs::path>& files, const std::optional<fs::path>& source_root);

WellFolderImportBindingDraft build_binding_draft(const std::string& folder_name, const ParsedMetadataSource* metadata,
                                                 const std::vector<ParsedLogSource>& logs);

}  // namespace quarvel_project::project_well_import
