// The bridge, runtime probe and connector documents: exact keys, left-out
// keys, null against absent, positional arrays and refused values.

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project_vendor_import/common/bridge_documents.hpp"
#include "quarvel_project/project_vendor_import/common/connector_contract.hpp"
#include "quarvel_project/project_vendor_import/dispatch/runtime_probe.hpp"

namespace quarvel_project::project_vendor_import {
namespace {
namespace documents_test {

namespace json = quarvel_platform::json;
using project::testing::read_text;

// Turns the outcome of a call into text, so refusals can be checked by message. JSON errors get a
// "json: " prefix to set them apart from the library's own error, and a call that succeeds gives
// "no error", which contains none of the expected messages. Any other exception type passes
// through and fails the test.
std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const quarvel_core::LasError& e) {
    return e.display();
  } catch (const json::Error& e) {
    return std::string("json: ") + e.what();
  }
  return "no error";
}

// Read, written again: the same bytes.
template <typename T>
void expect_round_trip(const std::string& compact) {
  // Comparing text rather than values also pins key order, spelling and which keys are left out;
  // the input must therefore already be in the exact compact form.
  EXPECT_EQ(json::to_compact(json::from_str<T>(compact)), compact);
}

// Lists are not all treated alike when empty: the automatic formats and runtime requirements
// vanish, while the notes stay as [].
TEST(BridgeDocuments, RequestLeavesOutAbsentNativeIdAndEmptyLists) {
  // Initialized by position, so the two empty lists after the accepted formats are the automatic
  // formats and the runtime requirements, and the last one is the notes.
  VendorProjectBridgeRequest request{"seismic-cbvs:x",
                                     "x",
                                     VendorProjectBridgeKind::OpendtectCbvsVolumeExport,
                                     std::nullopt,
                                     VendorProjectBridgeFormat::Segy,
                                     {VendorProjectBridgeFormat::Segy},
                                     {},
                                     {},
                                     {"/a"},
                                     {}};
  const std::string text = json::to_compact(request);
  EXPECT_EQ(text,
            R"({"vendorObjectId":"seismic-cbvs:x","displayName":"x","bridgeKind":"opendtect_cbvs_volume_export",)"
            R"("recommendedOutputFormat":"segy","acceptedOutputFormats":["segy"],"sourcePaths":["/a"],"notes":[]})");
  // Reading the short form back must restore the absent id and the two left-out lists as empty, or
  // the objects would differ.
  EXPECT_EQ(json::from_str<VendorProjectBridgeRequest>(text), request);
  // The opposite case, with each optional key present. It fixes the place of vendorNativeId
  // between bridgeKind and recommendedOutputFormat, and shows that an empty sourcePaths is still
  // written.
  expect_round_trip<VendorProjectBridgeRequest>(
      R"({"vendorObjectId":"i","displayName":"d","bridgeKind":"opendtect_cbvs_volume_export","vendorNativeId":"100010.2",)"
      R"("recommendedOutputFormat":"segy","acceptedOutputFormats":["segy","qmvol_store"],)"
      R"("automaticExecutionFormats":["segy"],"runtimeRequirements":["vendor_batch_executable","vendor_project_data_root"],)"
      R"("sourcePaths":[],"notes":["n"]})");
  // For the optional id, an explicit null reads the same as a missing key.
  auto null_id = json::from_str<VendorProjectBridgeRequest>(
      R"({"vendorObjectId":"i","displayName":"d","bridgeKind":"opendtect_cbvs_volume_export","vendorNativeId":null,)"
      R"("recommendedOutputFormat":"segy","acceptedOutputFormats":[],"sourcePaths":[],"notes":[]})");
  EXPECT_EQ(null_id.vendor_native_id, std::nullopt);
}

TEST(BridgeDocuments, RefusedRequests) {
  // Holds the valid fields without braces, so that each case can add its own ending and differ
  // from a good request in one point.
  const std::string base =
      R"("vendorObjectId":"i","displayName":"d","bridgeKind":"opendtect_cbvs_volume_export","recommendedOutputFormat":"segy")";
  // Covers missing, null, unknown and repeated input. Null is refused for a list although the
  // optional id accepts it, and enum names are matched with case, so "SEGY" is not "segy".
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"{" + base + R"(,"sourcePaths":[],"notes":[]})", "missing field `acceptedOutputFormats`"},
      {"{" + base + R"(,"acceptedOutputFormats":[],"sourcePaths":[]})", "missing field `notes`"},
      {"{" + base + R"(,"acceptedOutputFormats":null,"sourcePaths":[],"notes":[]})", "invalid type: null"},
      {"{" + base + R"(,"acceptedOutputFormats":[],"runtimeRequirements":["python"],"sourcePaths":[],"notes":[]})",
       "unknown variant `python`"},
      {"{" + base + R"(,"acceptedOutputFormats":["SEGY"],"sourcePaths":[],"notes":[]})", "unknown variant `SEGY`"},
      {"{" + base + R"(,"acceptedOutputFormats":[],"sourcePaths":[],"notes":[],"notes":[]})",
       "duplicate field `notes`"},
  };
  // Searching for a part of the message leaves the surrounding wording free, such as the prefix
  // added by failure(). A body that is wrongly accepted yields "no error" and fails here.
  for (const auto& c : cases)
    EXPECT_NE(failure([&] { json::from_str<VendorProjectBridgeRequest>(c.body); }).find(c.error), std::string::npos)
        << c.body;
}

// Unlike the request's native id, an absent coordinate reference is written as null instead of
// being dropped.
TEST(BridgeDocuments, OutputWritesNullReferenceAndNeedsNotes) {
  // The unknown key "extra" is ignored on reading and is gone from the text written afterwards.
  auto output = json::from_str<VendorProjectBridgeOutput>(
      R"({"vendorObjectId":"i","format":"zarr_store","path":"/o","notes":[],"extra":true})");
  EXPECT_EQ(output.coordinate_reference, std::nullopt);
  EXPECT_EQ(json::to_compact(output),
            R"({"vendorObjectId":"i","format":"zarr_store","path":"/o","coordinateReference":null,"notes":[]})");
  // Inside the reference the unset members are kept as null too, and geodetic_datum keeps its
  // underscore although the outer keys are camelCase.
  expect_round_trip<VendorProjectBridgeOutput>(
      R"({"vendorObjectId":"i","format":"open_vds_store","path":"/o","coordinateReference":{"id":"EPSG:1","name":null,"geodetic_datum":null,"unit":null},"notes":["a"]})");
  // A record can also be read from an array whose values stand in field order, so reordering the
  // fields of the record would change what such input means.
  auto positional = json::from_str<VendorProjectBridgeOutput>(R"(["i","segy","/o",null,[]])");
  EXPECT_EQ(positional.format, VendorProjectBridgeFormat::Segy);
  // A missing coordinateReference is accepted above, but missing notes are an error: an empty list
  // must be given explicitly.
  EXPECT_NE(failure([] {
              json::from_str<VendorProjectBridgeOutput>(R"({"vendorObjectId":"i","format":"segy","path":"/o"})");
            }).find("missing field `notes`"),
            std::string::npos);
}

// Display names are a second spelling beside the JSON one, for example "QmvolStore" against
// "qmvol_store"; they appear in error messages such as the runtime refusal tested further down.
TEST(BridgeDocuments, DisplayNamesAreUpperCamelCase) {
  EXPECT_EQ(display_name(VendorProjectBridgeKind::OpendtectCbvsVolumeExport), "OpendtectCbvsVolumeExport");
  EXPECT_EQ(display_name(VendorProjectBridgeFormat::Segy), "Segy");
  EXPECT_EQ(display_name(VendorProjectBridgeFormat::ZarrStore), "ZarrStore");
  EXPECT_EQ(display_name(VendorProjectBridgeFormat::QmvolStore), "QmvolStore");
  EXPECT_EQ(display_name(VendorProjectBridgeFormat::OpenVdsStore), "OpenVdsStore");
  EXPECT_EQ(display_name(VendorProjectImportVendor::Opendtect), "Opendtect");
  EXPECT_EQ(display_name(VendorProjectImportVendor::Petrel), "Petrel");
  EXPECT_EQ(display_name(VendorProjectRuntimeKind::OpendtectOdbind), "OpendtectOdbind");
  // The runtime label uses the JSON spelling, not the display name checked just before it.
  EXPECT_EQ(runtime_label(), "opendtect_odbind");
}

TEST(BridgeDocuments, RunRequestDefaultsAndArtifacts) {
  auto request = json::from_str<VendorProjectBridgeRunRequest>(
      R"({"vendor":"opendtect","projectRoot":"/s","vendorObjectId":"i","outputFormat":"segy","outputPath":"/o"})");
  // Both flags default to false, so a caller has to ask for execution and for overwriting
  // explicitly.
  EXPECT_FALSE(request.execute);
  EXPECT_FALSE(request.overwrite_existing_output);
  EXPECT_EQ(request.executable_path, std::nullopt);
  // The output format is case-sensitive here as well, in a single field as in the list of the
  // bridge request.
  EXPECT_NE(
      failure([] {
        json::from_str<VendorProjectBridgeRunRequest>(
            R"({"vendor":"opendtect","projectRoot":"/s","vendorObjectId":"i","outputFormat":"SEGY","outputPath":"/o"})");
      }).find("unknown variant `SEGY`"),
      std::string::npos);
  auto dir = project::testing::scratch_dir();
  // For a file that does not exist, the size key is left out rather than written as 0 or null.
  EXPECT_EQ(json::to_compact(bridge_artifact(VendorProjectBridgeArtifactKind::LogFile, dir / "none.log")),
            R"({"kind":"log_file","path":")" + (dir / "none.log").string() + R"(","exists":false})");
  // Five characters give "sizeBytes":5, which shows that the size is read from the file on disk.
  project::testing::write_text(dir / "p.par", "12345");
  EXPECT_EQ(json::to_compact(bridge_artifact(VendorProjectBridgeArtifactKind::ParameterFile, dir / "p.par")),
            R"({"kind":"parameter_file","path":")" + (dir / "p.par").string() + R"(","exists":true,"sizeBytes":5})");
  // A default response shows the rule for each kind of member: the unset log path is null, the
  // lists are [], and the unset native id has no key at all.
  VendorProjectBridgeRunResponse response;
  const std::string text = json::to_compact(response);
  // Only these fragments are checked, so other fields of the response can change without touching
  // this test.
  for (const char* key : {"\"logPath\":null", "\"command\":[]", "\"artifacts\":[]", "\"notes\":[]", "\"issues\":[]"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
  EXPECT_EQ(text.find("vendorNativeId"), std::string::npos);
}

TEST(ProbeDocuments, RequestDefaultsNullsAndRefusals) {
  auto minimal = json::from_str<VendorProjectRuntimeProbeRequest>(
      R"({"vendor":"opendtect","projectRoot":"/s","runtime":"opendtect_odbind","unknown":1})");
  // Members not named in the initializer take their defaults, so equality shows that absent keys
  // do the same and that "unknown" is ignored.
  EXPECT_EQ(minimal, (VendorProjectRuntimeProbeRequest{.vendor = VendorProjectImportVendor::Opendtect,
                                                       .project_root = "/s",
                                                       .runtime = VendorProjectRuntimeKind::OpendtectOdbind}));
  // Checked on its own because the comparison above has the same default on both sides and would
  // hold for either value.
  EXPECT_TRUE(minimal.probe_bridgeable_objects);
  // An array may stop after the three required fields; the rest take their defaults. One value
  // fewer is refused as "invalid length 2" in the cases below.
  auto positional = json::from_str<VendorProjectRuntimeProbeRequest>(R"(["petrel","/s","opendtect_odbind"])");
  EXPECT_EQ(positional.vendor, VendorProjectImportVendor::Petrel);
  // Null clears the optional executable, whereas the flag must be a real boolean; null for it is
  // among the refused cases.
  auto nulls = json::from_str<VendorProjectRuntimeProbeRequest>(
      R"({"vendor":"opendtect","projectRoot":"/s","runtime":"opendtect_odbind","pythonExecutable":null,"probeBridgeableObjects":false})");
  EXPECT_EQ(nulls.python_executable, std::nullopt);
  EXPECT_FALSE(nulls.probe_bridgeable_objects);
  // The vendor and runtime accept only their JSON spellings, so the display names "Petrel" and
  // "OpendtectOdbind" are unknown variants. A repeated key is refused even when both values agree.
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"({"vendor":"opendtect","projectRoot":"/s","runtime":"OpendtectOdbind"})", "unknown variant `OpendtectOdbind`"},
      {R"({"vendor":"opendtect","projectRoot":"/s","runtime":"opendtect_odbind","probeBridgeableObjects":null})",
       "invalid type: null"},
      {R"({"vendor":"Petrel","projectRoot":"/s","runtime":"opendtect_odbind"})", "unknown variant `Petrel`"},
      {R"({"vendor":"petrel","projectRoot":"/s"})", "missing field `runtime`"},
      {R"(["petrel","/s"])", "invalid length 2"},
      {R"({"vendor":"petrel","vendor":"petrel","projectRoot":"/s","runtime":"opendtect_odbind"})",
       "duplicate field `vendor`"},
  };
  for (const auto& c : cases)
    EXPECT_NE(failure([&] { json::from_str<VendorProjectRuntimeProbeRequest>(c.body); }).find(c.error),
              std::string::npos)
        << c.body;
}

// The same request is refused twice for different reasons, which reveals the order of the checks.
// It expects a process that is not in developer mode.
TEST(ProbeDocuments, LockdownComesBeforeTheVendorRefusal) {
  VendorProjectRuntimeProbeRequest petrel{.vendor = VendorProjectImportVendor::Petrel,
                                          .project_root = "/s",
                                          .runtime = VendorProjectRuntimeKind::OpendtectOdbind};
  EXPECT_EQ(failure([&] { probe_vendor_project_runtime(petrel); }),
            "Validation error: Vendor runtime `OpendtectOdbind` is not supported for vendor `Petrel`.");
  // The vendor is still unsupported, yet the message now concerns the executable, so that check
  // must run first. Swapping the two would bring back the earlier message.
  petrel.python_executable = "python3";
  EXPECT_EQ(failure([&] { probe_vendor_project_runtime(petrel); }),
            "Validation error: Caller-selected runtime probe executables are disabled outside developer mode.");
  // With no executable chosen there is nothing to refuse, so the lockdown passes.
  EXPECT_EQ(failure([] { validate_runtime_probe_request_lockdown(std::nullopt); }), "no error");
}

TEST(ProbeDocuments, ResponseLeavesOutOnlySurveyInfoAndPassesItThrough) {
  VendorProjectRuntimeProbeResponse response;
  response.project_root = "/s";
  // Positional again: the first nullopt is hasObject, the next two are the object info error and
  // the open error.
  response.object_statuses.push_back({"seismic-cbvs:a",
                                      "a",
                                      "Seismic Data",
                                      true,
                                      std::nullopt,
                                      VendorProjectRuntimeObjectOpenStatus::NotAttempted,
                                      std::nullopt,
                                      std::nullopt,
                                      {}});
  // The three unset members of the status have no keys, and neither does surveyInfo at the top
  // level, while empty strings and lists are written out.
  const std::string text = json::to_compact(response);
  EXPECT_EQ(
      text,
      R"({"schemaVersion":1,"vendor":"opendtect","projectRoot":"/s","runtime":"opendtect_odbind","surveyName":"",)"
      R"("projectDataRoot":"","probeStatus":"ok","surveyVisible":false,"surveyNames":[],"objectGroups":[],)"
      R"("objectStatuses":[{"vendorObjectId":"seismic-cbvs:a","displayName":"a","runtimeGroup":"Seismic Data",)"
      R"("listedInRuntime":true,"openStatus":"not_attempted","notes":[]}],"notes":[],"issues":[]})");
  EXPECT_EQ(json::from_str<VendorProjectRuntimeProbeResponse>(text), response);
  // Survey info is arbitrary JSON and must come back unchanged, including nested arrays, null and
  // the difference between 1 and 2.5. An issue's unset sourcePath, by contrast, is written as
  // null.
  expect_round_trip<VendorProjectRuntimeProbeResponse>(
      R"({"schemaVersion":1,"vendor":"opendtect","projectRoot":"/s","runtime":"opendtect_odbind","surveyName":"F3",)"
      R"("projectDataRoot":"/tmp/d","probeStatus":"survey_error","surveyVisible":true,"surveyNames":["F3"],)"
      R"("surveyInfo":{"z":[1,2.5,"x",null,{"deep":[true]}]},"objectGroups":[{"name":"Seismic Data","objectNames":["a"]}],)"
      R"("objectStatuses":[{"vendorObjectId":"i","displayName":"d","runtimeGroup":"g","listedInRuntime":false,)"
      R"("hasObject":false,"openStatus":"open_error","objectInfoError":"e1","openError":"e2","notes":[]}],)"
      R"("notes":["n"],"issues":[{"severity":"warning","code":"c","message":"m","sourcePath":null,"vendorObjectId":"i"}]})");
}

// A change to a table's text, order or key names fails here until the fixture files are changed to
// match.
TEST(ConnectorContract, DocumentsMatchTheirFixturesByteForByte) {
  const std::string fixtures = std::string(QUARVEL_TEST_FIXTURES) + "/vendor/";
  // The fixture files end in a line feed that the pretty printer does not add, so it is appended
  // before comparing.
  EXPECT_EQ(json::to_pretty(vendor_project_connector_contract(VendorProjectImportVendor::Opendtect)) + "\n",
            read_text(fixtures + "connector_contract_opendtect.json"));
  EXPECT_EQ(json::to_pretty(vendor_project_connector_contract(VendorProjectImportVendor::Petrel)) + "\n",
            read_text(fixtures + "connector_contract_petrel.json"));
  EXPECT_EQ(json::to_pretty(vendor_project_bridge_capabilities(VendorProjectImportVendor::Opendtect)) + "\n",
            read_text(fixtures + "bridge_capabilities_opendtect.json"));
  // A vendor without bridges still gets a complete document with an empty list, short enough to
  // compare inline.
  EXPECT_EQ(json::to_compact(vendor_project_bridge_capabilities(VendorProjectImportVendor::Petrel)),
            R"({"schemaVersion":1,"vendor":"petrel","capabilities":[]})");
}

TEST(ConnectorContract, CapabilityLookupByCaseSensitivePrefix) {
  // Sets nothing but the id, which is the only part of a preview that the lookup examines.
  auto object = [](std::string id) {
    VendorProjectObjectPreview p;
    p.vendor_object_id = std::move(id);
    return p;
  };
  // The preview is a temporary that dies at the end of this statement; the result stays usable
  // because it points into the vendor's table, not into the preview.
  const auto* cbvs =
      bridge_capability_for_object(VendorProjectImportVendor::Opendtect, object("seismic-cbvs:7a_AI_Cube_Std"));
  ASSERT_NE(cbvs, nullptr);
  // Comparing addresses, not contents, proves that the lookup returns the table's own entry rather
  // than a copy.
  EXPECT_EQ(cbvs, &bridge_capability_definitions(VendorProjectImportVendor::Opendtect)[0]);
  // The first id has another prefix and the second differs only in case; both must give null, so
  // callers have to check the pointer.
  for (const char* id : {"seismic-segy:Seismic_data", "Seismic-CBVS:x"})
    EXPECT_EQ(bridge_capability_for_object(VendorProjectImportVendor::Opendtect, object(id)), nullptr) << id;
  // The tables are kept apart by vendor: an id that matches for OpendTect finds nothing under
  // Petrel.
  for (const char* id : {"seismic-cbvs:x", "petrel-log:A"})
    EXPECT_EQ(bridge_capability_for_object(VendorProjectImportVendor::Petrel, object(id)), nullptr) << id;
  // Six equals the number of phase enumerators, while Petrel defines three, so code must not
  // assume that a vendor has each phase.
  EXPECT_EQ(connector_phase_definitions(VendorProjectImportVendor::Opendtect).size(), 6u);
  EXPECT_EQ(connector_phase_definitions(VendorProjectImportVendor::Petrel).size(), 3u);
}

}  // namespace documents_test
}  // namespace
}  // namespace quarvel_project::project_vendor_import
