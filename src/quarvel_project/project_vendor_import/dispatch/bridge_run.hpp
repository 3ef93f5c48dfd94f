#pragma once
// The bridge phase: `vendor-bridge-run` prepares (and, where allowed, runs)
// the bridge of one vendor object after the lockdown and a fresh scan;
// `vendor-bridge-commit` plans that one object, runs its bridge, checks that
// the output exists and commits the plan with it.

#include <optional>

#include "quarvel_project/project_vendor_import/common/bridge_documents.hpp"
#include "quarvel_project/project_vendor_import/common/commit_documents.hpp"

namespace quarvel_project::project_vendor_import {

// Read only.
struct VendorProjectBridgeCommitRequest {
  VendorProjectBridgeRunRequest bridge_run;
  OptionalText target_project_root;
  std::optional<AssetBindingInput> binding;
  OptionalText target_survey_asset_id;
  std::optional<CoordinateReferenceDescriptor> coordinate_reference;
  bool dry_run = true;
  friend bool operator==(const VendorProjectBridgeCommitRequest&, const VendorProjectBridgeCommitRequest&) = default;
};

constexpr auto json_record(VendorProjectBridgeCommitRequest*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectBridgeCommitRequest;
  return record<R>("VendorProjectBridgeCommitRequest", field("bridgeRun", &R::bridge_run),
                   optional("targetProjectRoot", &R::target_project_root), optional("binding", &R::binding),
                   optional("targetSurveyAssetId", &R::target_survey_asset_id),
                   optional("coordinateReference", &R::coordinate_reference), field("dryRun", &R::dry_run));
}

// Written only.
struct VendorProjectBridgeCommitResponse {
  VendorProjectBridgeRunResponse bridge;
  VendorProjectCommitResponse commit;
};

constexpr auto json_record(VendorProjectBridgeCommitResponse*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectBridgeCommitResponse;
  return record<R>("VendorProjectBridgeCommitResponse", field("bridge", &R::bridge), field("commit", &R::commit));
}

// Refuses a caller-chosen executable, then execution, while the bridge
// administration setting is off.
void validate_bridge_run_request_lockdown(const VendorProjectBridgeRunRequest& request);
VendorProjectBridgeRunResponse run_vendor_project_bridge(const VendorProjectBridgeRunRequest& request);
VendorProjectBridgeCommitResponse bridge_commit_vendor_project_object(const VendorProjectBridgeCommitRequest& request);

}  // namespace quarvel_project::project_vendor_import
