#pragma once
// What each connector's commit of one planned object shares: the lists it
// appends to, the committed asset records, the raw source bundle every
// connector keeps an object as, and the binding check of every other object.

#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/packages/log_import.hpp"
#include "quarvel_project/project_vendor_import/common/commit_documents.hpp"

namespace quarvel_project::project::inline catalog {
class QuarvelProject;
}

namespace quarvel_project::project_vendor_import {

// The lists a per-object commit appends to.
struct VendorCommitLists {
  std::vector<VendorProjectCommittedAsset> imported_assets;
  std::vector<VendorProjectCommittedAsset> preserved_raw_sources;
  std::vector<VendorProjectValidationReport> validation_reports;
};

VendorProjectCommittedAsset committed_asset_from_project_result(const VendorProjectObjectPreview& object,
                                                                project::LogAssetImportResult result,
                                                                std::vector<std::string> source_paths,
                                                                std::vector<std::string> notes);
VendorProjectCommittedAsset committed_asset_from_existing_asset(const VendorProjectObjectPreview& object,
                                                                const project::AssetCollectionRecord& collection,
                                                                const project::AssetRecord& asset,
                                                                std::vector<std::string> source_paths,
                                                                std::vector<std::string> notes);

// What both connectors do with an object kept only as raw sources: a bundle
// under the bound wellbore, or in the project archive without a binding.
void commit_raw_source_bundle(project::QuarvelProject& project, const VendorProjectObjectPreview& object,
                              const std::optional<AssetBindingInput>& binding, VendorCommitLists& lists);
// The binding every other object needs, after its coordinate reference check.
const AssetBindingInput& require_commit_binding(
    const VendorProjectObjectPreview& object, const std::optional<AssetBindingInput>& binding,
    const std::optional<CoordinateReferenceDescriptor>& coordinate_reference);

}  // namespace quarvel_project::project_vendor_import
