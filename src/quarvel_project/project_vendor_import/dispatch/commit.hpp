#pragma once
// The commit of a vendor import plan: a dry run reports what each planned
// object would become and the one support check that decides it; otherwise,
// after the refusals in their fixed order, each object goes to its vendor's
// commit, which publishes through the project's import operations. The
// vendor folder is scanned again first: only the rescan is trusted for what
// exists.

#include <string>
#include <vector>

#include "quarvel_project/project_vendor_import/common/commit_documents.hpp"

namespace quarvel_project::project_vendor_import {

VendorProjectCommitResponse commit_vendor_project_import(const VendorProjectCommitRequest& request);

// The one support check of an object; a text beginning
// "unsupported_for_non_dry_run" stops a commit that is not a dry run.
std::vector<std::string> commit_support_checks(VendorProjectImportVendor vendor,
                                               const VendorProjectObjectPreview& object,
                                               const VendorProjectBridgeOutput* bridge_output,
                                               const OptionalText& target_survey_asset_id);

}  // namespace quarvel_project::project_vendor_import
