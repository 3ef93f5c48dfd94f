#pragma once
// Previewing a horizon import against a store without writing anything:
// every file parsed, the unit and the coordinate reference decided, the grid
// mapping run dry, and per file and overall whether the import could be
// committed, with the estimated coverage, notes and blocking issues.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/horizons/draft.hpp"
#include "quarvel_seismic_runtime/horizons/grid_store.hpp"

namespace quarvel_seismic_runtime::horizons {

struct HorizonImportPreviewFile {
  std::string source_path;
  std::string name;
  std::uint64_t parsed_point_count = 0;
  std::uint64_t invalid_row_count = 0;
  std::optional<double> x_min, x_max, y_min, y_max;
  std::optional<double> z_min, z_max;  // in the canonical unit
  std::optional<std::uint64_t> estimated_mapped_point_count;
  std::optional<std::uint64_t> estimated_missing_cell_count;
  bool can_commit = false;
  std::vector<std::string> issues;
};

constexpr auto json_record(HorizonImportPreviewFile*) {
  using namespace quarvel_platform::json;
  using F = HorizonImportPreviewFile;
  return record<F>("HorizonImportPreviewFile", field("source_path", &F::source_path), field("name", &F::name),
                   field("parsed_point_count", &F::parsed_point_count),
                   field("invalid_row_count", &F::invalid_row_count), optional("x_min", &F::x_min),
                   optional("x_max", &F::x_max), optional("y_min", &F::y_min), optional("y_max", &F::y_max),
                   optional("z_min", &F::z_min), optional("z_max", &F::z_max),
                   optional("estimated_mapped_point_count", &F::estimated_mapped_point_count),
                   optional("estimated_missing_cell_count", &F::estimated_missing_cell_count),
                   field("can_commit", &F::can_commit), field("issues", &F::issues));
}

struct HorizonImportPreview {
  std::vector<HorizonImportPreviewFile> files;
  std::optional<CoordinateReferenceDescriptor> source_coordinate_reference;
  std::optional<CoordinateReferenceDescriptor> aligned_coordinate_reference;
  bool transformed = false;
  bool can_commit = false;
  std::vector<std::string> notes;
  std::vector<std::string> issues;
};

constexpr auto json_record(HorizonImportPreview*) {
  using namespace quarvel_platform::json;
  using P = HorizonImportPreview;
  return record<P>("HorizonImportPreview", field("files", &P::files),
                   optional("source_coordinate_reference", &P::source_coordinate_reference),
                   optional("aligned_coordinate_reference", &P::aligned_coordinate_reference),
                   field("transformed", &P::transformed), field("can_commit", &P::can_commit),
                   field("notes", &P::notes), field("issues", &P::issues));
}

struct HorizonSourceImportPreview {
  HorizonImportPreview parsed;
  HorizonSourceImportCanonicalDraft suggested_draft;
};

constexpr auto json_record(HorizonSourceImportPreview*) {
  using namespace quarvel_platform::json;
  using P = HorizonSourceImportPreview;
  return record<P>("HorizonSourceImportPreview", field("parsed", &P::parsed),
                   field("suggestedDraft", &P::suggested_draft));
}

// The suggested draft: paths as text (lossy), trimmed, blanks dropped; the
// unit trimmed (absent when blank); with the same-as-survey flag no source
// reference, otherwise one made of the trimmed id and name when either is
// given. Never fails.
HorizonSourceImportCanonicalDraft build_suggested_horizon_source_import_draft(
    const std::vector<std::string>& selected_paths, TimeDepthDomain domain,
    const std::optional<std::string>& vertical_unit, const std::optional<std::string>& source_id,
    const std::optional<std::string>& source_name, bool assume_same_as_survey);

// Without a draft: the suggested one for the paths, time, no unit, no
// reference, same-as-survey.
HorizonSourceImportPreview preview_horizon_source_import(const std::filesystem::path& store_root,
                                                         const std::vector<std::string>& paths,
                                                         const std::optional<HorizonSourceImportCanonicalDraft>& draft);

HorizonImportPreview preview_horizon_xyzs_with_vertical_domain(
    const std::filesystem::path& store_root, const std::vector<std::string>& paths, TimeDepthDomain domain,
    const std::optional<std::string>& vertical_unit, const std::optional<std::string>& source_id,
    const std::optional<std::string>& source_name, bool assume_same_as_survey);

// The dry run: the import's mapping with the path "preview://horizon" and
// scale 1.
HorizonGridImport analyze_parsed_xyz_grid(std::span<const ParsedHorizonXyzRow> rows, const SurveyGridTransform& grid,
                                          std::uint64_t inline_count, std::uint64_t xline_count,
                                          const HorizonImportCoordinateReferences& refs);

}  // namespace quarvel_seismic_runtime::horizons
