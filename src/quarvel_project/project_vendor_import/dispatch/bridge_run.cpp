/*
 * Turns a request for one vendor object into a bridge run and, on the commit path, chains
 * planning, bridge and import. A run passes the lockdown, a scan of the vendor folder and two
 * lookups, each of which can stop it with a validation error, before the OpendTect CBVS bridge
 * receives the request. The commit path builds its plan first, then goes through that same run
 * function, and passes the resulting output along with the plan to the commit dispatcher.
 */
#include "quarvel_project/project_vendor_import/dispatch/bridge_run.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_project/project_vendor_import/common/connector_contract.hpp"
#include "quarvel_project/project_vendor_import/dispatch/commit.hpp"
#include "quarvel_project/project_vendor_import/dispatch/plan.hpp"
#include "quarvel_project/project_vendor_import/dispatch/scan.hpp"
#include "quarvel_project/project_vendor_import/opendtect/bridge.hpp"

namespace quarvel_project::project_vendor_import {

using quarvel_core::LasError;

// With the administration mode on, both refusals are skipped. With it off, naming an executable is
// refused even if `execute` is false, and a request that sets both is told about the executable.
void validate_bridge_run_request_lockdown(const VendorProjectBridgeRunRequest& request) {
  if (admin_bridge_mode_enabled()) return;
  if (request.executable_path)
    throw LasError::validation("Caller-selected bridge executables are disabled outside developer mode.");
  if (request.execute)
    throw LasError::validation("In-product vendor bridge execution is disabled outside developer mode.");
}

VendorProjectBridgeRunResponse run_vendor_project_bridge(const VendorProjectBridgeRunRequest& request) {
  // Comes before the scan, so a refused request never reads the vendor folder.
  validate_bridge_run_request_lockdown(request);
  const VendorProjectScanResponse scan = scan_vendor_project({request.vendor, request.project_root});
  // Points into `scan.objects`, so `scan` has to live until the bridge call returns. The first
  // object with the id wins, and null after the loop means there was none.
  const VendorProjectObjectPreview* object = nullptr;
  for (const auto& o : scan.objects)
    if (o.vendor_object_id == request.vendor_object_id) {
      object = &o;
      break;
    }
  if (!object)
    throw LasError::validation(fmt::format("Vendor object `{}` was not found in vendor project `{}`.",
                                           request.vendor_object_id, request.project_root));
  auto bridge = bridge_request_for_object(request.vendor, fs::path(request.project_root), *object);
  if (!bridge)
    throw LasError::validation(
        fmt::format("Vendor object `{}` does not have a supported bridge workflow.", request.vendor_object_id));
  const auto* capability = bridge_capability_for_object(request.vendor, *object);
  if (!capability)
    throw LasError::validation(
        fmt::format("Vendor object `{}` does not have a registered bridge capability.", request.vendor_object_id));
  // Placed after both lookups, so a Petrel object without a bridge workflow gets that more
  // specific message. Any other vendor falls through to the OpendTect call.
  if (request.vendor == VendorProjectImportVendor::Petrel)
    throw LasError::validation(fmt::format("Bridge kind `{}` is not implemented for vendor `{}`.",
                                           display_name(bridge->bridge_kind), display_name(request.vendor)));
  return opendtect::run_opendtect_cbvs_bridge(request, *object, *bridge, *capability);
}

VendorProjectBridgeCommitResponse bridge_commit_vendor_project_object(const VendorProjectBridgeCommitRequest& request) {
  VendorProjectPlanRequest plan_request;
  plan_request.vendor = request.bridge_run.vendor;
  plan_request.project_root = request.bridge_run.project_root;
  // Exactly one id is planned, under the vendor and root the bridge run uses, so plan and bridge
  // output concern the same object.
  plan_request.selected_vendor_object_ids = {request.bridge_run.vendor_object_id};
  plan_request.target_project_root = request.target_project_root;
  plan_request.target_survey_asset_id = request.target_survey_asset_id;
  plan_request.binding = request.binding;
  plan_request.coordinate_reference = request.coordinate_reference;
  VendorProjectPlanResponse plan = plan_vendor_project_import(plan_request);

  VendorProjectBridgeCommitResponse response;
  // Runs after planning, so a plan that throws stops the request before a bridge is started.
  response.bridge = run_vendor_project_bridge(request.bridge_run);
  const std::string& output_path = response.bridge.output.path;
  // A dry run may go on with a path where nothing has been written yet.
  if (!request.dry_run && !quarvel_platform::fs::exists(output_path))
    throw LasError::validation(
        fmt::format("Bridge output path `{}` does not exist after bridge preparation. Execute the bridge or supply an "
                    "existing output path before non-dry-run commit.",
                    output_path));
  VendorProjectCommitRequest commit;
  commit.plan = std::move(plan);
  commit.target_project_root = request.target_project_root;
  commit.binding = request.binding;
  commit.target_survey_asset_id = request.target_survey_asset_id;
  commit.coordinate_reference = request.coordinate_reference;
  // The commit finds outputs by their vendor object id, so this one takes effect only if it
  // carries the id of the planned object.
  commit.bridge_outputs = {response.bridge.output};
  commit.dry_run = request.dry_run;
  response.commit = commit_vendor_project_import(commit);
  return response;
}

}  // namespace quarvel_project::project_vendor_import
