/*
 * Pins down the texts, ordering and request format of the vendor commit. Most cases write a small
 * Petrel bundle into a scratch folder, plan it with the real planner, then alter the plan or
 * request so that one particular rule decides the outcome. The support checks are also called
 * directly, without any folder, and the JSON reader is tested on literal text. Messages are mostly
 * compared in full, so rewording one in the commit code means changing it here too.
 */
#include "quarvel_project/project_vendor_import/dispatch/commit.hpp"

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project_vendor_import/common/vendor_test_support.hpp"
#include "quarvel_project/project_vendor_import/dispatch/plan.hpp"

namespace quarvel_project::project_vendor_import {
namespace {
namespace dispatch_commit_test {

using project::testing::scratch_dir;
using testing::failure;
using testing::write_bundle;
namespace json = quarvel_platform::json;

// Leaves the vendor at its default, which these cases rely on being Petrel: the horizon text
// expected from the dry run is produced for that vendor alone.
VendorProjectPlanResponse plan_of(const fs::path& root, std::vector<std::string> ids) {
  VendorProjectPlanRequest r;
  r.project_root = root.string();
  r.selected_vendor_object_ids = std::move(ids);
  return plan_vendor_project_import(r);
}

AssetBindingInput binding() { return {"A1", "A1", std::nullopt, std::nullopt, {}}; }

// Calls the check function with hand-made objects, so no scan or plan is involved. The pairs that
// use one id under both vendors show which rules look at the vendor and which only at the id.
TEST(VendorCommit, SupportChecksInTableOrder) {
  VendorProjectObjectPreview o;
  // Every call reuses the same object `o` and replaces only its id, so a disposition set on it
  // stays in force for later calls.
  auto check = [&](VendorProjectImportVendor vendor, std::string id, OptionalText target = std::nullopt,
                   const VendorProjectBridgeOutput* output = nullptr) {
    o.vendor_object_id = std::move(id);
    auto checks = commit_support_checks(vendor, o, output, target);
    EXPECT_EQ(checks.size(), 1u);
    return checks.at(0);
  };
  const auto petrel = VendorProjectImportVendor::Petrel;
  const auto od = VendorProjectImportVendor::Opendtect;
  // The bridge rule depends on the vendor: the same id under Petrel has no capability and ends at
  // the final refusal.
  EXPECT_EQ(check(od, "seismic-cbvs:a"),
            "unsupported_for_non_dry_run: selected object requires bridge kind `OpendtectCbvsVolumeExport` output "
            "before canonical commit (recommended: Segy)");
  EXPECT_EQ(check(petrel, "seismic-cbvs:a"),
            "unsupported_for_non_dry_run: selected object is not yet implemented for canonical vendor commit");
  EXPECT_EQ(check(petrel, "well-logs:x"),
            "opendtect_well_family_commit_supported: selected object can be imported canonically in phase one");
  EXPECT_EQ(check(petrel, "petrel-checkshot:x"),
            "petrel_export_bundle_commit_supported: selected object can be imported canonically in phase one");
  EXPECT_EQ(check(od, "petrel-log:x"),
            "unsupported_for_non_dry_run: selected object is not yet implemented for canonical vendor commit");
  EXPECT_EQ(check(petrel, "petrel-horizon-points:H", std::string("asset-1")),
            "petrel_horizon_commit_supported: selected horizon points can be imported into survey asset `asset-1`");
  EXPECT_EQ(check(petrel, "petrel-horizon-points:H"),
            "unsupported_for_non_dry_run: selected Petrel horizon points require `targetSurveyAssetId` for canonical "
            "survey-horizon commit");
  // Must stay last, because it changes the shared object. The id that needed a bridge output in
  // the first expectation is now accepted without one.
  o.disposition = VendorProjectImportDisposition::RawSourceOnly;
  EXPECT_EQ(check(od, "seismic-cbvs:a"),
            "raw_source_bundle_commit_supported: selected object can be preserved as a raw source bundle");
}

// Shows that a dry run completes although the plan has a blocking issue, an unsupported horizon
// and an object the rescan cannot find.
TEST(VendorCommit, DryRunReportsEveryPlannedObject) {
  auto dir = scratch_dir();
  write_bundle(dir / "b", false);
  VendorProjectCommitRequest request;
  // The id `gone` leads to no planned import: the two real objects plus the entry appended below
  // make up the three reports expected later.
  request.plan = plan_of(dir / "b", {"petrel-trajectory:A1", "petrel-horizon-points:H1.dat", "gone"});
  request.plan.planned_imports.push_back(request.plan.planned_imports[0]);
  // The copied trajectory entry becomes an object that exists only in the plan. Marking it raw
  // source sends it to the other list, giving two imported records and one preserved.
  request.plan.planned_imports.back().vendor_object_id = "petrel-log:vanished";
  request.plan.planned_imports.back().disposition = VendorProjectImportDisposition::RawSourceOnly;
  ASSERT_FALSE(request.plan.blocking_issues.empty());
  // No project exists at this path, so the call would fail if a dry run tried to open it.
  request.target_project_root = "/not/opened";
  request.dry_run = true;
  auto response = commit_vendor_project_import(request);
  EXPECT_EQ(response.target_project_root, "/not/opened");
  ASSERT_EQ(response.imported_assets.size(), 2u);
  ASSERT_EQ(response.preserved_raw_sources.size(), 1u);
  // The records are previews, so no asset id has been assigned yet.
  for (const auto& a : response.imported_assets) EXPECT_EQ(a.asset_id, std::nullopt);
  ASSERT_EQ(response.validation_reports.size(), 3u);
  EXPECT_EQ(response.validation_reports[1].checks,
            std::vector<std::string>{"unsupported_for_non_dry_run: selected Petrel horizon points require "
                                     "`targetSurveyAssetId` for canonical survey-horizon commit"});
  EXPECT_EQ(response.validation_reports[2].checks,
            std::vector<std::string>{"selected object was not found during commit rescanning"});
  // Warnings first, then the blocking issues.
  ASSERT_EQ(response.issues.size(), request.plan.warnings.size() + request.plan.blocking_issues.size());
  EXPECT_EQ(response.issues.back(), request.plan.blocking_issues.back());
  EXPECT_EQ(response.issues.front(), request.plan.warnings.front());
  // Ids that are not set must be written as explicit nulls rather than left out of the JSON.
  const std::string text = json::to_compact(response);
  EXPECT_NE(text.find(R"("assetId":null,"collectionId":null,"collectionName":null)"), std::string::npos);
}

// Walks through the refusals in the order the commit applies them. Each request satisfies the
// earlier rules and breaks the next, so moving a check in the commit code shows up as a different
// message.
TEST(VendorCommit, RefusalsInTheirOrder) {
  auto dir = scratch_dir();
  write_bundle(dir / "b");
  project::QuarvelProject::create(dir / "p");
  auto base = [&](std::vector<std::string> ids) {
    VendorProjectCommitRequest r;
    r.plan = plan_of(dir / "b", std::move(ids));
    r.dry_run = false;
    return r;
  };
  auto r = base({"petrel-log:A1"});
  r.plan.schema_version = 2;
  // Even a dry run is refused here, which proves that the version is checked before the two modes
  // part.
  r.dry_run = true;
  EXPECT_EQ(failure([&] { commit_vendor_project_import(r); }),
            "Validation error: Unsupported vendor import plan schema version `2`.");

  // Ids from two wells, A1 and B2, make the planner record a blocking issue.
  auto blocked = base({"petrel-log:A1", "petrel-tops:B2"});
  blocked.target_project_root = (dir / "p").string();
  EXPECT_EQ(failure([&] { commit_vendor_project_import(blocked); }),
            "Validation error: vendor project commit is blocked by unresolved planning issues");

  // An edited plan that drops the blocking issue still may not merge two wells.
  blocked.plan.blocking_issues.clear();
  // With the recorded issue gone and both root and binding present, only the repeated one-well
  // rule can still refuse this plan.
  blocked.binding = binding();
  EXPECT_EQ(failure([&] { commit_vendor_project_import(blocked); }),
            "Validation error: vendor project commit is blocked by unresolved planning issues");

  // The target root is missing too, yet the unsupported horizon is reported first. The message
  // lists the display name `H1.dat`, not the object id, and leaves out the supported log.
  auto horizon = base({"petrel-horizon-points:H1.dat", "petrel-log:A1"});
  EXPECT_EQ(failure([&] { commit_vendor_project_import(horizon); }),
            "Validation error: vendor project commit does not yet support non-dry-run execution for: H1.dat");

  // Lacks both root and binding: the root is asked for first, and the binding only once the root
  // has been filled in.
  auto no_root = base({"petrel-log:A1"});
  EXPECT_EQ(failure([&] { commit_vendor_project_import(no_root); }),
            "Validation error: vendor project commit requires `targetProjectRoot` for non-dry-run execution");
  no_root.target_project_root = (dir / "p").string();
  EXPECT_EQ(failure([&] { commit_vendor_project_import(no_root); }),
            "Validation error: vendor project commit requires `binding` for non-dry-run execution when canonical "
            "well-scoped assets are selected");

  auto gone = base({"petrel-log:A1"});
  // Renamed after planning, so the rescan has no such object. The id passes the unsupported check
  // and is refused only in the second pass, after the project has been opened, which is why a real
  // project is supplied.
  gone.plan.planned_imports[0].vendor_object_id = "petrel-log:gone";
  gone.target_project_root = (dir / "p").string();
  gone.binding = binding();
  EXPECT_EQ(failure([&] { commit_vendor_project_import(gone); }),
            "Validation error: planned vendor object `petrel-log:gone` was not found during commit rescanning");

  // Every earlier rule is met, so the failure comes from opening the project itself.
  auto missing_project = base({"petrel-log:A1"});
  missing_project.target_project_root = (dir / "nowhere").string();
  missing_project.binding = binding();
  EXPECT_NE(failure([&] { commit_vendor_project_import(missing_project); }).find("project manifest not found"),
            std::string::npos);
}

// With nothing planned, no object is well scoped, so a real commit succeeds without a binding and
// reports the archive notice instead. The target root is still required.
TEST(VendorCommit, EmptyPlanUsesTheProjectArchiveIssue) {
  auto dir = scratch_dir();
  fs::create_directories(dir / "empty");
  project::QuarvelProject::create(dir / "p");
  VendorProjectCommitRequest r;
  r.plan = plan_of(dir / "empty", {});
  r.dry_run = false;
  EXPECT_NE(failure([&] { commit_vendor_project_import(r); }).find("targetProjectRoot"), std::string::npos);
  r.target_project_root = (dir / "p").string();
  auto response = commit_vendor_project_import(r);
  ASSERT_FALSE(response.issues.empty());
  // The notice is added after the issues copied from the plan, hence the look at the last element.
  EXPECT_EQ(response.issues.back().code, "project_archive_binding_used");
  EXPECT_EQ(response.issues.back().severity, VendorProjectImportIssueSeverity::Info);
  EXPECT_TRUE(response.imported_assets.empty());
  r.binding = binding();
  // Supplying a binding removes the notice. The last issue is then one of the plan's own warnings,
  // so this line needs the plan of an empty folder to carry at least one.
  EXPECT_NE(commit_vendor_project_import(r).issues.back().code, "project_archive_binding_used");
}

// Fixes which request fields may be absent: `plan` and `dryRun` are required, and `bridgeOutputs`
// may be left out but not be null, whereas `binding` and `targetSurveyAssetId` accept null.
TEST(VendorCommit, RequestReaderRules) {
  const std::string plan =
      R"({"schemaVersion":1,"vendor":"petrel","projectRoot":"/b","plannedImports":[],"bridgeRequests":[],"blockingIssues":[],"warnings":[]})";
  auto r = json::from_str<VendorProjectCommitRequest>(R"({"plan":)" + plan +
                                                      R"(,"dryRun":true,"binding":null,"targetSurveyAssetId":null})");
  EXPECT_TRUE(r.dry_run);
  EXPECT_TRUE(r.bridge_outputs.empty());
  // The plan is complete here, so the missing `dryRun` alone causes the error; a caller has to
  // state the mode explicitly.
  EXPECT_THROW(json::from_str<VendorProjectCommitRequest>(R"({"plan":)" + plan + "}"), json::Error);
  EXPECT_THROW(json::from_str<VendorProjectCommitRequest>(R"({"dryRun":true})"), json::Error);
  EXPECT_THROW(
      json::from_str<VendorProjectCommitRequest>(R"({"plan":)" + plan + R"(,"dryRun":true,"bridgeOutputs":null})"),
      json::Error);
}

}  // namespace dispatch_commit_test
}  // namespace
}  // namespace quarvel_project::project_vendor_import
