#pragma once
// The plan of a vendor import: a fresh scan turned into planned imports,
// bridge requests, the target survey context, an optional runtime probe
// report, and the blocking issues and warnings a commit honours. Planning
// writes nothing; it opens a target project only to list its survey assets.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarvel_project/project/base/reports.hpp"
#include "quarvel_project/project_contracts/asset_binding.hpp"
#include "quarvel_project/project_vendor_import/bridge.hpp"
#include "quarvel_project/project_vendor_import/runtime_probe.hpp"
#include "quarvel_project/project_vendor_import/vocabulary.hpp"

namespace quarvel_project::project_vendor_import {

using project::ProjectSurveyAssetInventoryItem;
using project_contracts::AssetBindingInput;

struct VendorProjectPlanRequest {
  VendorProjectImportVendor vendor = VendorProjectImportVendor::Petrel;
  std::string project_root;
  std::vector<std::string> selected_vendor_object_ids;
  OptionalText target_project_root;
  OptionalText target_survey_asset_id;
  std::optional<AssetBindingInput> binding;
  std::optional<CoordinateReferenceDescriptor> coordinate_reference;
  std::optional<VendorProjectRuntimeProbeRequest> runtime_probe;
  friend bool operator==(const VendorProjectPlanRequest&, const VendorProjectPlanRequest&) = default;
};

constexpr auto json_record(VendorProjectPlanRequest*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectPlanRequest;
  return record<R>("VendorProjectPlanRequest", field("vendor", &R::vendor), field("projectRoot", &R::project_root),
                   field("selectedVendorObjectIds", &R::selected_vendor_object_ids),
                   defaulted("targetProjectRoot", &R::target_project_root),
                   defaulted("targetSurveyAssetId", &R::target_survey_asset_id), defaulted("binding", &R::binding),
                   defaulted("coordinateReference", &R::coordinate_reference),
                   defaulted("runtimeProbe", &R::runtime_probe));
}

struct VendorProjectPlannedImport {
  std::string vendor_object_id;
  std::string display_name;
  VendorProjectCanonicalTargetKind canonical_target_kind = VendorProjectCanonicalTargetKind::None;
  VendorProjectImportDisposition disposition = VendorProjectImportDisposition::Canonical;
  bool requires_target_survey_asset = false;
  std::vector<std::string> source_paths;
  std::vector<std::string> notes;
  friend bool operator==(const VendorProjectPlannedImport&, const VendorProjectPlannedImport&) = default;
};

constexpr auto json_record(VendorProjectPlannedImport*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectPlannedImport;
  return record<R>("VendorProjectPlannedImport", field("vendorObjectId", &R::vendor_object_id),
                   field("displayName", &R::display_name), field("canonicalTargetKind", &R::canonical_target_kind),
                   field("disposition", &R::disposition),
                   defaulted("requiresTargetSurveyAsset", &R::requires_target_survey_asset),
                   field("sourcePaths", &R::source_paths), field("notes", &R::notes));
}

// Written by the plan and read back inside a commit request: the candidate
// list, the selected candidate and the probe report are left out when empty
// or absent; every other key is always written.
struct VendorProjectPlanResponse {
  std::uint32_t schema_version = 1;
  VendorProjectImportVendor vendor = VendorProjectImportVendor::Petrel;
  std::string project_root;
  std::vector<VendorProjectPlannedImport> planned_imports;
  std::vector<VendorProjectBridgeRequest> bridge_requests;
  bool target_survey_asset_required = false;
  std::vector<ProjectSurveyAssetInventoryItem> target_survey_asset_candidates;
  std::optional<ProjectSurveyAssetInventoryItem> selected_target_survey_asset;
  std::optional<VendorProjectRuntimeProbeResponse> runtime_probe;
  std::vector<VendorProjectImportIssue> blocking_issues;
  std::vector<VendorProjectImportIssue> warnings;
  friend bool operator==(const VendorProjectPlanResponse&, const VendorProjectPlanResponse&) = default;
};

constexpr auto json_record(VendorProjectPlanResponse*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectPlanResponse;
  return record<R>("VendorProjectPlanResponse", field("schemaVersion", &R::schema_version),
                   field("vendor", &R::vendor), field("projectRoot", &R::project_root),
                   field("plannedImports", &R::planned_imports), field("bridgeRequests", &R::bridge_requests),
                   defaulted("targetSurveyAssetRequired", &R::target_survey_asset_required),
                   defaulted_skip("targetSurveyAssetCandidates", &R::target_survey_asset_candidates),
                   defaulted_skip("selectedTargetSurveyAsset", &R::selected_target_survey_asset),
                   defaulted_skip("runtimeProbe", &R::runtime_probe), field("blockingIssues", &R::blocking_issues),
                   field("warnings", &R::warnings));
}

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
