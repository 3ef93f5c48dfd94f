/*
 * Runs the planner end to end on small bundles in scratch folders and checks the JSON forms of its
 * request and response. Issue codes are compared as whole lists, so a test fails when an issue is
 * missing, extra or out of order. That fixes the sequence of scan, survey, selection and
 * vendor-wide issues that callers see.
 */
#include "quarvel_project/project_vendor_import/dispatch/plan.hpp"

#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project_vendor_import/common/vendor_test_support.hpp"

namespace quarvel_project::project_vendor_import {
namespace {
namespace plan_test {

using project::testing::scratch_dir;
using testing::failure;
using testing::write_bundle;
namespace json = quarvel_platform::json;

// Leaving out `ids` gives an empty selection, which hands the choice to the scan's defaults.
VendorProjectPlanRequest request_for(const fs::path& root, std::vector<std::string> ids = {}) {
  VendorProjectPlanRequest r;
  r.vendor = VendorProjectImportVendor::Petrel;
  r.project_root = root.string();
  r.selected_vendor_object_ids = std::move(ids);
  return r;
}

// Keeps the order and the repeats, so one comparison covers presence, count and sequence.
std::vector<std::string> codes(const std::vector<VendorProjectImportIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.code);
  return out;
}

TEST(VendorPlan, DefaultSelectionOfOneBundle) {
  auto dir = scratch_dir();
  write_bundle(dir / "b");
  // With the check-shot and tops exports gone, the defaults come down to one log and one
  // trajectory. The duplicate-tops warning that the full bundle gives in `TargetProjectContext` is
  // absent as well.
  fs::remove(dir / "b/CheckShots1.txt");
  fs::remove(dir / "b/well tops.txt");
  fs::remove(dir / "b/well_tops_type.prn");
  auto plan = plan_vendor_project_import(request_for(dir / "b"));
  std::vector<std::string> ids;
  for (const auto& p : plan.planned_imports) ids.push_back(p.vendor_object_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"petrel-log:A1", "petrel-trajectory:A1"}));
  EXPECT_TRUE(plan.blocking_issues.empty());
  EXPECT_EQ(codes(plan.warnings), std::vector<std::string>{"petrel_export_unclassified"});
  EXPECT_FALSE(plan.target_survey_asset_required);
  const std::string text = json::to_compact(plan);
  // Unset optional parts and the empty candidate list must leave no key behind, while the boolean
  // is written even when it is false.
  for (const char* key : {"targetSurveyAssetCandidates", "selectedTargetSurveyAsset", "runtimeProbe"})
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  EXPECT_NE(text.find(R"("targetSurveyAssetRequired":false)"), std::string::npos);
  // Reading the text back must restore the omitted parts as empty, and writing it once more must
  // give the same text again.
  auto back = json::from_str<VendorProjectPlanResponse>(text);
  EXPECT_EQ(back, plan);
  EXPECT_EQ(json::to_compact(back), text);
}

TEST(VendorPlan, WarningsAndBlockingIssuesInTheirOrder) {
  auto dir = scratch_dir();
  // Passing `false` gives a bundle in which the trajectory finds no coordinate reference; from the
  // default bundle the same trajectory is planned without a blocking issue.
  write_bundle(dir / "b", false);
  auto r = request_for(dir / "b", {"nope", "petrel-trajectory:A1", "petrel-horizon-points:H1.dat", "petrel-tops:B2",
                                   "petrel-trajectory:A1"});
  r.target_survey_asset_id = "asset-x";
  auto plan = plan_vendor_project_import(r);
  // The scan's issue leads, the two from the survey context follow, and the unknown id comes last
  // because the selection is walked after them. That is why `nope` is found at index 3.
  EXPECT_EQ(codes(plan.warnings),
            (std::vector<std::string>{
                "petrel_duplicate_tops_exports", "target_project_root_recommended_for_survey_target_selection",
                "target_survey_asset_id_ignored_without_target_project_root", "unknown_selected_vendor_object"}));
  EXPECT_EQ(plan.warnings[3].vendor_object_id, "nope");
  EXPECT_EQ(plan.warnings[3].message, "Selected vendor object id `nope` was not found.");
  // Both missing-reference issues belong to the trajectory, whose id was given twice. The check
  // over the whole selection, which holds wells A1 and B2, adds its issue at the end.
  EXPECT_EQ(codes(plan.blocking_issues),
            (std::vector<std::string>{"missing_coordinate_reference", "missing_coordinate_reference",
                                      "petrel_multi_well_selection_unsupported"}));
  EXPECT_EQ(plan.blocking_issues[0].message,
            "Vendor object `A1 trajectory` requires a coordinate-reference decision before canonical import.");
  EXPECT_EQ(plan.blocking_issues[0].source_path, (dir / "b/Wells/A1.dev").string());
  ASSERT_EQ(plan.planned_imports.size(), 4u);  // the repeated id twice
  EXPECT_TRUE(plan.target_survey_asset_required);
  // The unknown id takes no slot, so the trajectory sits at index 0 and the horizon, third in the
  // request, at index 1.
  EXPECT_TRUE(plan.planned_imports[1].requires_target_survey_asset);
  EXPECT_FALSE(plan.planned_imports[0].requires_target_survey_asset);
}

// Tells apart an empty selection, a selection of unknown ids, an empty coordinate decision and a
// survey id that nothing needs.
TEST(VendorPlan, SelectionEdgeCases) {
  auto dir = scratch_dir();
  fs::create_directories(dir / "empty");
  auto none = plan_vendor_project_import(request_for(dir / "empty"));
  EXPECT_TRUE(none.planned_imports.empty());
  EXPECT_EQ(codes(none.warnings),
            (std::vector<std::string>{"petrel_wellheader_missing", "no_selected_vendor_objects"}));
  // Two unknown ids give two warnings and no `no_selected_vendor_objects`, because the selection
  // itself was not empty.
  auto unknown = plan_vendor_project_import(request_for(dir / "empty", {"a", "b"}));
  EXPECT_EQ(codes(unknown.warnings),
            (std::vector<std::string>{"petrel_wellheader_missing", "unknown_selected_vendor_object",
                                      "unknown_selected_vendor_object"}));
  // A decision whose four keys are null is still a decision.
  write_bundle(dir / "b", false);
  auto r = request_for(dir / "b", {"petrel-trajectory:A1"});
  r.coordinate_reference = CoordinateReferenceDescriptor{};
  EXPECT_TRUE(plan_vendor_project_import(r).blocking_issues.empty());
  // A log needs no survey, so the advice to supply a target project is absent, yet the id that
  // could not be checked is still reported.
  auto only_id = request_for(dir / "b", {"petrel-log:A1"});
  only_id.target_survey_asset_id = "x";
  EXPECT_EQ(codes(plan_vendor_project_import(only_id).warnings),
            (std::vector<std::string>{"petrel_duplicate_tops_exports",
                                      "target_survey_asset_id_ignored_without_target_project_root"}));
}

TEST(VendorPlan, TargetProjectContext) {
  auto dir = scratch_dir();
  write_bundle(dir / "b");
  project::QuarvelProject::create(dir / "p");
  auto r = request_for(dir / "b", {"petrel-horizon-points:H1.dat"});
  r.target_project_root = (dir / "p").string();
  auto plan = plan_vendor_project_import(r);
  // A newly created project has no surveys, so the horizon has nowhere to go and the plan blocks.
  // The id left out of the request adds its own warning.
  EXPECT_EQ(codes(plan.blocking_issues), std::vector<std::string>{"no_target_survey_assets_available"});
  EXPECT_EQ(plan.blocking_issues[0].message,
            "Target project `" + (dir / "p").string() +
                "` does not contain any survey-backed seismic assets that can accept imported horizons.");
  EXPECT_EQ(codes(plan.warnings),
            (std::vector<std::string>{"petrel_duplicate_tops_exports", "petrel_export_unclassified",
                                      "missing_target_survey_asset_id"}));
  // Without a horizon the empty project is no obstacle in itself; the id that matches nothing is
  // what blocks.
  auto no_horizon = request_for(dir / "b", {"petrel-log:A1"});
  no_horizon.target_project_root = (dir / "p").string();
  no_horizon.target_survey_asset_id = "missing-asset";
  auto blocked = plan_vendor_project_import(no_horizon);
  EXPECT_EQ(codes(blocked.blocking_issues), std::vector<std::string>{"unknown_target_survey_asset_id"});
  EXPECT_EQ(blocked.blocking_issues[0].message,
            "Selected `targetSurveyAssetId` `missing-asset` was not found among the survey-backed seismic assets in "
            "target project `" +
                (dir / "p").string() + "`.");
  // The bundle folder is no project, and the failure to open it escapes as an exception instead of
  // becoming an issue.
  no_horizon.target_project_root = (dir / "b").string();
  EXPECT_NE(failure([&] { plan_vendor_project_import(no_horizon); }).find("project manifest not found"),
            std::string::npos);
}

// Each step repairs what the previous message complained about, so the messages reveal the order
// of the checks: vendor, root, executable, and last whether the vendor has a probe.
TEST(VendorPlan, ProbeRequestChecksInOrder) {
  auto dir = scratch_dir();
  write_bundle(dir / "b");
  auto r = request_for(dir / "b");
  r.runtime_probe = VendorProjectRuntimeProbeRequest{.vendor = VendorProjectImportVendor::Opendtect,
                                                     .project_root = r.project_root,
                                                     .runtime = VendorProjectRuntimeKind::OpendtectOdbind};
  // Set from the start but reported third, since vendor and root are compared before the lockdown
  // is applied.
  r.runtime_probe->python_executable = "python3";
  EXPECT_EQ(failure([&] { plan_vendor_project_import(r); }),
            "Validation error: Runtime probe vendor `Opendtect` does not match plan vendor `Petrel`.");
  r.runtime_probe->vendor = VendorProjectImportVendor::Petrel;
  // The slash leaves the folder the same but changes the text, which is enough for a mismatch.
  r.runtime_probe->project_root = r.project_root + "/";
  EXPECT_EQ(failure([&] { plan_vendor_project_import(r); }),
            "Validation error: Runtime probe project root `" + r.project_root +
                "/` does not match plan project root `" + r.project_root + "`.");
  r.runtime_probe->project_root = r.project_root;
  // Holds only while the bridge administration setting is off; with it on, the lockdown lets the
  // executable pass.
  EXPECT_EQ(failure([&] { plan_vendor_project_import(r); }),
            "Validation error: Caller-selected runtime probe executables are disabled outside developer mode.");
  // Without the executable the request passes the early checks, and the refusal now comes from the
  // probe dispatch after the scan.
  r.runtime_probe->python_executable.reset();
  EXPECT_EQ(failure([&] { plan_vendor_project_import(r); }),
            "Validation error: Vendor runtime `OpendtectOdbind` is not supported for vendor `Petrel`.");
}

TEST(VendorPlan, RequestReaderRules) {
  // Null values and the extra key `x` must read as if they were absent, giving the same request as
  // the plain one.
  auto r = json::from_str<VendorProjectPlanRequest>(
      R"({"vendor":"petrel","projectRoot":"/b","selectedVendorObjectIds":[],"binding":null,"targetProjectRoot":null,"x":1})");
  EXPECT_EQ(r, request_for("/b"));
  // The same request as an array, with its fields by position and the optional ones at the end
  // left out.
  EXPECT_EQ(json::from_str<VendorProjectPlanRequest>(R"(["petrel","/b",[]])"), request_for("/b"));
  // The id list may be empty but not missing.
  EXPECT_THROW(json::from_str<VendorProjectPlanRequest>(R"({"vendor":"petrel","projectRoot":"/b"})"), json::Error);
  // A repeated key is an error; neither the first nor the last value is silently chosen.
  EXPECT_THROW(json::from_str<VendorProjectPlanRequest>(
                   R"({"vendor":"petrel","projectRoot":"/b","selectedVendorObjectIds":[],"projectRoot":"/c"})"),
               json::Error);
  // An absent candidate list is fine, as the round trip in the first test shows, but this text,
  // which gives it as null, is refused.
  EXPECT_THROW(json::from_str<VendorProjectPlanResponse>(
                   R"({"schemaVersion":1,"vendor":"petrel","projectRoot":"/b","plannedImports":[],"bridgeRequests":[],)"
                   R"("targetSurveyAssetCandidates":null,"blockingIssues":[],"warnings":[]})"),
               json::Error);
}

}  // namespace plan_test
}  // namespace
}  // namespace quarvel_project::project_vendor_import
