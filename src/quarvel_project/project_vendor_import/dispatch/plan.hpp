#pragma once
// The plan of a vendor import: a fresh scan turned into planned imports,
// bridge requests, the target survey context, an optional runtime probe
// report, and the blocking issues and warnings a commit honours. Planning
// writes nothing; it opens a target project only to list its survey assets.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarvel_project/project_vendor_import/common/plan_documents.hpp"

namespace quarvel_project::project_vendor_import {

struct PlanTargetSurveyContext {
  std::vector<ProjectSurveyAssetInventoryItem> candidates;
  std::optional<ProjectSurveyAssetInventoryItem> selected;
  std::vector<VendorProjectImportIssue> issues;
};

VendorProjectPlanResponse plan_vendor_project_import(const VendorProjectPlanRequest& request);
// A probe request must name the plan's vendor and, text for text, its root.
void validate_runtime_probe_request_matches_plan(const VendorProjectPlanRequest& request);
PlanTargetSurveyContext resolve_plan_target_survey_context(const VendorProjectPlanRequest& request,
                                                           bool survey_target_required);
// Moves each issue onto the end of the blocking list or the warnings by its severity.
void merge_plan_target_survey_issues(std::vector<VendorProjectImportIssue>& blocking,
                                     std::vector<VendorProjectImportIssue>& warnings,
                                     std::vector<VendorProjectImportIssue> issues);

// The bridge request of a scanned object, or none: Petrel objects have no
// bridge; an OpendTect volume's request carries its native id when found.
std::optional<VendorProjectBridgeRequest> bridge_request_for_object(VendorProjectImportVendor vendor,
                                                                    const fs::path& project_root,
                                                                    const VendorProjectObjectPreview& object);

// The scanned objects by id; of two with one id, the later in scan order.
std::unordered_map<std::string, const VendorProjectObjectPreview*> index_objects_by_id(
    const std::vector<VendorProjectObjectPreview>& objects);

}  // namespace quarvel_project::project_vendor_import
