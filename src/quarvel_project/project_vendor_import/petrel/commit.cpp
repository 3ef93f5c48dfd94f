/*
 * Commits one previewed Petrel object into an open project, choosing the import from the object's
 * disposition first and then from the prefix of its id. Raw bundles and horizon points are dealt
 * with ahead of the binding check; logs, trajectories, tops and checkshots come after it because
 * they are attached through the binding. The well branches read rows with the Petrel parsers,
 * apart from logs, whose LAS file goes straight to the project import. Each successful branch here
 * adds an imported asset and then a validation report to the caller's lists, and refusals are
 * thrown as validation errors.
 */
#include "quarvel_project/project_vendor_import/petrel/commit.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/seismic/seismic_assets.hpp"
#include "quarvel_project/project_vendor_import/petrel/parsers.hpp"
#include "quarvel_seismic_runtime/horizons/import_preview.hpp"

namespace quarvel_project::project_vendor_import::petrel {

using quarvel_core::LasError;

namespace {

constexpr std::string_view kHorizonPrefix = "petrel-horizon-points:";

// The size test guards begin() + 1, which would be out of range on an empty vector. With {a, b, c}
// the result is {b, c}; with none or one path it is empty.
std::vector<std::string> rest_of(const std::vector<std::string>& paths) {
  return paths.size() > 1 ? std::vector<std::string>(paths.begin() + 1, paths.end()) : std::vector<std::string>{};
}

std::vector<fs::path> as_paths(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

}  // namespace

void commit_petrel_object(project::QuarvelProject& project, const VendorProjectObjectPreview& object,
                          const std::optional<AssetBindingInput>& binding,
                          const std::optional<project::AssetId>& target_survey_asset_id,
                          const std::optional<CoordinateReferenceDescriptor>& coordinate_reference,
                          VendorCommitLists& lists) {
  const std::string& id = object.vendor_object_id;
  const std::vector<std::string>& sources = object.source_paths;
  // Called as the last step of a branch, after the import has returned. An import that throws
  // therefore leaves neither an asset entry nor a report behind for this object.
  auto report = [&](std::vector<std::string> checks) {
    lists.validation_reports.push_back({id, object.display_name, std::move(checks), object.notes});
  };

  // Must stay ahead of the prefix tests: a raw-only object can still carry an id such as
  // "petrel-tops:A1", and it has to be preserved as files and not parsed. It also comes before the
  // binding check, so a raw bundle can be committed with no binding.
  if (object.disposition == VendorProjectImportDisposition::RawSourceOnly) {
    commit_raw_source_bundle(project, object, binding, lists);
    return;
  }

  // Horizons go into an existing survey asset, so this branch asks for the survey id and ignores
  // the binding. It has to return before require_commit_binding, which would refuse a horizon
  // selected without one.
  if (std::string_view(id).starts_with(kHorizonPrefix)) {
    if (!target_survey_asset_id)
      throw LasError::validation(fmt::format(
          "Petrel horizon object `{}` requires `targetSurveyAssetId` for non-dry-run commit.", object.display_name));
    const std::vector<fs::path> xyz = normalize_petrel_horizon_source_paths(as_paths(sources));
    std::vector<std::string> xyz_texts;
    for (const auto& p : xyz) xyz_texts.push_back(p.native());
    OptionalText crs_id, crs_name;
    if (coordinate_reference) {
      crs_id = coordinate_reference->id;
      crs_name = coordinate_reference->name;
    }
    // The last argument is true exactly when no coordinate reference was supplied, in which case
    // both the id and the name are empty as well. The domain is fixed to Time here and is not read
    // from the export.
    auto draft = quarvel_seismic_runtime::horizons::build_suggested_horizon_source_import_draft(
        xyz_texts, quarvel_seismic::contracts::models::TimeDepthDomain::Time, std::nullopt, crs_id, crs_name,
        !coordinate_reference);
    // The export files themselves are kept as the asset's sources; the xyz
    // files are only read.
    auto result =
        project::import_horizon_source_into_survey_asset(project, *target_survey_asset_id, draft, as_paths(sources));
    lists.imported_assets.push_back(
        committed_asset_from_existing_asset(object, result.collection, result.asset, sources, object.notes));
    report({fmt::format("imported_survey_horizons: {}", result.horizons.size()),
            fmt::format("target_survey_asset_id: {}", target_survey_asset_id->as_str())});
    return;
  }

  // The branches below dereference the binding without testing it, so this call must come first.
  // It also refuses a trajectory that has no coordinate reference.
  require_commit_binding(object, binding, coordinate_reference);

  if (std::string_view(id).starts_with("petrel-log:")) {
    if (sources.empty())
      throw LasError::validation(
          fmt::format("Missing LAS source path for Petrel log object `{}`.", object.display_name));
    // A log is imported from its first source alone, and that is the one path recorded on the
    // asset. The other well branches record the full source list.
    auto result = import_las_with_binding_and_supporting_sources(project, sources.front(), *binding, "logs", {});
    lists.imported_assets.push_back(
        committed_asset_from_project_result(object, std::move(result), {sources.front()}, object.notes));
    report({"imported_petrel_las_logs: canonical log assets created from the Petrel LAS export"});
    return;
  }
  if (std::string_view(id).starts_with("petrel-trajectory:")) {
    if (sources.empty())
      throw LasError::validation(
          fmt::format("Missing trajectory source path for Petrel object `{}`.", object.display_name));
    auto rows = parse_petrel_trajectory(sources.front());
    // Stays empty when no descriptor was given, and is passed on in that state.
    std::optional<project::CoordinateReference> reference;
    if (coordinate_reference) reference = project_coordinate_reference_from_descriptor(*coordinate_reference);
    auto result = import_trajectory_rows_with_coordinate_reference_and_supporting_sources(
        project, sources.front(), *binding, "trajectory", rows, reference, as_paths(rest_of(sources)));
    lists.imported_assets.push_back(
        committed_asset_from_project_result(object, std::move(result), sources, object.notes));
    report({fmt::format("imported_trajectory_rows: {}", rows.size())});
    return;
  }
  if (std::string_view(id).starts_with("petrel-tops:")) {
    // The key is the part of the id after the prefix, so "petrel-tops:A1" selects the rows of A1
    // from a file that may hold several wells.
    auto key = petrel_object_well_key(id);
    if (!key)
      throw LasError::validation(fmt::format("Could not determine the well key for Petrel tops object `{}`.", id));
    if (sources.empty())
      throw LasError::validation(fmt::format("Missing tops source path for Petrel object `{}`.", object.display_name));
    auto rows = parse_petrel_tops_rows_for_well(sources.front(), *key);
    auto result = import_tops_rows_with_supporting_sources(project, sources.front(), *binding, "tops", rows,
                                                           as_paths(rest_of(sources)));
    lists.imported_assets.push_back(
        committed_asset_from_project_result(object, std::move(result), sources, object.notes));
    report({fmt::format("imported_tops_rows: {}", rows.size())});
    return;
  }
  if (std::string_view(id).starts_with("petrel-checkshot:")) {
    auto key = petrel_object_well_key(id);
    if (!key)
      throw LasError::validation(fmt::format("Could not determine the well key for Petrel checkshot object `{}`.", id));
    if (sources.empty())
      throw LasError::validation(
          fmt::format("Missing checkshot source path for Petrel object `{}`.", object.display_name));
    auto set = parse_petrel_checkshot_set_for_well(sources.front(), *key);
    // The parser has already dropped repeated samples, so this count can be lower than the number
    // of rows the file holds for the well.
    const std::size_t samples = set.samples.size();
    auto result = create_checkshot_vsp_observation_set(project, sources.front(), *binding, "checkshots", set);
    lists.imported_assets.push_back(
        committed_asset_from_project_result(object, std::move(result), sources, object.notes));
    report({fmt::format("imported_checkshot_observation_rows: {}", samples)});
    return;
  }
  // Reached by an id that matches no prefix above. As this lies after the binding check, an
  // unsupported object without a binding is reported as lacking the binding.
  throw LasError::validation(fmt::format("Petrel vendor object `{}` is not supported for non-dry-run commit yet.", id));
}

}  // namespace quarvel_project::project_vendor_import::petrel
