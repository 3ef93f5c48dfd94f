#include "quarvel_project/project_vendor_import/opendtect/bridge.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/seismic/seismic_assets_test_support.hpp"
#include "quarvel_project/project_vendor_import/plan.hpp"
#include "quarvel_project/project_vendor_import/scan.hpp"
#include "quarvel_project/project_vendor_import/vendor_test_support.hpp"

namespace quarvel_project::project_vendor_import::opendtect {
namespace {

using project::testing::read_text;
using project::testing::ScratchDir;
using project::testing::write_text;
using testing::failure;
using Format = VendorProjectBridgeFormat;

// Sets (or, with none, unsets) an environment variable for one scope.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into a string before setenv or unsetenv runs, because the pointer
    // from getenv may no longer be valid after the environment changes.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // Guards on the same variable nest: the inner one is destroyed first and puts back what the
  // outer one had set or unset.
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; string literals do.
  const char* name_;
  // Empty means the variable was not set before. The destructor then removes it, which is
  // different from setting it to an empty string.
  std::optional<std::string> old_;
};

void write_executable(const fs::path& path, const std::string& body) {
  write_text(path, body);
  ::chmod(path.c_str(), 0755);
}

// GoogleTest builds a new fixture for each test, so a test may rewrite survey files or even rename
// the survey folder without affecting the others.
class OpendtectBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // The survey lies one folder down because the parameter file splits this path in two: "Survey:
    // F3_Demo" and a data root ending in "data".
    survey = dir / "data/F3_Demo";
    write_text(survey / "Seismics/7a_AI_Cube_Std.cbvs", "cbvs");
    // No file under Proc matches this volume, so it stands for the case where no native id can be
    // found.
    write_text(survey / "Seismics/Lonely.cbvs", "cbvs");
    write_text(survey / "Rawdata/Seismic_data.sgy", "x");
    write_text(survey / "Proc/7a_AI_Cube_Std_export.par", "Input.ID: 100010.2\n");
    // The scan reads the files written above, so it has to come last.
    scan = scan_vendor_project({VendorProjectImportVendor::Opendtect, survey.string()});
  }
  // The reference points into scan.objects and is no longer valid once scan is assigned again. An
  // unknown id throws, so a misspelt id fails the test instead of giving a wrong object.
  const VendorProjectObjectPreview& object(std::string_view id) const {
    for (const auto& o : scan.objects)
      if (o.vendor_object_id == id) return o;
    throw std::runtime_error("no object");
  }
  // Leaves execution, overwriting and the companion paths at their defaults, so an unedited
  // request only prepares the export. The root is taken from survey at the time of the call, so a
  // renamed survey needs a new request.
  VendorProjectBridgeRunRequest run_request(const fs::path& output, Format format = Format::Segy) const {
    VendorProjectBridgeRunRequest r;
    r.project_root = survey.string();
    r.vendor_object_id = "seismic-cbvs:7a_AI_Cube_Std";
    r.output_format = format;
    r.output_path = output.string();
    return r;
  }
  // The capability and the request are dereferenced without a check, so the request must name an
  // object that has both, such as a CBVS volume but not the SEG-Y file.
  VendorProjectBridgeRunResponse run(const VendorProjectBridgeRunRequest& r) const {
    const auto& o = object(r.vendor_object_id);
    const auto* capability = bridge_capability_for_object(VendorProjectImportVendor::Opendtect, o);
    // The request is built again on each run, so a parameter file rewritten under Proc takes
    // effect without another scan.
    auto request = bridge_request_for_object(VendorProjectImportVendor::Opendtect, survey, o);
    return run_opendtect_cbvs_bridge(r, o, *request, *capability);
  }
  ScratchDir dir;
  fs::path survey;
  VendorProjectScanResponse scan;
};

TEST_F(OpendtectBridge, RequestsOnlyForCbvsObjects) {
  EXPECT_FALSE(bridge_request_for_object(VendorProjectImportVendor::Opendtect, survey, object("seismic-segy:Seismic_data")));
  auto request = bridge_request_for_object(VendorProjectImportVendor::Opendtect, survey, object("seismic-cbvs:7a_AI_Cube_Std"));
  ASSERT_TRUE(request);
  // The id is the text after "Input.ID: " in the matching Proc file, kept as a string and not read
  // as a number.
  EXPECT_EQ(request->vendor_native_id, "100010.2");
  EXPECT_EQ(request->recommended_output_format, Format::Segy);
  EXPECT_EQ(request->accepted_output_formats,
            (std::vector<Format>{Format::Segy, Format::QmvolStore, Format::ZarrStore, Format::OpenVdsStore}));
  // Four formats are accepted but only SEG-Y can be executed automatically. The other three can be
  // prepared, and the last test shows one of them being refused on execution.
  EXPECT_EQ(request->automatic_execution_formats, std::vector<Format>{Format::Segy});
  EXPECT_EQ(request->runtime_requirements,
            (std::vector<VendorProjectBridgeRuntimeRequirement>{VendorProjectBridgeRuntimeRequirement::VendorBatchExecutable,
                                                                VendorProjectBridgeRuntimeRequirement::VendorProjectDataRoot}));
  EXPECT_EQ(request->notes.size(), 2u);
  EXPECT_EQ(request->source_paths, object("seismic-cbvs:7a_AI_Cube_Std").source_paths);

  auto lonely = bridge_request_for_object(VendorProjectImportVendor::Opendtect, survey, object("seismic-cbvs:Lonely"));
  ASSERT_TRUE(lonely);
  // A missing native id is no error while the request is built; it becomes one when the run needs
  // the id for the parameter file.
  EXPECT_FALSE(lonely->vendor_native_id);
  auto r = run_request(dir / "out/l.sgy");
  r.vendor_object_id = "seismic-cbvs:Lonely";
  EXPECT_EQ(failure([&] { run(r); }),
            "Validation error: Could not discover an OpendTect native storage id for `Lonely`. A matching `Proc/*.par` "
            "with `Input.ID` or `Attribs/*.attr` with `Storage id=` is required for automatic bridge preparation.");
  // The refusal comes before the output folder is created.
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(OpendtectBridge, PreparingRunWritesTheFourteenLines) {
  EnvGuard no_appl("DTECT_APPL", std::nullopt);
  // The path names a folder this test never creates. With DTECT_APPL unset as well, an
  // installation on the machine cannot be found, and the command keeps the bare program name.
  EnvGuard path("PATH", (dir / "empty-bin").string());
  const fs::path output = dir / "out/F3.sgy";
  // Both passes use the same output path. The second is not refused, because preparing does not
  // create the output, and an existing parameter file is simply rewritten. The expected text is
  // the same for both formats.
  for (Format format : {Format::Segy, Format::ZarrStore}) {
    auto response = run(run_request(output, format));
    const fs::path par = dir / "out/F3.opendtect-export.par";
    const fs::path log = dir / "out/F3.opendtect-export.log";
    EXPECT_EQ(read_text(par), fmt::format("dTect V7.0\nParameters\nGenerated by Quarvel\n!\nTask: Export\nIs 2D: No\n"
                                          "Input.ID: 100010.2\nInput.Component: 0\nOutput.File name: {}\nLog file: {}\n"
                                          "Program.Name: od_process_segyio\nSurvey: F3_Demo\nData Root: {}\n!\n",
                                          output.string(), log.string(), (dir / "data").string()));
    EXPECT_EQ(response.execution_status, VendorProjectBridgeExecutionStatus::Prepared);
    EXPECT_EQ(response.command, (std::vector<std::string>{"od_process_segyio", par.string()}));
    EXPECT_EQ(response.parameter_file_path, par.string());
    EXPECT_EQ(response.log_path, log.string());
    EXPECT_EQ(response.vendor_native_id, "100010.2");
    EXPECT_EQ(response.output, (VendorProjectBridgeOutput{"seismic-cbvs:7a_AI_Cube_Std", format, output.string(),
                                                          std::nullopt,
                                                          {"Prepared by the OpendTect CBVS bridge from native storage id "
                                                           "`100010.2`."}}));
    // The bridge request already carries two notes; the ones compared here are the last two of the
    // four.
    ASSERT_EQ(response.notes.size(), 4u);
    EXPECT_EQ(response.notes[2], "Prepared OpendTect SEG-Y export parameter file using native storage id `100010.2` "
                                 "discovered from `" + (survey / "Proc/7a_AI_Cube_Std_export.par").string() + "`.");
    EXPECT_EQ(response.notes[3], "Execution was not requested; the output path is prepared but not materialized yet.");
    ASSERT_EQ(response.artifacts.size(), 3u);
    EXPECT_EQ(response.artifacts[0], (VendorProjectBridgeArtifact{VendorProjectBridgeArtifactKind::ParameterFile,
                                                                  par.string(), true, read_text(par).size()}));
    // A file that does not exist is still listed, with exists false and no size.
    EXPECT_EQ(response.artifacts[1], (VendorProjectBridgeArtifact{VendorProjectBridgeArtifactKind::BridgeOutput,
                                                                  output.string(), false, std::nullopt}));
    EXPECT_EQ(response.artifacts[2].kind, VendorProjectBridgeArtifactKind::LogFile);
    EXPECT_FALSE(response.artifacts[2].exists);
  }

  // An existing output is refused unless overwriting is asked for; a folder counts too.
  write_text(output, "existing segy");
  EXPECT_EQ(failure([&] { run(run_request(output)); }),
            "Validation error: Bridge output path `" + output.string() +
                "` already exists. Set `overwriteExistingOutput` to true to reuse it.");
  auto overwrite = run_request(output);
  overwrite.overwrite_existing_output = true;
  auto response = run(overwrite);
  // The size 13 is the length of "existing segy", the text written above.
  EXPECT_EQ(response.artifacts[1], (VendorProjectBridgeArtifact{VendorProjectBridgeArtifactKind::BridgeOutput,
                                                                output.string(), true, 13}));
  // Permission to overwrite does not make a prepare-only run touch the old output.
  EXPECT_EQ(read_text(output), "existing segy");
  fs::create_directories(dir / "out/store.qmvol/x");
  auto folder = run_request(dir / "out/store.qmvol", Format::QmvolStore);
  EXPECT_NE(failure([&] { run(folder); }).find("already exists"), std::string::npos);
  folder.overwrite_existing_output = true;
  EXPECT_TRUE(run(folder).artifacts[1].exists);

  // Explicit companion paths, their folders created; a name without an extension gets one.
  auto explicit_paths = run_request(dir / "o2/F3");
  explicit_paths.parameter_file_path = (dir / "p/q/x.par").string();
  explicit_paths.log_path = (dir / "l/x.log").string();
  response = run(explicit_paths);
  // The run creates the parent folders of the parameter file, the log and the output, although
  // only the parameter file is written at this stage.
  EXPECT_TRUE(fs::is_regular_file(dir / "p/q/x.par"));
  EXPECT_TRUE(fs::is_directory(dir / "l"));
  EXPECT_TRUE(fs::is_directory(dir / "o2"));
  EXPECT_EQ(default_bridge_companion_path(dir / "o2/F3", "opendtect-export.par"), dir / "o2/F3.opendtect-export.par");
}

TEST_F(OpendtectBridge, ParameterFileOfRootAndRelativeSurveys) {
  // The root path has no last component that could serve as a survey name, and in the next case
  // ".." is refused as one.
  EXPECT_EQ(failure([&] { render_opendtect_cbvs_export_parameter_file("/", "1", "o.sgy", "o.log"); }),
            "Validation error: Could not determine survey directory name from `/`.");
  EXPECT_EQ(failure([&] { render_opendtect_cbvs_export_parameter_file("a/..", "1", "o.sgy", "o.log"); }),
            "Validation error: Could not determine survey directory name from `a/..`.");
  // A relative path of one component has no parent, so the data root line stays empty after its
  // colon and space.
  const std::string text = render_opendtect_cbvs_export_parameter_file("F3_Demo", "1", "o.sgy", "o.log");
  EXPECT_NE(text.find("\nSurvey: F3_Demo\nData Root: \n!\n"), std::string::npos) << text;
}

TEST_F(OpendtectBridge, ExecutableCandidatesAndResolution) {
  // Component by component: "Contents" before "bin" before "od_process_segyio".
  EXPECT_EQ(opendtect_executable_candidates("/opt/OpendTect", kBatchProgram),
            (std::vector<fs::path>{"/opt/OpendTect/Contents/MacOS/od_process_segyio",
                                   "/opt/OpendTect/Contents/Resources/bin/od_process_segyio",
                                   "/opt/OpendTect/bin/od_process_segyio", "/opt/OpendTect/od_process_segyio"}));
  // A root that itself ends in Contents/MacOS gets a fifth candidate, the neighbouring
  // Contents/Resources/bin, besides the four below the root.
  EXPECT_EQ(opendtect_executable_candidates("/A/Contents/MacOS", "p"),
            (std::vector<fs::path>{"/A/Contents/MacOS/Contents/MacOS/p", "/A/Contents/MacOS/Contents/Resources/bin/p",
                                   "/A/Contents/MacOS/bin/p", "/A/Contents/MacOS/p",
                                   "/A/Contents/Resources/bin/p"}));
  const fs::path mac = dir / "Applications/OpendTect.app/Contents/MacOS";
  write_executable(dir / "Applications/OpendTect.app/Contents/Resources/bin/od_process_segyio", "#!/bin/sh\n");
  fs::create_directories(mac);
  // The MacOS folder is empty, so only that fifth candidate can match here.
  EXPECT_EQ(resolve_opendtect_executable_from_root(mac, kBatchProgram),
            (dir / "Applications/OpendTect.app/Contents/Resources/bin/od_process_segyio").string());
  // A root that does not exist gives no result instead of an error.
  EXPECT_FALSE(resolve_opendtect_executable_from_root(dir / "none", kBatchProgram));

  EnvGuard no_appl("DTECT_APPL", std::nullopt);
  write_executable(dir / "bin2/od_process_segyio", "#!/bin/sh\n");
  write_executable(dir / "appl/bin/od_process_segyio", "#!/bin/sh\n");
  VendorProjectBridgeRunRequest r = run_request(dir / "o.sgy");
  {
    // The first folder does not exist, so the search has to go on to the second entry.
    EnvGuard path("PATH", (dir / "bin1").string() + ":" + (dir / "bin2").string());
    auto found = resolve_opendtect_batch_executable(r);
    EXPECT_EQ(found.executable, (dir / "bin2/od_process_segyio").string());
    EXPECT_EQ(found.note, "Resolved the OpendTect batch executable from `PATH`.");
    // From here each step adds a stronger source and leaves the weaker ones in place. The
    // resulting order is the caller's executable, the installation root, DTECT_APPL, then PATH.
    EnvGuard appl("DTECT_APPL", (dir / "appl").string());
    found = resolve_opendtect_batch_executable(r);
    EXPECT_EQ(found.executable, (dir / "appl/bin/od_process_segyio").string());
    EXPECT_EQ(found.note, "Resolved the OpendTect batch executable from `DTECT_APPL`.");
    r.installation_root = mac.string();
    found = resolve_opendtect_batch_executable(r);
    EXPECT_EQ(found.note, "Resolved the OpendTect batch executable from installation root `" + mac.string() + "`.");
    r.executable_path = "custom-name";
    found = resolve_opendtect_batch_executable(r);
    EXPECT_EQ(found.executable, "custom-name");
    EXPECT_EQ(found.note, "Using caller-supplied OpendTect batch executable.");
  }
  EnvGuard path("PATH", (dir / "bin1").string());
  r = run_request(dir / "o.sgy");
  // When nothing is found, a prepare-only run falls back to the bare program name without a note.
  // The same request with execute set is refused below.
  auto nothing = resolve_opendtect_batch_executable(r);
  EXPECT_EQ(nothing.executable, "od_process_segyio");
  EXPECT_FALSE(nothing.note);
  r.execute = true;
  EXPECT_EQ(failure([&] { resolve_opendtect_batch_executable(r); }),
            "Validation error: Could not resolve `od_process_segyio`. Supply `executablePath`, `installationRoot`, or "
            "set `DTECT_APPL`.");
  // A missing path is accepted while preparing, since the command may be run elsewhere or later;
  // it is refused only when it is to be executed.
  EXPECT_EQ(resolve_batch_executable_candidate("/no/such/program", false), "/no/such/program");
  EXPECT_EQ(failure([&] { resolve_batch_executable_candidate("/no/such/program", true); }),
            "Validation error: Bridge executable path `/no/such/program` does not exist.");
}

TEST_F(OpendtectBridge, OutputValidationAndSourcePaths) {
  const auto& cube = object("seismic-cbvs:7a_AI_Cube_Std");
  write_text(dir / "cube.sgy", "x");
  VendorProjectBridgeOutput output{cube.vendor_object_id, Format::Segy, (dir / "cube.sgy").string(), std::nullopt, {}};
  // The same pointer comes back, not a copy, so the output must outlive its use.
  EXPECT_EQ(validate_bridge_output_for_object(VendorProjectImportVendor::Opendtect, cube, &output), &output);
  EXPECT_EQ(validate_bridge_output_for_object(VendorProjectImportVendor::Opendtect, cube, nullptr), nullptr);
  auto other = output;
  other.vendor_object_id = "seismic-cbvs:Lonely";
  EXPECT_EQ(failure([&] { validate_bridge_output_for_object(VendorProjectImportVendor::Opendtect, cube, &other); }),
            "Validation error: Bridge output vendor object id `seismic-cbvs:Lonely` does not match planned object "
            "`seismic-cbvs:7a_AI_Cube_Std`.");
  auto missing = output;
  missing.path = (dir / "none.sgy").string();
  EXPECT_EQ(failure([&] { validate_bridge_output_for_object(VendorProjectImportVendor::Opendtect, cube, &missing); }),
            "Validation error: Bridge output path `" + missing.path + "` does not exist.");
  auto segy_object = object("seismic-segy:Seismic_data");
  auto for_segy = output;
  for_segy.vendor_object_id = segy_object.vendor_object_id;
  // The id matches and the file exists, so the missing capability is the only reason left for
  // refusal.
  EXPECT_EQ(failure([&] { validate_bridge_output_for_object(VendorProjectImportVendor::Opendtect, segy_object, &for_segy); }),
            "Validation error: Vendor object `seismic-segy:Seismic_data` does not have a registered bridge capability.");

  auto sources = bridge_output_source_paths(cube, output);
  EXPECT_EQ(sources.size(), cube.source_paths.size() + 1);
  EXPECT_EQ(sources.back(), output.path);
  // A path already among the object's sources is not listed a second time.
  output.path = cube.source_paths.front();
  EXPECT_EQ(bridge_output_source_paths(cube, output), cube.source_paths);
}

TEST_F(OpendtectBridge, TextThatWouldAddLinesIsRefusedBeforeAnythingIsCreated) {
  struct Case {
    std::function<void(VendorProjectBridgeRunRequest&)> edit;
    std::string error;
  };
  const std::string out = (dir / "new/F3.sgy").string();
  // Each case changes one field of a valid request. The line break in the first would add a "Task:
  // Delete.sgy" line to the parameter file; the message shows it as a backslash and an n. In the
  // last, "new/./x/../F3.sgy" reduces to "new/F3.sgy" and must be recognised although neither
  // folder exists.
  std::vector<Case> cases{
      {[&](auto& r) { r.output_path = (dir / "new/F3\nTask: Delete.sgy").string(); },
       "Validation error: Bridge output path `" + (dir / "new/F3\\nTask: Delete.sgy").string() +
           "` contains a line break or another control character and cannot be written to the OpendTect parameter file."},
      {[&](auto& r) { r.log_path = (dir / "new/log\r").string(); },
       "Validation error: Bridge log path `" + (dir / "new/log\\r").string() +
           "` contains a line break or another control character and cannot be written to the OpendTect parameter file."},
      {[&](auto& r) { r.parameter_file_path = out; },
       "Validation error: Bridge parameter file path `" + out + "` names the bridge output path `" + out +
           "`; choose another path."},
      {[&](auto& r) { r.log_path = (dir / "new/./x/../F3.sgy").string(); },
       "Validation error: Bridge log path `" + (dir / "new/./x/../F3.sgy").string() + "` names the bridge output path `" +
           out + "`; choose another path."},
  };
  for (const auto& c : cases) {
    auto r = run_request(out);
    c.edit(r);
    EXPECT_EQ(failure([&] { run(r); }), c.error);
    EXPECT_FALSE(fs::exists(dir / "new")) << c.error;
  }

  // An existing output reached through a link is the same file.
  write_text(dir / "user.sgy", "the user's SEG-Y");
  fs::create_directories(dir / "links");
  // The two paths differ as text; only following the link shows that they name one file.
  fs::create_symlink(dir / "user.sgy", dir / "links/alias.par");
  auto r = run_request(dir / "user.sgy");
  // Overwriting is allowed so that the refusal for an existing output cannot hide the one tested
  // here.
  r.overwrite_existing_output = true;
  r.parameter_file_path = (dir / "links/alias.par").string();
  EXPECT_NE(failure([&] { run(r); }).find("names the bridge output path"), std::string::npos);
  // Writing the parameter file through the link would have replaced this content.
  EXPECT_EQ(read_text(dir / "user.sgy"), "the user's SEG-Y");

  // A native id with a control character, and a survey folder whose name holds a line break.
  write_text(survey / "Proc/7a_AI_Cube_Std_export.par", "Input.ID: 1\x01" "2\n");
  // The literal above is split after \x01 because a hex escape takes every hex digit that follows,
  // so the 2 would become part of it. In the message the control character is escaped and followed
  // by that 2.
  EXPECT_EQ(failure([&] { run(run_request(out)); }),
            "Validation error: Bridge native storage id `1\\x012` contains a line break or another control character and "
            "cannot be written to the OpendTect parameter file.");
  // A valid id is put back so that the next refusal can only come from the folder name.
  write_text(survey / "Proc/7a_AI_Cube_Std_export.par", "Input.ID: 7\n");
  const fs::path odd = dir / "data/F3\nSurvey: other";
  fs::rename(survey, odd);
  survey = odd;
  // The folder has moved, so the survey is scanned again before the run looks up its object.
  scan = scan_vendor_project({VendorProjectImportVendor::Opendtect, survey.string()});
  EXPECT_NE(failure([&] { run(run_request(out)); }).find("Bridge survey directory `"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST_F(OpendtectBridge, StandInBatchProgramExports) {
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  // The script is copied under the batch program's own name so that the PATH search finds it.
  fs::copy_file(fs::path(QUARVEL_TEST_FIXTURES) / "opendtect/od_process_segyio_standin.py", bin / "od_process_segyio");
  ::chmod((bin / "od_process_segyio").c_str(), 0755);
  project::testing::write_segy(dir / "source.sgy", 3, 2, 10);
  EnvGuard segy("STANDIN_SEGY", (dir / "source.sgy").string());
  EnvGuard no_appl("DTECT_APPL", std::nullopt);
  EnvGuard path("PATH", bin.string() + ":/usr/bin:/bin");

  auto r = run_request(dir / "exported/F3.sgy");
  r.execute = true;
  ::testing::internal::CaptureStdout();
  // GoogleTest captures at the file descriptor, so output from a child process would be caught
  // too.
  auto response = run(r);
  // The program's own output went to standard error.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(response.execution_status, VendorProjectBridgeExecutionStatus::Executed);
  EXPECT_EQ(response.command[0], (bin / "od_process_segyio").string());
  EXPECT_EQ(response.notes.back(), "Executed the generated OpendTect batch export command successfully.");
  EXPECT_EQ(read_text(dir / "exported/F3.sgy"), read_text(dir / "source.sgy"));
  EXPECT_TRUE(response.artifacts[1].exists);
  EXPECT_EQ(response.artifacts[1].size_bytes, fs::file_size(dir / "source.sgy"));
  EXPECT_TRUE(response.artifacts[2].exists);

  // The first run left an output behind; without this flag the following runs would be refused
  // before launching anything.
  r.overwrite_existing_output = true;
  {
    EnvGuard exit_code("STANDIN_EXIT", "3");
    EXPECT_EQ(failure([&] { run(r); }), "Validation error: OpendTect bridge executable `" +
                                             (bin / "od_process_segyio").string() +
                                             "` exited with status `exit status: 3`.");
  }
  // A bare name is not checked for existence beforehand, unlike the missing path with slashes in
  // the resolution test, so the error comes from the launch.
  r.executable_path = "no-such-od-program";
  EXPECT_EQ(failure([&] { run(r); }),
            "Validation error: Failed to launch OpendTect bridge executable `no-such-od-program`: No such file or "
            "directory");
  r.executable_path = std::nullopt;
  r.output_format = Format::QmvolStore;
  EXPECT_EQ(failure([&] { run(r); }),
            "Validation error: Automatic execution for bridge kind `OpendtectCbvsVolumeExport` does not support output "
            "format `QmvolStore`.");
}

}  // namespace
}  // namespace quarvel_project::project_vendor_import::opendtect
