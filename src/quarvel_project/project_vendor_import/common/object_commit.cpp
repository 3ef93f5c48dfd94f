/*
 * Turns imported project assets into the records that a vendor commit reports. Raw sources are
 * imported first, then listed as preserved and given a validation report; the asset builders copy
 * ids and names from the preview and the stored records. The binding check is separate and throws
 * before a caller has a binding to use.
 */
#include "quarvel_project/project_vendor_import/common/object_commit.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/imports/imports.hpp"

namespace quarvel_project::project_vendor_import {

using quarvel_core::LasError;

VendorProjectCommittedAsset committed_asset_from_project_result(const VendorProjectObjectPreview& object,
                                                                project::LogAssetImportResult result,
                                                                std::vector<std::string> source_paths,
                                                                std::vector<std::string> notes) {
  // The result stays a named local, so its records outlive the call that reads them.
  return committed_asset_from_existing_asset(object, result.collection, result.asset, std::move(source_paths),
                                             std::move(notes));
}

VendorProjectCommittedAsset committed_asset_from_existing_asset(const VendorProjectObjectPreview& object,
                                                                const project::AssetCollectionRecord& collection,
                                                                const project::AssetRecord& asset,
                                                                std::vector<std::string> source_paths,
                                                                std::vector<std::string> notes) {
  // Filled by position: the asset id comes before the collection id, although the collection is
  // the earlier parameter. Swapping two strings would still compile.
  return {object.vendor_object_id, object.display_name,     object.canonical_target_kind,
          object.disposition,      asset.id.as_str(),       collection.id.as_str(),
          collection.name,         std::move(source_paths), std::move(notes)};
}

void commit_raw_source_bundle(project::QuarvelProject& project, const VendorProjectObjectPreview& object,
                              const std::optional<AssetBindingInput>& binding, VendorCommitLists& lists) {
  const std::vector<fs::path> sources(object.source_paths.begin(), object.source_paths.end());
  // Both lists are touched only after this import returns, so an exception from it leaves no entry
  // for the object.
  auto result = binding ? import_raw_source_bundle_with_binding(project, sources, *binding, object.display_name)
                        : import_raw_source_bundle_into_project_archive(project, sources, object.display_name);
  lists.preserved_raw_sources.push_back(
      committed_asset_from_project_result(object, std::move(result), object.source_paths, object.notes));
  // The count is that of the preview's paths: three source paths give
  // "preserved_raw_source_bundle: 3 source files".
  lists.validation_reports.push_back(
      {object.vendor_object_id,
       object.display_name,
       {fmt::format("preserved_raw_source_bundle: {} source files", object.source_paths.size())},
       object.notes});
}

// Returns a reference into the caller's optional, which must outlive its use; an optional created
// just for the call would leave it dangling.
const AssetBindingInput& require_commit_binding(
    const VendorProjectObjectPreview& object, const std::optional<AssetBindingInput>& binding,
    const std::optional<CoordinateReferenceDescriptor>& coordinate_reference) {
  if (!binding)
    throw LasError::validation(
        fmt::format("Vendor object `{}` requires a binding for non-dry-run commit.", object.display_name));
  // Checked second, so an object lacking both is reported for its binding. Without
  // requires_crs_decision, a missing reference is accepted.
  if (object.requires_crs_decision && !coordinate_reference)
    throw LasError::validation(
        fmt::format("Vendor object `{}` requires a coordinate reference for non-dry-run commit.", object.display_name));
  return *binding;
}

}  // namespace quarvel_project::project_vendor_import
