/*
 * Pairs each plan record with a json_record overload that lists its members under camelCase keys.
 * The overload's pointer parameter is unnamed and only picks the record type, so a layout can be
 * looked up without an object of that type. A plan response holds its planned imports, bridge
 * requests, probe report and issues by value, and its JSON form is built from the records of those
 * nested types. Since a response comes back inside a commit request, changing a key or a nested
 * record affects writing and reading alike.
 */
#pragma once
// The plan documents of a vendor import: the request, and the response a
// commit request carries back (planned imports, bridge requests, the target
// survey context, an optional runtime probe report, and the blocking issues
// and warnings a commit honours).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project/base/reports.hpp"
#include "quarvel_project/project_contracts/asset_binding.hpp"
#include "quarvel_project/project_vendor_import/common/bridge_documents.hpp"
#include "quarvel_project/project_vendor_import/common/runtime_probe_documents.hpp"
#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"

namespace quarvel_project::project_vendor_import {

using project::ProjectSurveyAssetInventoryItem;
using project_contracts::AssetBindingInput;

// Equality is member by member and the id list is an ordered vector, so the same ids in another
// order make a different request.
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
  // The first three keys are plain fields; the rest are defaulted and may be absent or null, which
  // leaves the optional empty. Entry order matters too: the codec also reads a record from a JSON
  // array by position, so moving an entry changes what such an array means.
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
  // A plan that lacks this key reads as false, the same value as the initialiser.
  bool requires_target_survey_asset = false;
  std::vector<std::string> source_paths;
  std::vector<std::string> notes;
  friend bool operator==(const VendorProjectPlannedImport&, const VendorProjectPlannedImport&) = default;
};

constexpr auto json_record(VendorProjectPlannedImport*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectPlannedImport;
  // requiresTargetSurveyAsset may be missing on reading, yet it is written even when false,
  // because defaulted, unlike defaulted_skip, affects reading only.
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
  // A whole copy of the item and not an index into the candidates, so it keeps its meaning when
  // the candidate list is empty and left out.
  std::optional<ProjectSurveyAssetInventoryItem> selected_target_survey_asset;
  std::optional<VendorProjectRuntimeProbeResponse> runtime_probe;
  std::vector<VendorProjectImportIssue> blocking_issues;
  std::vector<VendorProjectImportIssue> warnings;
  friend bool operator==(const VendorProjectPlanResponse&, const VendorProjectPlanResponse&) = default;
};

constexpr auto json_record(VendorProjectPlanResponse*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectPlanResponse;
  // An empty candidate list gives no targetSurveyAssetCandidates key at all, not an empty array.
  // Reading that document gives an empty vector again, so the response compares equal after a
  // round trip. The two issue lists are plain fields and are written even when empty.
  return record<R>("VendorProjectPlanResponse", field("schemaVersion", &R::schema_version), field("vendor", &R::vendor),
                   field("projectRoot", &R::project_root), field("plannedImports", &R::planned_imports),
                   field("bridgeRequests", &R::bridge_requests),
                   defaulted("targetSurveyAssetRequired", &R::target_survey_asset_required),
                   defaulted_skip("targetSurveyAssetCandidates", &R::target_survey_asset_candidates),
                   defaulted_skip("selectedTargetSurveyAsset", &R::selected_target_survey_asset),
                   defaulted_skip("runtimeProbe", &R::runtime_probe), field("blockingIssues", &R::blocking_issues),
                   field("warnings", &R::warnings));
}

}  // namespace quarvel_project::project_vendor_import
