/*
 * Builds the plan in one pass: early checks on the probe request, a scan of the vendor folder,
 * then a walk over the selected ids that yields planned imports and bridge requests. Trouble with
 * the selection or the target survey is gathered as issues and sorted into blocking ones and
 * warnings, so the caller still gets a plan. A mismatched or locked-down probe request throws
 * before the scan instead. Issues keep the order in which the steps append them, so moving a step
 * changes the response.
 */
#include "quarvel_project/project_vendor_import/dispatch/plan.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project_vendor_import/common/connector_contract.hpp"
#include "quarvel_project/project_vendor_import/dispatch/runtime_probe.hpp"
#include "quarvel_project/project_vendor_import/dispatch/scan.hpp"
#include "quarvel_project/project_vendor_import/opendtect/bridge.hpp"
#include "quarvel_project/project_vendor_import/petrel/parsers.hpp"

namespace quarvel_project::project_vendor_import {

using quarvel_core::LasError;
using Severity = VendorProjectImportIssueSeverity;

namespace {

// An object kept as raw source only asks for no survey, even when its target kind is a survey
// horizon.
bool needs_survey_target(const VendorProjectObjectPreview& object) {
  return object.canonical_target_kind == VendorProjectCanonicalTargetKind::SurveyStoreHorizon &&
         object.disposition != VendorProjectImportDisposition::RawSourceOnly;
}

}  // namespace

// The map holds pointers into `objects`, so the vector must outlive the map and must not be
// changed while the map is in use.
std::unordered_map<std::string, const VendorProjectObjectPreview*> index_objects_by_id(
    const std::vector<VendorProjectObjectPreview>& objects) {
  std::unordered_map<std::string, const VendorProjectObjectPreview*> index;
  // Assigning, where a plain insert would keep the first entry: for ids A, B, A the entry for A
  // ends up pointing at the third object.
  for (const auto& o : objects) index.insert_or_assign(o.vendor_object_id, &o);
  return index;
}

void validate_runtime_probe_request_matches_plan(const VendorProjectPlanRequest& request) {
  if (!request.runtime_probe) return;
  const auto& probe = *request.runtime_probe;
  if (probe.vendor != request.vendor)
    throw LasError::validation(fmt::format("Runtime probe vendor `{}` does not match plan vendor `{}`.",
                                           display_name(probe.vendor), display_name(request.vendor)));
  // The roots are compared as strings, so `/b` and `/b/` count as different although they name one
  // folder.
  if (probe.project_root != request.project_root)
    throw LasError::validation(fmt::format("Runtime probe project root `{}` does not match plan project root `{}`.",
                                           probe.project_root, request.project_root));
}

// With a target project root, its surveys are listed and the requested id is looked up among them.
// Without one the id cannot be checked, so that branch gives warnings and never blocks. Failures
// to open the project are not turned into issues; they reach the caller as exceptions.
PlanTargetSurveyContext resolve_plan_target_survey_context(const VendorProjectPlanRequest& request,
                                                           bool survey_target_required) {
  PlanTargetSurveyContext context;
  const auto& asset_id = request.target_survey_asset_id;
  if (request.target_project_root) {
    const std::string& root = *request.target_project_root;
    {
      // The inner scope ends the project object's life once its surveys are taken, before the
      // lookups that need only the list.
      auto project = project::QuarvelProject::open(root);
      context.candidates = project.project_well_overlay_inventory().surveys;
    }
    if (asset_id)
      for (const auto& candidate : context.candidates)
        if (candidate.asset_id.as_str() == *asset_id) {
          // A copy rather than a pointer, so the selection stays valid after the caller moves
          // `candidates` away.
          context.selected = candidate;
          break;
        }
    // The three checks from here on are independent. A required survey, an empty project and a
    // supplied id together give both this issue and the unknown-id one.
    if (survey_target_required && context.candidates.empty())
      context.issues.push_back(vendor_issue(
          Severity::Blocking, "no_target_survey_assets_available",
          fmt::format("Target project `{}` does not contain any survey-backed seismic assets that can accept imported "
                      "horizons.",
                      root)));
    if (survey_target_required && !asset_id)
      context.issues.push_back(vendor_issue(Severity::Warning, "missing_target_survey_asset_id",
                                            "Selected imports include survey-owned horizon targets; choose "
                                            "`targetSurveyAssetId` before non-dry-run commit."));
    // Does not depend on `survey_target_required`: an id that matches nothing blocks even a plan
    // made up of logs.
    if (asset_id && !context.selected)
      context.issues.push_back(vendor_issue(
          Severity::Blocking, "unknown_target_survey_asset_id",
          fmt::format("Selected `targetSurveyAssetId` `{}` was not found among the survey-backed seismic assets in "
                      "target project `{}`.",
                      *asset_id, root)));
  } else {
    if (survey_target_required)
      context.issues.push_back(vendor_issue(
          Severity::Warning, "target_project_root_recommended_for_survey_target_selection",
          "Selected imports include survey-owned horizon targets; provide `targetProjectRoot` during planning to "
          "inspect candidate survey assets and preselect `targetSurveyAssetId`."));
    if (asset_id)
      context.issues.push_back(vendor_issue(Severity::Warning,
                                            "target_survey_asset_id_ignored_without_target_project_root",
                                            "`targetSurveyAssetId` was supplied without `targetProjectRoot`; planning "
                                            "could not validate the selected survey asset."));
  }
  return context;
}

void merge_plan_target_survey_issues(std::vector<VendorProjectImportIssue>& blocking,
                                     std::vector<VendorProjectImportIssue>& warnings,
                                     std::vector<VendorProjectImportIssue> issues) {
  // The conditional picks the list itself, not a copy of it. Whatever is not blocking counts as a
  // warning, and the issues keep their relative order within each list.
  for (auto& issue : issues) (issue.severity == Severity::Blocking ? blocking : warnings).push_back(std::move(issue));
}

std::optional<VendorProjectBridgeRequest> bridge_request_for_object(VendorProjectImportVendor vendor,
                                                                    const fs::path& project_root,
                                                                    const VendorProjectObjectPreview& object) {
  // A null capability means that the object has no bridge, which is a normal answer and not an
  // error.
  const auto* capability = bridge_capability_for_object(vendor, object);
  if (!capability) return std::nullopt;
  return opendtect::opendtect_bridge_request(project_root, object, *capability);
}

VendorProjectPlanResponse plan_vendor_project_import(const VendorProjectPlanRequest& request) {
  // Both checks precede the scan, and the match check comes first: a request with a foreign vendor
  // and a caller-chosen executable is reported as a vendor mismatch.
  validate_runtime_probe_request_matches_plan(request);
  validate_runtime_probe_request_lockdown(request.runtime_probe);
  const VendorProjectScanResponse scan = scan_vendor_project({request.vendor, request.project_root});

  std::vector<std::string> selection = request.selected_vendor_object_ids;
  // An empty selection stands for the objects that the scan marks as default, taken in scan order.
  // If none is marked it stays empty and leads to the last warning below.
  if (selection.empty())
    for (const auto& o : scan.objects)
      if (o.default_selected) selection.push_back(o.vendor_object_id);
  // The vector keeps the caller's order and repeats, while the set answers membership tests.
  // `index` points into `scan.objects`, so `scan` must stay unchanged until the plan is done.
  const std::unordered_set<std::string> selected(selection.begin(), selection.end());
  const auto index = index_objects_by_id(scan.objects);
  // The caller's decision takes precedence over the one found by the scan. The per-object check
  // below tests for presence alone, so a descriptor with empty fields satisfies it.
  const std::optional<CoordinateReferenceDescriptor> coordinate_reference =
      request.coordinate_reference ? request.coordinate_reference : scan.survey_metadata.coordinate_reference;

  VendorProjectPlanResponse plan;
  plan.vendor = request.vendor;
  plan.project_root = request.project_root;
  // A vendor without a probe throws here, after the scan, and no plan is returned.
  if (request.runtime_probe) plan.runtime_probe = probe_vendor_project_runtime(*request.runtime_probe);
  // Scan issues, and the probe's after them, go to the warnings whatever severity they carry.
  plan.warnings = scan.issues;
  if (plan.runtime_probe)
    plan.warnings.insert(plan.warnings.end(), plan.runtime_probe->issues.begin(), plan.runtime_probe->issues.end());

  // Runs over the scanned objects, so an unknown id in the selection cannot make a survey
  // necessary. The flag must be settled before the survey context is resolved with it.
  for (const auto& o : scan.objects)
    if (selected.contains(o.vendor_object_id) && needs_survey_target(o)) plan.target_survey_asset_required = true;

  PlanTargetSurveyContext context = resolve_plan_target_survey_context(request, plan.target_survey_asset_required);
  plan.target_survey_asset_candidates = std::move(context.candidates);
  plan.selected_target_survey_asset = std::move(context.selected);
  merge_plan_target_survey_issues(plan.blocking_issues, plan.warnings, std::move(context.issues));

  // Walks the vector and not the set, so planned imports follow the caller's order and an id given
  // twice is planned twice.
  for (const auto& id : selection) {
    auto found = index.find(id);
    if (found == index.end()) {
      plan.warnings.push_back(vendor_issue(Severity::Warning, "unknown_selected_vendor_object",
                                           fmt::format("Selected vendor object id `{}` was not found.", id),
                                           std::nullopt, id));
      continue;
    }
    const VendorProjectObjectPreview& o = *found->second;
    if (o.requires_crs_decision && o.disposition != VendorProjectImportDisposition::RawSourceOnly &&
        !coordinate_reference) {
      OptionalText first_source;
      // The issue names the first source file, or none when the object lists no sources; `front`
      // on an empty list would be undefined.
      if (!o.source_paths.empty()) first_source = o.source_paths.front();
      plan.blocking_issues.push_back(vendor_issue(
          Severity::Blocking, "missing_coordinate_reference",
          fmt::format("Vendor object `{}` requires a coordinate-reference decision before canonical import.",
                      o.display_name),
          first_source, o.vendor_object_id));
    }
    plan.planned_imports.push_back({o.vendor_object_id, o.display_name, o.canonical_target_kind, o.disposition,
                                    needs_survey_target(o), o.source_paths, o.notes});
    if (auto bridge = bridge_request_for_object(request.vendor, fs::path(request.project_root), o))
      plan.bridge_requests.push_back(std::move(*bridge));
  }

  // Petrel's rules concern the selection as a whole, so they run after the loop and their issues
  // follow the per-object ones.
  if (request.vendor == VendorProjectImportVendor::Petrel) {
    auto issues = petrel::petrel_plan_blocking_issues(selection, index, coordinate_reference);
    plan.blocking_issues.insert(plan.blocking_issues.end(), issues.begin(), issues.end());
  }
  // Unknown ids still count as a selection, so this warning means that nothing was asked for and
  // nothing was marked as default.
  if (selected.empty())
    plan.warnings.push_back(
        vendor_issue(Severity::Warning, "no_selected_vendor_objects", "No vendor objects were selected for planning."));
  return plan;
}

}  // namespace quarvel_project::project_vendor_import
