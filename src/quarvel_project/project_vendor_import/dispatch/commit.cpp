/*
 * Carries out a vendor import plan in two passes over its planned objects. The first pass checks
 * each object against a new scan and builds preview records, which a dry run returns as its
 * result. For a real commit the refusals follow, from blocking issues through unsupported objects
 * and target root to the binding, and only then is the target project opened. The second pass
 * discards the previews and lets the Petrel or OpendTect commit fill the same lists. Support
 * checks are passed along as plain texts whose prefix decides whether a commit may proceed.
 */
#include "quarvel_project/project_vendor_import/dispatch/commit.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project_vendor_import/common/connector_contract.hpp"
#include "quarvel_project/project_vendor_import/dispatch/plan.hpp"
#include "quarvel_project/project_vendor_import/dispatch/scan.hpp"
#include "quarvel_project/project_vendor_import/opendtect/bridge.hpp"
#include "quarvel_project/project_vendor_import/opendtect/commit.hpp"
#include "quarvel_project/project_vendor_import/petrel/commit.hpp"
#include "quarvel_project/project_vendor_import/petrel/parsers.hpp"

namespace quarvel_project::project_vendor_import {

using quarvel_core::LasError;

namespace {

// Must stay the exact beginning of every refusing text in `commit_support_checks`; a refusal
// worded differently would no longer stop a real commit.
constexpr std::string_view kUnsupported = "unsupported_for_non_dry_run";

bool starts_with_any(std::string_view id, std::initializer_list<std::string_view> prefixes) {
  for (auto p : prefixes)
    if (id.starts_with(p)) return true;
  return false;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

}  // namespace

// Returns exactly one text on each path, and the first matching rule wins, so the order of the
// branches is part of the result. `bridge_output` may be null, which means none was supplied for
// this object.
std::vector<std::string> commit_support_checks(VendorProjectImportVendor vendor,
                                               const VendorProjectObjectPreview& object,
                                               const VendorProjectBridgeOutput* bridge_output,
                                               const OptionalText& target_survey_asset_id) {
  const std::string_view id = object.vendor_object_id;
  // Tested before the bridge lookup, so a `seismic-cbvs:` object kept as raw source needs no
  // bridge output.
  if (object.disposition == VendorProjectImportDisposition::RawSourceOnly)
    return {"raw_source_bundle_commit_supported: selected object can be preserved as a raw source bundle"};
  // Objects with a bridge capability are settled in this branch and never reach the id prefixes
  // below.
  if (const auto* capability = bridge_capability_for_object(vendor, object)) {
    if (!bridge_output)
      return {fmt::format(
          "unsupported_for_non_dry_run: selected object requires bridge kind `{}` output before canonical commit "
          "(recommended: {})",
          display_name(capability->bridge_kind), display_name(capability->recommended_output_format))};
    // A rejected output becomes a check text instead of ending the whole commit, so a dry run can
    // still report the other objects. Exceptions other than LasError pass through.
    try {
      opendtect::validate_bridge_output_for_object(vendor, object, bridge_output);
    } catch (const LasError& e) {
      return {fmt::format("unsupported_for_non_dry_run: {}", e.display())};
    }
    return {fmt::format("bridge_output_supported:{}: supplied {} bridge output at `{}` can be imported canonically",
                        display_name(capability->bridge_kind), display_name(bridge_output->format),
                        bridge_output->path)};
  }
  // The vendor is not consulted here: `well-logs:x` gets this answer under Petrel too, while
  // `petrel-log:x` under OpendTect falls to the last return.
  if (starts_with_any(id, {"well:", "seismic-segy:", "well-logs:", "well-markers:", "well-time-depth:"}))
    return {"opendtect_well_family_commit_supported: selected object can be imported canonically in phase one"};
  if (vendor == VendorProjectImportVendor::Petrel) {
    if (starts_with_any(id, {"petrel-trajectory:", "petrel-log:", "petrel-tops:", "petrel-checkshot:"}))
      return {"petrel_export_bundle_commit_supported: selected object can be imported canonically in phase one"};
    if (id.starts_with("petrel-horizon-points:")) {
      // Only the presence of the survey id is tested at this point, not whether such an asset
      // exists.
      if (target_survey_asset_id)
        return {fmt::format(
            "petrel_horizon_commit_supported: selected horizon points can be imported into survey asset `{}`",
            *target_survey_asset_id)};
      return {"unsupported_for_non_dry_run: selected Petrel horizon points require `targetSurveyAssetId` for "
              "canonical survey-horizon commit"};
    }
  }
  return {"unsupported_for_non_dry_run: selected object is not yet implemented for canonical vendor commit"};
}

VendorProjectCommitResponse commit_vendor_project_import(const VendorProjectCommitRequest& request) {
  const VendorProjectPlanResponse& plan = request.plan;
  // Comes before the dry-run split, so a plan of another version is refused in both modes.
  if (plan.schema_version != 1)
    throw LasError::validation(fmt::format("Unsupported vendor import plan schema version `{}`.", plan.schema_version));

  VendorProjectCommitResponse response;
  response.vendor = plan.vendor;
  response.project_root = plan.project_root;
  response.issues = plan.warnings;
  response.issues.insert(response.issues.end(), plan.blocking_issues.begin(), plan.blocking_issues.end());

  const VendorProjectScanResponse scan = scan_vendor_project({plan.vendor, plan.project_root});
  const auto index = index_objects_by_id(scan.objects);
  // Holds pointers into `request.bridge_outputs`, which outlives this call. If two outputs name
  // the same object, the later one replaces the earlier.
  std::unordered_map<std::string, const VendorProjectBridgeOutput*> outputs;
  for (const auto& output : request.bridge_outputs) outputs.insert_or_assign(output.vendor_object_id, &output);
  // A reference given in the request takes precedence over the one found by the scan; the result
  // stays empty if neither has one.
  const std::optional<CoordinateReferenceDescriptor> coordinate_reference =
      request.coordinate_reference ? request.coordinate_reference : scan.survey_metadata.coordinate_reference;
  auto output_for = [&](const std::string& id) -> const VendorProjectBridgeOutput* {
    auto found = outputs.find(id);
    return found == outputs.end() ? nullptr : found->second;
  };

  VendorCommitLists lists;
  std::vector<std::string> unsupported;
  for (const auto& planned : plan.planned_imports) {
    std::vector<std::string> checks;
    // An id missing from the rescan gets a text without the unsupported prefix. It therefore does
    // not count as unsupported; a real commit refuses it in the second pass instead.
    if (auto found = index.find(planned.vendor_object_id); found != index.end())
      checks = commit_support_checks(plan.vendor, *found->second, output_for(planned.vendor_object_id),
                                     request.target_survey_asset_id);
    else checks = {"selected object was not found during commit rescanning"};
    // Has to run before `checks` is moved into the report below. The break lists an object once,
    // however many of its checks refuse.
    for (const auto& check : checks)
      if (std::string_view(check).starts_with(kUnsupported)) {
        unsupported.push_back(planned.display_name);
        break;
      }
    // The three empty values are the asset id, collection id and collection name, which do not
    // exist before an import. The planned disposition, not the rescanned one, then selects the
    // list the record joins.
    VendorProjectCommittedAsset record{planned.vendor_object_id,
                                       planned.display_name,
                                       planned.canonical_target_kind,
                                       planned.disposition,
                                       std::nullopt,
                                       std::nullopt,
                                       std::nullopt,
                                       planned.source_paths,
                                       planned.notes};
    (planned.disposition == VendorProjectImportDisposition::RawSourceOnly ? lists.preserved_raw_sources
                                                                          : lists.imported_assets)
        .push_back(std::move(record));
    lists.validation_reports.push_back(
        {planned.vendor_object_id, planned.display_name, std::move(checks), planned.notes});
  }

  // Returns ahead of every refusal below, so blocked or unsupported plans still yield a full
  // report. The target root is echoed without being opened.
  if (request.dry_run) {
    response.target_project_root = request.target_project_root;
    response.imported_assets = std::move(lists.imported_assets);
    response.preserved_raw_sources = std::move(lists.preserved_raw_sources);
    response.validation_reports = std::move(lists.validation_reports);
    return response;
  }

  // The plan's blocking issues, and for Petrel the one-well rule again on the
  // planned ids against the rescan, so an edited plan cannot merge two wells
  // into one wellbore.
  bool blocked = !plan.blocking_issues.empty();
  // Skipped if the plan already carries a blocking issue, since that alone is enough to refuse.
  if (!blocked && plan.vendor == VendorProjectImportVendor::Petrel) {
    std::vector<std::string> planned_ids;
    for (const auto& planned : plan.planned_imports) planned_ids.push_back(planned.vendor_object_id);
    blocked = !petrel::petrel_plan_blocking_issues(planned_ids, index, coordinate_reference).empty();
  }
  if (blocked) throw LasError::validation("vendor project commit is blocked by unresolved planning issues");
  if (!unsupported.empty())
    throw LasError::validation(fmt::format("vendor project commit does not yet support non-dry-run execution for: {}",
                                           join(unsupported, ", ")));
  if (!request.target_project_root)
    throw LasError::validation("vendor project commit requires `targetProjectRoot` for non-dry-run execution");

  // True once a planned object is neither raw source nor a survey horizon. A plan with one raw
  // file and one horizon leaves it false; adding a well log makes it true, and a binding becomes
  // mandatory.
  bool well_scoped = false;
  for (const auto& planned : plan.planned_imports)
    if (planned.disposition != VendorProjectImportDisposition::RawSourceOnly &&
        planned.canonical_target_kind != VendorProjectCanonicalTargetKind::SurveyStoreHorizon)
      well_scoped = true;
  // An empty plan gets this notice as well. It is appended after the plan's own issues, so it
  // comes last.
  if (!well_scoped && !request.binding)
    response.issues.push_back(vendor_issue(
        VendorProjectImportIssueSeverity::Info, "project_archive_binding_used",
        "No explicit binding was supplied for raw-source-only vendor commit; preserved sources were attached to the "
        "system-owned project archive wellbore."));
  if (well_scoped && !request.binding)
    throw LasError::validation(
        "vendor project commit requires `binding` for non-dry-run execution when canonical well-scoped assets are "
        "selected");

  // Opened only after the refusals above, so a commit they turn down never touches the target
  // project.
  auto project = project::QuarvelProject::open(*request.target_project_root);
  // Drops the preview records of the first pass; otherwise each object would appear twice in the
  // response, once without its ids.
  lists = {};
  std::optional<project::AssetId> target_survey;
  if (request.target_survey_asset_id) target_survey = project::AssetId(*request.target_survey_asset_id);
  for (const auto& planned : plan.planned_imports) {
    auto found = index.find(planned.vendor_object_id);
    if (found == index.end())
      throw LasError::validation(
          fmt::format("planned vendor object `{}` was not found during commit rescanning", planned.vendor_object_id));
    // Each vendor commit appends its own results to `lists`. Only the OpendTect side takes a
    // bridge output, which is null when none was supplied for the object.
    if (plan.vendor == VendorProjectImportVendor::Petrel)
      petrel::commit_petrel_object(project, *found->second, request.binding, target_survey, coordinate_reference,
                                   lists);
    else
      commit_opendtect_object(project, plan.project_root, *found->second, request.binding, coordinate_reference,
                              output_for(planned.vendor_object_id), lists);
  }
  response.target_project_root = *request.target_project_root;
  response.imported_assets = std::move(lists.imported_assets);
  response.preserved_raw_sources = std::move(lists.preserved_raw_sources);
  response.validation_reports = std::move(lists.validation_reports);
  return response;
}

}  // namespace quarvel_project::project_vendor_import
