/*
 * Turns one previewed OpendTect object into project assets, choosing the route by how its vendor
 * object id starts. Objects kept raw leave before the binding check. The seismic routes take their
 * path from the object or from the bridge output, while the well routes first resolve a stem and
 * look up its family files under the vendor root. Each import route adds an entry per created
 * asset and one validation report to the caller's lists. A refusal is thrown as a validation error
 * and ends the object at once.
 */
#include "quarvel_project/project_vendor_import/opendtect/commit.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project/seismic/seismic_assets.hpp"
#include "quarvel_project/project_vendor_import/opendtect/bridge.hpp"
#include "quarvel_project/project_vendor_import/opendtect/wells.hpp"

namespace quarvel_project::project_vendor_import {

using quarvel_core::LasError;
namespace models = quarvel_seismic::contracts::models;

void commit_opendtect_object(project::QuarvelProject& project, const std::string& vendor_project_root,
                             const VendorProjectObjectPreview& object, const std::optional<AssetBindingInput>& binding,
                             const std::optional<CoordinateReferenceDescriptor>& coordinate_reference,
                             const VendorProjectBridgeOutput* bridge_output, VendorCommitLists& lists) {
  using namespace opendtect;
  const std::string& id = object.vendor_object_id;
  // Views the whole id, not a cut-off prefix, and stays valid as long as `object` does.
  const std::string_view prefix_of = id;
  auto report = [&](std::string check, std::vector<std::string> notes) {
    lists.validation_reports.push_back({id, object.display_name, {std::move(check)}, std::move(notes)});
  };
  auto imported = [&](project::LogAssetImportResult result, std::vector<std::string> sources,
                      std::vector<std::string> notes) {
    lists.imported_assets.push_back(
        committed_asset_from_project_result(object, std::move(result), std::move(sources), std::move(notes)));
  };

  // Tested ahead of the binding requirement, because a raw bundle may be committed with no binding
  // and no coordinate reference.
  if (object.disposition == VendorProjectImportDisposition::RawSourceOnly) {
    commit_raw_source_bundle(project, object, binding, lists);
    return;
  }
  // The routes below dereference `binding` without a test of their own, so this call has to stay
  // ahead of them. It throws when the binding is missing and, for a well track, when the
  // coordinate reference is.
  require_commit_binding(object, binding, coordinate_reference);

  // The colon is part of each prefix: `well-logs:F03-2` does not start with `well:`, so the order
  // of the well branches does not decide which one matches.
  if (prefix_of.starts_with("seismic-segy:")) {
    // `front()` is undefined on an empty vector, hence the check before it. Paths after the first
    // are not used.
    if (object.source_paths.empty())
      throw LasError::validation(
          fmt::format("Missing SEG-Y source path for OpendTect seismic object `{}`.", object.display_name));
    const std::string& source = object.source_paths.front();
    // The companion is ingested where it lies, never copied first.
    imported(project::import_seismic_volume(project, source, *binding, object.display_name, coordinate_reference),
             {source}, object.notes);
    report("imported_open_segy_volume: canonical seismic trace-data asset created from the vendor project's SEG-Y "
           "companion",
           object.notes);
    return;
  }

  if (prefix_of.starts_with("seismic-cbvs:")) {
    // Rejects an output made for another object or whose path does not exist. A null output passes
    // through here and is refused by the next check.
    validate_bridge_output_for_object(VendorProjectImportVendor::Opendtect, object, bridge_output);
    if (!bridge_output)
      throw LasError::validation(
          fmt::format("OpendTect seismic object `{}` requires bridge kind `{}` output before canonical commit.",
                      object.display_name, display_name(VendorProjectBridgeKind::OpendtectCbvsVolumeExport)));
    // The output's own reference wins over the request's: EPSG:32631 on the output and EPSG:23031
    // in the request give EPSG:32631. Without one on the output, the request's is used.
    const auto& reference = bridge_output->coordinate_reference ? bridge_output->coordinate_reference
                                                                : coordinate_reference;
    // A format other than `QmvolStore` goes to the volume importer, so a new store-like format
    // needs its own branch here.
    auto result =
        bridge_output->format == VendorProjectBridgeFormat::QmvolStore
            ? project::import_seismic_trace_data_store_with_coordinate_reference(project, bridge_output->path, *binding,
                                                                                 object.display_name, reference)
            : project::import_seismic_volume(project, bridge_output->path, *binding, object.display_name, reference);
    // The object's notes come first, then the bridge's; the asset entry and the report carry the
    // same joined list.
    std::vector<std::string> notes = object.notes;
    notes.insert(notes.end(), bridge_output->notes.begin(), bridge_output->notes.end());
    imported(std::move(result), bridge_output_source_paths(object, *bridge_output), notes);
    report(fmt::format("imported_cbvs_via_bridge_output: {} -> canonical seismic trace-data asset",
                       display_name(bridge_output->format)),
           notes);
    return;
  }

  // An id without a usable stem, such as `nocolon`, stops here. One that has a stem but an
  // unsupported prefix goes on to the throw at the end.
  const auto stem = opendtect_stem_for_vendor_object_id(id);
  if (!stem) throw LasError::validation(fmt::format("Could not resolve an OpendTect well-family stem from `{}`.", id));
  // A family member may be absent; its absence becomes an error just in the branch that cannot do
  // without it.
  const OpendtectWellFamilyFiles family = opendtect_well_family_files(vendor_project_root, *stem);

  if (prefix_of.starts_with("well:")) {
    if (!family.well_path)
      throw LasError::validation(fmt::format("Missing `.well` file for OpendTect well `{}`.", *stem));
    auto rows = parse_opendtect_well_track(*family.well_path);
    std::optional<project::CoordinateReference> reference;
    if (coordinate_reference) reference = project_coordinate_reference_from_descriptor(*coordinate_reference);
    auto result = import_trajectory_rows_with_coordinate_reference_and_supporting_sources(
        project, *family.well_path, *binding, "trajectory", rows, reference, {});
    imported(std::move(result), {path_string(*family.well_path)}, object.notes);
    report(fmt::format("imported_trajectory_rows: {}", rows.size()), object.notes);
    return;
  }
  if (prefix_of.starts_with("well-logs:")) {
    // Serves as both the count and the notes of the report. A family without log files yields no
    // asset and the check `imported_logs: 0`.
    std::vector<std::string> names;
    for (const auto& log : family.log_paths) {
      // The parsed file is moved into the import, while the name is kept for the collection, the
      // report and the list.
      auto [name, file] = parse_opendtect_log_file(log, *binding);
      auto result = import_log_file_with_binding_and_supporting_sources(project, std::move(file), *binding, name, {});
      names.push_back(name);
      imported(std::move(result), {path_string(log)}, object.notes);
    }
    report(fmt::format("imported_logs: {}", names.size()), names);
    return;
  }
  if (prefix_of.starts_with("well-markers:")) {
    if (!family.markers_path)
      throw LasError::validation(fmt::format("Missing `.wlm` file for OpendTect well `{}`.", *stem));
    auto rows = parse_opendtect_well_markers(*family.markers_path);
    auto result =
        import_well_marker_rows_with_supporting_sources(project, *family.markers_path, *binding, "markers", rows, {});
    imported(std::move(result), {path_string(*family.markers_path)}, object.notes);
    report(fmt::format("imported_markers: {}", rows.size()), object.notes);
    return;
  }
  if (prefix_of.starts_with("well-time-depth:")) {
    std::vector<std::string> names;
    // The order of this table is the order of the assets and of the names in the report. It points
    // at the optionals in `family`, which outlives the loop.
    const std::pair<const std::optional<fs::path>*, models::TimeDepthTransformSourceKind> files[] = {
        {&family.time_depth_path, models::TimeDepthTransformSourceKind::VelocityFunction1D},
        {&family.checkshot_model_path, models::TimeDepthTransformSourceKind::CheckshotModel1D}};
    for (const auto& [path, kind] : files) {
      // Either file may be missing, so the report counts 0, 1 or 2 models.
      if (!*path) continue;
      auto model = parse_opendtect_time_depth_model(**path, kind);
      // The collection is named after the model as parsed, not after the file: `F03-2.wlt` yields
      // `F03-2 checkshot TD`.
      std::string name = model.name;
      auto result = create_well_time_depth_model(project, **path, *binding, name, model);
      names.push_back(name);
      imported(std::move(result), {path_string(**path)}, object.notes);
    }
    report(fmt::format("imported_time_depth_models: {}", names.size()), names);
    return;
  }
  throw LasError::validation(
      fmt::format("OpendTect vendor object `{}` is not supported for non-dry-run commit yet.", id));
}

}  // namespace quarvel_project::project_vendor_import
