/*
 * Answers whether a horizon import would succeed, by running its parsing and mapping and keeping
 * only the findings. A draft, given or built from the paths, supplies the settings; the store
 * supplies the grid shape, the transform and the coordinate reference. Each file is then parsed
 * and, if both grid and reference are known, mapped onto the survey grid. Problems with the grid,
 * the reference or the mapping are collected as issues, and one blocked file blocks the whole
 * import.
 */
#include "quarvel_seismic_runtime/horizons/import_preview.hpp"

#include <fmt/format.h>

#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_seismic_runtime::horizons {

namespace paths = quarvel_platform::paths;
namespace text = quarvel_platform::text;

HorizonSourceImportCanonicalDraft build_suggested_horizon_source_import_draft(
    const std::vector<std::string>& selected_paths, TimeDepthDomain domain,
    const std::optional<std::string>& vertical_unit, const std::optional<std::string>& source_id,
    const std::optional<std::string>& source_name, bool assume_same_as_survey) {
  HorizonSourceImportCanonicalDraft d;
  for (const std::string& p : selected_paths) {
    // The text needs a name of its own because the trimmed view points into it. Trimming a
    // temporary would leave the view dangling.
    const std::string shown = paths::display(p);
    std::string_view trimmed = text::trim(shown);
    if (!trimmed.empty()) d.selected_source_paths.emplace_back(trimmed);
  }
  d.vertical_domain = domain;
  d.vertical_unit = normalize_optional_text(vertical_unit);
  // The flag wins over an id or name given with it: both are dropped, so the draft cannot hold two
  // competing statements about the source.
  if (!assume_same_as_survey) {
    auto id = normalize_optional_text(source_id);
    auto name = normalize_optional_text(source_name);
    // Either one is enough. A blank id with the name "UTM 31" gives a reference with only a name.
    if (id || name) {
      CoordinateReferenceDescriptor r;
      r.id = std::move(id);
      r.name = std::move(name);
      d.source_coordinate_reference = std::move(r);
    }
  }
  d.assume_same_as_survey = assume_same_as_survey;
  return d;
}

HorizonGridImport analyze_parsed_xyz_grid(std::span<const ParsedHorizonXyzRow> rows, const SurveyGridTransform& grid,
                                          std::uint64_t inline_count, std::uint64_t xline_count,
                                          const HorizonImportCoordinateReferences& refs) {
  return import_parsed_xyz_grid(rows, "preview://horizon", grid, inline_count, xline_count, refs, 1.0f);
}

HorizonImportPreview preview_horizon_xyzs_with_vertical_domain(
    const std::filesystem::path& store_root, const std::vector<std::string>& paths_in, TimeDepthDomain domain,
    const std::optional<std::string>& vertical_unit, const std::optional<std::string>& source_id,
    const std::optional<std::string>& source_name, bool assume_same_as_survey) {
  // Nothing here catches errors from opening the store, resolving the unit or parsing a file, so
  // any of them ends the whole preview. Only a failed mapping is turned into an issue of its file.
  const store::StoreHandle handle = store::open_store(store_root);
  const auto& volume = handle.manifest.volume;
  const std::uint64_t inline_count = volume.shape[0];
  const std::uint64_t xline_count = volume.shape[1];
  std::optional<SurveyGridTransform> grid;
  if (volume.spatial) grid = volume.spatial->grid_transform;

  const HorizonCoordinateReferencePreview decision = preview_horizon_import_coordinate_references(
      volume.coordinate_reference_binding, source_id, source_name, assume_same_as_survey);
  const ResolvedHorizonVerticalSpec vertical = resolve_horizon_vertical_spec(domain, vertical_unit);
  // Stays empty when the source reference cannot be settled. The files are still parsed then, but
  // not mapped.
  const std::optional<HorizonImportCoordinateReferences> resolved = decision.to_resolved_coordinate_references();

  HorizonImportPreview out;
  out.notes = decision.notes;
  out.notes.insert(out.notes.end(), vertical.notes.begin(), vertical.notes.end());
  out.issues = decision.issues;
  if (!grid)
    out.issues.push_back(
        "active survey grid transform is unresolved; horizon XYZ files can be parsed, but grid alignment and import "
        "remain blocked");
  // Sets the starting value from the store alone. The loop can only turn it to false, so with no
  // paths it stands as set here.
  out.can_commit = grid.has_value() && resolved.has_value();

  // Brings the z range to the canonical unit: with seconds the scale is 1000, so a z of 1.5 is
  // shown as 1500.
  const double scale = static_cast<double>(vertical.scale);
  for (const std::string& path : paths_in) {
    HorizonImportPreviewFile f;
    f.source_path = path;
    f.name = horizon_name_from_path(path);
    ParsedHorizonXyzFile parsed = parse_horizon_xyz_file(path);
    f.parsed_point_count = parsed.rows.size();
    f.invalid_row_count = parsed.invalid_row_count;
    f.x_min = parsed.x_min;
    f.x_max = parsed.x_max;
    f.y_min = parsed.y_min;
    f.y_max = parsed.y_max;
    if (parsed.z_min) f.z_min = *parsed.z_min * scale;
    if (parsed.z_max) f.z_max = *parsed.z_max * scale;
    // The issues are moved out of the parsed file, but its rows are still needed for the mapping
    // below.
    f.issues = std::move(parsed.issues);

    if (parsed.rows.empty()) {
      f.issues.push_back(fmt::format("no valid horizon xyz rows were parsed from {}", paths::display(path)));
    } else if (grid && resolved) {
      // The mapping throws when too few points match. The error becomes an issue of this file, its
      // two estimates stay empty and the loop goes on to the next file.
      try {
        const HorizonGridImport dry = analyze_parsed_xyz_grid(parsed.rows, *grid, inline_count, xline_count, *resolved);
        f.estimated_mapped_point_count = dry.mapped_point_count;
        f.estimated_missing_cell_count = dry.missing_cell_count;
        // Reached only when the dry run returned, so a file marked as ready always has both
        // estimates.
        f.can_commit = true;
      } catch (const SeismicStoreError& e) {
        f.issues.push_back(e.text());
      }
    }
    // Adds what the user can do about it. Both hints concern the whole store or request, so they
    // repeat for each file; a file that merely failed to map gets neither.
    if (!f.can_commit) {
      if (!resolved)
        f.issues.push_back(
            "resolve the source CRS or explicitly assume the horizon coordinates already match the survey before "
            "importing");
      if (!grid)
        f.issues.push_back("assign or recover the survey grid transform before importing parsed horizon coordinates");
      // With three files and one failure the whole preview is blocked, in line with the import,
      // which writes nothing if one file fails.
      out.can_commit = false;
    }
    out.files.push_back(std::move(f));
  }
  out.source_coordinate_reference = decision.source_coordinate_reference;
  out.aligned_coordinate_reference = decision.aligned_coordinate_reference;
  out.transformed = decision.transformed;
  return out;
}

HorizonSourceImportPreview preview_horizon_source_import(
    const std::filesystem::path& store_root, const std::vector<std::string>& paths_in,
    const std::optional<HorizonSourceImportCanonicalDraft>& draft) {
  // A given draft is used as it is, including its own path list, and the paths argument is then
  // ignored.
  HorizonSourceImportCanonicalDraft used =
      draft ? *draft
            : build_suggested_horizon_source_import_draft(paths_in, TimeDepthDomain::Time, std::nullopt, std::nullopt,
                                                          std::nullopt, true);
  std::optional<std::string> id, name;
  if (used.source_coordinate_reference) {
    id = used.source_coordinate_reference->id;
    name = used.source_coordinate_reference->name;
  }
  HorizonSourceImportPreview out;
  // Runs on the draft's settings, so the draft must still be intact here. It is moved into the
  // result only afterwards.
  out.parsed = preview_horizon_xyzs_with_vertical_domain(store_root, used.selected_source_paths, used.vertical_domain,
                                                         used.vertical_unit, id, name, used.assume_same_as_survey);
  out.suggested_draft = std::move(used);
  return out;
}

}  // namespace quarvel_seismic_runtime::horizons
