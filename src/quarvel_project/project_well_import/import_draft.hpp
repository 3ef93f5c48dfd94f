/*
 * Declares the records that carry an import suggestion and the functions that fill them. A
 * preview's coordinate reference summary leads to a selection, the selection resolves to a
 * descriptor, and the descriptor together with the preview yields the draft. Next to each record
 * or enum stands a constexpr function that ties its members or values to their JSON names, so a
 * change to one has to be made in the other. The pointer parameter of those functions is unnamed
 * and serves only to pick the overload by type.
 */
#pragma once
// The coordinate reference situation of a previewed folder (whether its
// geometry needs a CRS, the candidates, the recommended one and review
// notes) and the suggested canonical import draft built from a finished
// preview: binding, CRS selection, descriptive documents and import plan.

#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project/base/well_records.hpp"
#include "quarvel_project/project_contracts/asset_binding.hpp"
#include "quarvel_project/project_well_import/ascii_logs.hpp"
#include "quarvel_project/project_well_import/deviation_source.hpp"
#include "quarvel_project/project_well_import/metadata_source.hpp"
#include "quarvel_project/project_well_import/tops_source.hpp"
#include "quarvel_project/project_well_import/vocabulary.hpp"

namespace quarvel_project::project_well_import {

// A forward declaration is enough because the preview is only passed by reference here; the source
// file includes the full definition.
struct ProjectWellFolderImportPreview;

// The two flags are independent: a survey sets one, a surface location in the metadata sets the
// other. If both are false the notes stay empty, even when candidates were found.
struct WellFolderCoordinateReferencePreview {
  bool required_for_surface_location = false;
  bool required_for_trajectory = false;
  // An id, not an index. It is null if there are no candidates or the recommended one has no id,
  // and readers must cope with an id that matches no candidate.
  OptionalText recommended_candidate_id;
  std::vector<WellFolderCoordinateReferenceCandidate> candidates;
  std::vector<std::string> notes;
};

// Members registered with optional keep their key and are written as null when empty, as the tests
// show for candidateId.
constexpr auto json_record(WellFolderCoordinateReferencePreview*) {
  using namespace quarvel_platform::json;
  using R = WellFolderCoordinateReferencePreview;
  return record<R>("WellFolderCoordinateReferencePreview",
                   field("requiredForSurfaceLocation", &R::required_for_surface_location),
                   field("requiredForTrajectory", &R::required_for_trajectory),
                   optional("recommendedCandidateId", &R::recommended_candidate_id),
                   field("candidates", &R::candidates), field("notes", &R::notes));
}

// The folder holds the same five values while it is parsed.
using ParsedWellFolderCoordinateReference = WellFolderCoordinateReferencePreview;

// Detected looks up a candidate of the preview, AssumeSameAsSurvey and Manual use the descriptor
// stored in the selection, and Unresolved yields no CRS.
enum class WellFolderCoordinateReferenceSelectionMode { Detected, AssumeSameAsSurvey, Manual, Unresolved };

// The names are matched to the enumerators by position, so a new mode needs its name at the same
// place in this list.
constexpr auto json_enum(WellFolderCoordinateReferenceSelectionMode*) {
  return quarvel_platform::json::enum_names<WellFolderCoordinateReferenceSelectionMode>(
      "WellFolderCoordinateReferenceSelectionMode", {"detected", "assume_same_as_survey", "manual", "unresolved"});
}

// Which member counts depends on the mode: candidate_id for Detected, coordinate_reference for
// AssumeSameAsSurvey and Manual. Nothing here prevents both from being set; the resolver ignores
// the one that does not belong to the mode. A default object is a valid "no CRS" answer.
struct WellFolderCoordinateReferenceSelection {
  WellFolderCoordinateReferenceSelectionMode mode = WellFolderCoordinateReferenceSelectionMode::Unresolved;
  OptionalText candidate_id;
  std::optional<CoordinateReferenceDescriptor> coordinate_reference;
  friend bool operator==(const WellFolderCoordinateReferenceSelection&,
                         const WellFolderCoordinateReferenceSelection&) = default;
};

constexpr auto json_record(WellFolderCoordinateReferenceSelection*) {
  using namespace quarvel_platform::json;
  using R = WellFolderCoordinateReferenceSelection;
  return record<R>("WellFolderCoordinateReferenceSelection", field("mode", &R::mode),
                   optional("candidateId", &R::candidate_id),
                   optional("coordinateReference", &R::coordinate_reference));
}

// The suggested draft puts in only rows that have both a name and a top depth, but the type itself
// does not enforce this.
struct ProjectWellSourceImportTopsCanonicalDraft {
  // The suggestion takes the preview's preferred reference and falls back to "md" if there is
  // none.
  OptionalText depth_reference;
  std::vector<WellFolderTopDraftRow> rows;
};

constexpr auto json_record(ProjectWellSourceImportTopsCanonicalDraft*) {
  using namespace quarvel_platform::json;
  using R = ProjectWellSourceImportTopsCanonicalDraft;
  return record<R>("ProjectWellSourceImportTopsCanonicalDraft", optional("depthReference", &R::depth_reference),
                   field("rows", &R::rows));
}

// A suggested draft sets enabled and leaves rows null, so null rows do not mean that the
// trajectory is switched off.
struct ProjectWellSourceImportTrajectoryCanonicalDraft {
  bool enabled = false;
  std::optional<std::vector<WellFolderTrajectoryDraftRow>> rows;
};

constexpr auto json_record(ProjectWellSourceImportTrajectoryCanonicalDraft*) {
  using namespace quarvel_platform::json;
  using R = ProjectWellSourceImportTrajectoryCanonicalDraft;
  return record<R>("ProjectWellSourceImportTrajectoryCanonicalDraft", field("enabled", &R::enabled),
                   optional("rows", &R::rows));
}

// Null means nothing of that kind is to be imported.
struct ProjectWellSourceImportPlanCanonicalDraft {
  // Source paths of the log files that the preview marks as selected by default. The suggestion
  // never stores an empty list here, but uses null instead.
  std::optional<std::vector<std::string>> selected_log_source_paths;
  // Holds one request for each ASCII file that yields one; files without a request leave no trace.
  std::optional<std::vector<WellFolderAsciiLogImportRequest>> ascii_log_imports;
  std::optional<ProjectWellSourceImportTopsCanonicalDraft> tops_markers;
  // In a suggestion this is present only if the survey can be committed and a CRS was resolved.
  std::optional<ProjectWellSourceImportTrajectoryCanonicalDraft> trajectory;
};

constexpr auto json_record(ProjectWellSourceImportPlanCanonicalDraft*) {
  using namespace quarvel_platform::json;
  using R = ProjectWellSourceImportPlanCanonicalDraft;
  return record<R>("ProjectWellSourceImportPlanCanonicalDraft",
                   optional("selectedLogSourcePaths", &R::selected_log_source_paths),
                   optional("asciiLogImports", &R::ascii_log_imports), optional("topsMarkers", &R::tops_markers),
                   optional("trajectory", &R::trajectory));
}

// The binding keeps its own snake_case keys; every other record is camelCase.
struct ProjectWellSourceImportCanonicalDraft {
  project_contracts::AssetBindingInput binding;
  // The selection is stored, not the descriptor it resolves to. The resolved CRS shows up only
  // inside the surface location of well_metadata.
  WellFolderCoordinateReferenceSelection source_coordinate_reference;
  // Null if the preview had no well metadata. In a suggested draft a surface location is present
  // only together with a resolved CRS.
  std::optional<WellMetadata> well_metadata;
  std::optional<WellboreMetadata> wellbore_metadata;
  ProjectWellSourceImportPlanCanonicalDraft import_plan;
};

constexpr auto json_record(ProjectWellSourceImportCanonicalDraft*) {
  using namespace quarvel_platform::json;
  using R = ProjectWellSourceImportCanonicalDraft;
  return record<R>("ProjectWellSourceImportCanonicalDraft", field("binding", &R::binding),
                   field("sourceCoordinateReference", &R::source_coordinate_reference),
                   optional("wellMetadata", &R::well_metadata), optional("wellboreMetadata", &R::wellbore_metadata),
                   field("importPlan", &R::import_plan));
}

// Either pointer may be null, meaning that the folder has no such source. The candidates are
// copied, so the result does not depend on the metadata staying alive.
ParsedWellFolderCoordinateReference build_source_coordinate_reference_preview(const ParsedMetadataSource* metadata,
                                                                              const ParsedTrajectorySource* deviation);
// Returns Detected with an id, or the default Unresolved selection if no id can be found.
WellFolderCoordinateReferenceSelection suggested_source_coordinate_reference_selection(
    const ProjectWellFolderImportPreview& preview);
// A Detected selection with an unknown id is not refused but falls back to the recommended and
// then the first candidate. Callers that need the exact id have to compare it with the result.
std::optional<CoordinateReferenceDescriptor> resolved_preview_source_coordinate_reference(
    const ProjectWellFolderImportPreview& preview, const WellFolderCoordinateReferenceSelection& selection);
// Uses the suggested selection, not one made by a user, and reads a finished preview without
// changing it.
ProjectWellSourceImportCanonicalDraft build_suggested_well_source_import_draft(
    const ProjectWellFolderImportPreview& preview);

}  // namespace quarvel_project::project_well_import
