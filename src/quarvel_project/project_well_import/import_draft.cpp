/*
 * Turns parsed well sources into a coordinate reference summary, and a finished preview into a
 * suggested import draft. The summary is built first and stored in the preview; from it a
 * selection is suggested, and the selection is then resolved to an actual descriptor. Whether that
 * descriptor exists decides if the surface location and the trajectory make it into the draft.
 * Logs, ASCII logs and tops do not depend on it. The functions keep no state and leave their
 * inputs unchanged.
 */
#include "quarvel_project/project_well_import/import_draft.hpp"

#include <algorithm>

#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project_well_import/folder_preview.hpp"

namespace quarvel_project::project_well_import {

namespace text = quarvel_platform::text;
using Mode = WellFolderCoordinateReferenceSelectionMode;

namespace {

// Matches ids without regard to ASCII case, so "epsg:4326" finds "EPSG:4326". Candidates without
// an id never match. The result points into the vector passed in, so it must not outlive or be
// used after a change to that vector.
const WellFolderCoordinateReferenceCandidate* candidate_with_id(
    const std::vector<WellFolderCoordinateReferenceCandidate>& candidates, const OptionalText& id) {
  if (!id) return nullptr;
  for (const auto& c : candidates)
    if (c.coordinate_reference.id && text::eq_ignore_ascii_case(*c.coordinate_reference.id, *id)) return &c;
  return nullptr;
}

}  // namespace

ParsedWellFolderCoordinateReference build_source_coordinate_reference_preview(const ParsedMetadataSource* metadata,
                                                                              const ParsedTrajectorySource* deviation) {
  ParsedWellFolderCoordinateReference preview;
  // Candidates come from the metadata alone. A survey without metadata therefore needs a CRS but
  // has no candidates, which leads to the first note below.
  if (metadata) preview.candidates = metadata->candidates;
  const auto& candidates = preview.candidates;

  // The first candidate that can carry geometry wins, even if a geographic one precedes it: for
  // 4326 (no), 23031 (yes), 28992 (yes) the recommendation is 23031. Without such a candidate the
  // first of the list is used. The id stays null if the chosen candidate has none.
  auto committable =
      std::find_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.supports_geometry_commit; });
  if (committable != candidates.end()) preview.recommended_candidate_id = committable->coordinate_reference.id;
  else if (!candidates.empty()) preview.recommended_candidate_id = candidates.front().coordinate_reference.id;

  preview.required_for_surface_location = metadata && metadata->well_metadata.surface_location.has_value();
  preview.required_for_trajectory = deviation != nullptr;

  // Notes are written only if some geometry needs a CRS. Exactly one projected candidate needs no
  // remark. The empty list has to be tested first, because its projected count is zero too and
  // would otherwise get the geographic-only note.
  if (preview.required_for_surface_location || preview.required_for_trajectory) {
    const auto projected =
        std::count_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.supports_geometry_commit; });
    if (candidates.empty())
      preview.notes.emplace_back(
          "No source CRS could be detected from the folder contents. Geometry-bearing slices can still be "
          "previewed, but surface location and trajectory commit require an explicit CRS decision.");
    else if (projected > 1)
      preview.notes.emplace_back(
          "Multiple projected CRS candidates were detected. Review and confirm the intended source CRS before "
          "committing geometry.");
    else if (projected == 0)
      preview.notes.emplace_back(
          "Only geographic CRS evidence was detected. That is useful for review, but an explicit projected CRS "
          "decision may still be needed for absolute XY workflows.");
  }
  return preview;
}

WellFolderCoordinateReferenceSelection suggested_source_coordinate_reference_selection(
    const ProjectWellFolderImportPreview& preview) {
  const auto& crs = preview.source_coordinate_reference;
  OptionalText id = crs.recommended_candidate_id;
  // Reached when the recommended candidate had no id or no recommendation was set. If the first
  // candidate has no id either, the selection keeps its default mode, Unresolved.
  if (!id && !crs.candidates.empty()) id = crs.candidates.front().coordinate_reference.id;
  WellFolderCoordinateReferenceSelection selection;
  if (id) {
    selection.mode = Mode::Detected;
    selection.candidate_id = id;
  }
  return selection;
}

std::optional<CoordinateReferenceDescriptor> resolved_preview_source_coordinate_reference(
    const ProjectWellFolderImportPreview& preview, const WellFolderCoordinateReferenceSelection& selection) {
  const auto& crs = preview.source_coordinate_reference;
  switch (selection.mode) {
    case Mode::Detected: {
      // Tries the selected id, then the recommended id, then the first candidate. An unknown id
      // such as "EPSG:9999" thus still resolves, and the result is null only if there are no
      // candidates at all.
      const auto* chosen = candidate_with_id(crs.candidates, selection.candidate_id);
      if (!chosen) chosen = candidate_with_id(crs.candidates, crs.recommended_candidate_id);
      if (!chosen && !crs.candidates.empty()) chosen = &crs.candidates.front();
      if (!chosen) return std::nullopt;
      return chosen->coordinate_reference;
    }
    case Mode::AssumeSameAsSurvey:
    // Both modes carry their own descriptor, which may be null; candidate_id is ignored here.
    case Mode::Manual: return selection.coordinate_reference;
    case Mode::Unresolved: return std::nullopt;
  }
  // Reached only by a mode value outside the four enumerators.
  return std::nullopt;
}

ProjectWellSourceImportCanonicalDraft build_suggested_well_source_import_draft(
    const ProjectWellFolderImportPreview& preview) {
  ProjectWellSourceImportCanonicalDraft draft;
  draft.source_coordinate_reference = suggested_source_coordinate_reference_selection(preview);
  const auto resolved = resolved_preview_source_coordinate_reference(preview, draft.source_coordinate_reference);

  draft.well_metadata = preview.metadata.well_metadata;
  if (draft.well_metadata) {
    auto& surface = draft.well_metadata->surface_location;
    // Coordinates without a CRS cannot be placed, so the location is removed while the other well
    // metadata stays. With a CRS, the resolved one replaces whatever the location carried.
    if (!resolved) surface.reset();
    else if (surface) surface->coordinate_reference = resolved;
  }
  draft.wellbore_metadata = preview.metadata.wellbore_metadata;

  const auto& b = preview.binding;
  // Filled by position, so this order must match the member order of AssetBindingInput.
  draft.binding = {b.well_name, b.wellbore_name, b.uwi, b.api, b.operator_aliases};

  auto& plan = draft.import_plan;
  std::vector<std::string> selected;
  for (const auto& file : preview.logs.files)
    if (file.default_selected) selected.push_back(file.source_path);
  // An empty list is left as null, which the plan reads as nothing to import; the ASCII requests
  // below follow the same rule.
  if (!selected.empty()) plan.selected_log_source_paths = std::move(selected);

  std::vector<WellFolderAsciiLogImportRequest> requests;
  // A file that yields no request is skipped.
  for (const auto& file : preview.ascii_logs.files)
    if (auto request = ascii_log_import_request(file)) requests.push_back(std::move(*request));
  if (!requests.empty()) plan.ascii_log_imports = std::move(requests);

  const auto& tops = preview.tops_markers;
  if (tops.commit_enabled) {
    ProjectWellSourceImportTopsCanonicalDraft draft_tops;
    for (const auto& row : tops.rows)
      if (row.name && row.top_depth) draft_tops.rows.push_back(row);
    if (!draft_tops.rows.empty()) {
      draft_tops.depth_reference = tops.preferred_depth_reference.value_or("md");
      plan.tops_markers = std::move(draft_tops);
    }
  }

  // Needs both a committable survey and a resolved CRS. The rows are left null, so the draft does
  // not copy the survey.
  if (preview.trajectory.commit_enabled && resolved)
    plan.trajectory = ProjectWellSourceImportTrajectoryCanonicalDraft{true, std::nullopt};
  return draft;
}

}  // namespace quarvel_project::project_well_import
