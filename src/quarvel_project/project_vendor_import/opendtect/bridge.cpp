/*
 * Prepares, and on request runs, an OpendTect batch export that writes a stored volume to an
 * exchange file, and checks bridge outputs that are handed back for import. A run goes from format
 * and path checks through the discovery of the native id to the parameter file, and from there to
 * the batch program. The parameter file on disk links preparation to execution, since the program
 * gets its path as its one argument. The program is resolved after that file is written, so a
 * failure to find it leaves the file in place.
 */
#include "quarvel_project/project_vendor_import/opendtect/bridge.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project_vendor_import/opendtect/scan.hpp"

// POSIX leaves this declaration to the program. The spawn calls take it so that the child inherits
// our environment.
extern char** environ;

namespace quarvel_project::project_vendor_import::opendtect {

using quarvel_core::LasError;
namespace paths = quarvel_platform::paths;
namespace pfs = quarvel_platform::fs;
using Format = VendorProjectBridgeFormat;

namespace {

// Capabilities expose spans while a request owns its lists, so the items are copied.
template <typename T>
std::vector<T> to_vector(std::span<const T> items) {
  return {items.begin(), items.end()};
}

bool contains(std::span<const Format> formats, Format f) {
  return std::find(formats.begin(), formats.end(), f) != formats.end();
}

// The value as the message shows it: control characters escaped, so a
// refused line break is visible instead of breaking the message.
std::string escaped(std::string_view value) {
  std::string out;
  // Read as unsigned: where plain `char` is signed, the bytes of non-ASCII UTF-8 text would be
  // negative, fall below 0x20 and be escaped as well. A tab comes out as `\x09`.
  for (unsigned char c : value) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
    else out.push_back(static_cast<char>(c));
  }
  return out;
}

// Tests for the same bytes that `escaped` rewrites, so what caused a refusal is visible in its
// message. Keep the two in step.
bool has_control_character(std::string_view value) {
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// A value that would reach the batch program's parameter file must stay on
// its line: a line break would add keys of its own.
void require_single_line(std::string_view what, std::string_view value) {
  if (has_control_character(value))
    throw LasError::validation(fmt::format(
        "Bridge {} `{}` contains a line break or another control character and cannot be written to the OpendTect "
        "parameter file.",
        what, escaped(value)));
}

// Two tests, because neither is enough alone. Normalised text also works for files that do not
// exist yet: `/a/x/../o.sgy` equals `/a/o.sgy`. Device and inode numbers catch two different names
// for one existing file.
bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  auto na = fs::absolute(a, ec).lexically_normal();
  auto nb = fs::absolute(b, ec).lexically_normal();
  if (!ec && na == nb) return true;
  struct stat sa {
  }, sb{};
  // `stat` follows symbolic links, so a link and its target compare equal. If either file is
  // missing, this test says no and the text comparison has decided.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The parameter or log file must not be the output: with overwriting allowed
// the parameter text would replace the user's SEG-Y, which a commit then
// ingests.
void require_distinct_from_output(std::string_view what, const fs::path& path, const fs::path& output) {
  if (same_path(path, output))
    throw LasError::validation(fmt::format("Bridge {} `{}` names the bridge output path `{}`; choose another path.",
                                           what, path_string(path), path_string(output)));
}

// A plain file name such as `out.sgy` has no folder part, so there is nothing to create.
void create_parent(const fs::path& path) {
  auto parent = paths::parent(path.native());
  if (parent && !parent->empty()) quarvel_core::files::create_dirs(fs::path(std::string(*parent)));
}

// Decodes the raw status from `waitpid`: a program that returns 2 reads `exit status: 2`, one
// ended by SIGKILL reads `signal: 9`.
std::string wait_status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("wait status: {}", status);
}

// Runs the batch program as [program, parameter file], without a shell, with
// standard input from /dev/null and its standard output sent to our standard
// error (our standard output carries only the JSON document). No time limit:
// an export takes as long as it takes.
void execute_batch_program(const std::string& executable, const fs::path& parameter_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  std::string par = parameter_file.native();
  // The spawn interface wants `char*` but does not modify the strings, hence the cast. The null
  // entry ends the list, and `par` must live until the call returns.
  std::vector<char*> argv{const_cast<char*>(executable.c_str()), par.data(), nullptr};
  pid_t pid = -1;
  // A name without a slash is searched for on `PATH`; one with a slash is taken as a path as it
  // stands.
  const bool bare = executable.find('/') == std::string::npos;
  int rc = bare ? ::posix_spawnp(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ)
                : ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  // Released before the result is looked at, so that the failure path frees it too.
  posix_spawn_file_actions_destroy(&actions);
  // The spawn calls return the error number instead of setting `errno`. Some systems report a
  // program that could not be started as exit status 127, which the status check below then
  // catches.
  if (rc != 0)
    throw LasError::validation(
        fmt::format("Failed to launch OpendTect bridge executable `{}`: {}", executable, std::strerror(rc)));
  int status = 0;
  // A signal handled by our process can interrupt the wait; the child is still running then, so
  // the wait is taken up again.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw LasError::os(errno);
  // The exit code has a meaning only after a normal exit, so `WIFEXITED` must be tested first.
  // Death by a signal counts as a failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw LasError::validation(
        fmt::format("OpendTect bridge executable `{}` exited with status `{}`.", executable, wait_status_text(status)));
}

}  // namespace

// Combines the scanned object with the fixed facts of its capability. The result owns copies of
// the formats, requirements and notes.
VendorProjectBridgeRequest opendtect_bridge_request(const fs::path& root, const VendorProjectObjectPreview& object,
                                                    const VendorProjectBridgeCapabilityDefinition& capability) {
  VendorProjectBridgeRequest request;
  request.vendor_object_id = object.vendor_object_id;
  request.display_name = object.display_name;
  request.bridge_kind = capability.bridge_kind;
  // A volume without a discoverable id still gets a request with the field left empty; it is the
  // run that insists on an id.
  if (auto match = discover_opendtect_native_id(root, object.display_name)) request.vendor_native_id = match->native_id;
  request.recommended_output_format = capability.recommended_output_format;
  request.accepted_output_formats = to_vector(capability.accepted_output_formats);
  request.automatic_execution_formats = to_vector(capability.automatic_execution_formats);
  request.runtime_requirements = to_vector(capability.runtime_requirements);
  request.source_paths = object.source_paths;
  for (auto note : capability.notes) request.notes.emplace_back(note);
  return request;
}

// Gives the parameter and log files a name derived from the output, for a run whose caller chose
// no paths of their own.
fs::path default_bridge_companion_path(const fs::path& output_path, std::string_view extension) {
  return fs::path(paths::with_extension(output_path.native(), extension));
}

// Checks come first, then folders and the parameter file, then the program. Without `execute` the
// run stops at a prepared command that can be started later.
VendorProjectBridgeRunResponse run_opendtect_cbvs_bridge(const VendorProjectBridgeRunRequest& request,
                                                         const VendorProjectObjectPreview& object,
                                                         const VendorProjectBridgeRequest& bridge_request,
                                                         const VendorProjectBridgeCapabilityDefinition& capability) {
  if (!contains(capability.accepted_output_formats, request.output_format))
    throw LasError::validation(fmt::format("Bridge output format `{}` is not supported for bridge kind `{}`.",
                                           display_name(request.output_format), display_name(capability.bridge_kind)));
  // The automatic formats are a separate list, consulted only when execution is wanted, so a
  // format can be accepted for preparation and still be refused here.
  if (request.execute && !contains(capability.automatic_execution_formats, request.output_format))
    throw LasError::validation(
        fmt::format("Automatic execution for bridge kind `{}` does not support output format `{}`.",
                    display_name(capability.bridge_kind), display_name(request.output_format)));
  const fs::path output(request.output_path);
  // Applies to a run that only prepares as well, so a clash with an existing file shows up before
  // the command is ever started.
  if (pfs::exists(output) && !request.overwrite_existing_output)
    throw LasError::validation(
        fmt::format("Bridge output path `{}` already exists. Set `overwriteExistingOutput` to true to reuse it.",
                    request.output_path));
  const fs::path root(request.project_root);
  // Looked up afresh instead of taken from `bridge_request`, because the notes also need the file
  // in which the id was found.
  auto match = discover_opendtect_native_id(root, object.display_name);
  if (!match)
    throw LasError::validation(fmt::format(
        "Could not discover an OpendTect native storage id for `{}`. A matching `Proc/*.par` with `Input.ID` or "
        "`Attribs/*.attr` with `Storage id=` is required for automatic bridge preparation.",
        object.display_name));
  const fs::path parameter_file = request.parameter_file_path
                                      ? fs::path(*request.parameter_file_path)
                                      : default_bridge_companion_path(output, "opendtect-export.par");
  const fs::path log_file = request.log_path ? fs::path(*request.log_path)
                                             : default_bridge_companion_path(output, "opendtect-export.log");

  // Nothing is created before these checks pass.
  require_single_line("native storage id", match->native_id);
  require_single_line("output path", request.output_path);
  require_single_line("log path", log_file.native());
  // The survey directory supplies two lines of the parameter text, its own name and its parent, so
  // it falls under the same rule as the other values.
  require_single_line("survey directory", request.project_root);
  require_distinct_from_output("parameter file path", parameter_file, output);
  require_distinct_from_output("log path", log_file, output);

  create_parent(parameter_file);
  create_parent(output);
  create_parent(log_file);
  // The text is rendered before the write begins, so a survey directory that cannot be rendered
  // leaves no parameter file, though the folders above exist by then.
  quarvel_core::files::write_file_atomic(
      parameter_file, render_opendtect_cbvs_export_parameter_file(root, match->native_id, output, log_file));

  const BatchExecutableResolution resolution = resolve_opendtect_batch_executable(request);
  VendorProjectBridgeRunResponse response;
  // The same program and argument that `execute_batch_program` uses, so a caller who only prepared
  // can start the command as given.
  response.command = {resolution.executable, path_string(parameter_file)};
  response.notes = bridge_request.notes;
  response.notes.push_back(
      fmt::format("Prepared OpendTect SEG-Y export parameter file using native storage id `{}` discovered from `{}`.",
                  match->native_id, match->source_path));
  if (resolution.note) response.notes.push_back(*resolution.note);
  // `Executed` is reached only after an exit status of 0, since other outcomes throw inside the
  // call.
  if (request.execute) {
    execute_batch_program(resolution.executable, parameter_file);
    response.notes.push_back("Executed the generated OpendTect batch export command successfully.");
    response.execution_status = VendorProjectBridgeExecutionStatus::Executed;
  } else {
    response.notes.push_back("Execution was not requested; the output path is prepared but not materialized yet.");
    response.execution_status = VendorProjectBridgeExecutionStatus::Prepared;
  }
  response.artifacts = bridge_artifacts(parameter_file, path_string(log_file), output);
  response.vendor = request.vendor;
  response.project_root = request.project_root;
  response.vendor_object_id = object.vendor_object_id;
  response.display_name = object.display_name;
  response.bridge_kind = VendorProjectBridgeKind::OpendtectCbvsVolumeExport;
  response.vendor_native_id = match->native_id;
  // Carries the object id, format and path that `validate_bridge_output_for_object` compares when
  // this record is handed back.
  response.output = {
      object.vendor_object_id,
      request.output_format,
      path_string(output),
      std::nullopt,
      {fmt::format("Prepared by the OpendTect CBVS bridge from native storage id `{}`.", match->native_id)}};
  response.parameter_file_path = path_string(parameter_file);
  response.log_path = path_string(log_file);
  return response;
}

// Splits the survey directory in two: `/data/alpha` gives `Survey: alpha` and `Data Root: /data`.
// The values are inserted as they are, one to a line, so the caller must have refused line breaks
// beforehand.
std::string render_opendtect_cbvs_export_parameter_file(const fs::path& survey_dir, std::string_view native_id,
                                                        const fs::path& output_path, const fs::path& log_path) {
  // A directory without a last component, or with one that is not valid UTF-8, is refused, as the
  // survey could not be named faithfully in the text.
  auto name = paths::file_name(survey_dir.native());
  if (!name || !quarvel_platform::text::is_valid_utf8(*name))
    throw LasError::validation(
        fmt::format("Could not determine survey directory name from `{}`.", path_string(survey_dir)));
  auto parent = paths::parent(survey_dir.native());
  if (!parent)
    throw LasError::validation(fmt::format("Could not determine data root parent for `{}`.", path_string(survey_dir)));
  return fmt::format(
      "dTect V7.0\nParameters\nGenerated by Quarvel\n!\nTask: Export\nIs 2D: No\nInput.ID: {}\nInput.Component: 0\n"
      "Output.File name: {}\nLog file: {}\nProgram.Name: od_process_segyio\nSurvey: {}\nData Root: {}\n!\n",
      native_id, path_string(output_path), path_string(log_path), *name, paths::display(*parent));
}

// Lists the places to look under an installation root: the root itself, the folders of a macOS
// application bundle, and `bin`. Nothing is checked on disk here.
std::vector<fs::path> opendtect_executable_candidates(const fs::path& root, std::string_view program) {
  std::vector<fs::path> out{root / program, root / "Contents/MacOS" / program,
                            root / "Contents/Resources/bin" / program, root / "bin" / program};
  auto last = paths::file_name(root.native());
  // A root may already point inside a bundle. From `/Apps/X.app/Contents/MacOS` two steps up lead
  // to `/Apps/X.app`, from which the `Resources/bin` folder can be reached.
  if (last && *last == "MacOS") {
    auto up = paths::parent(root.native());
    auto grand = up ? paths::parent(*up) : std::nullopt;
    if (grand) {
      const fs::path g{std::string(*grand)};
      out.push_back(g / "Contents/MacOS" / program);
      out.push_back(g / "Contents/Resources/bin" / program);
    }
  }
  // `unique` drops only neighbours, so the list is sorted first; a `MacOS` root yields `root /
  // program` twice. Sorting also sets the search order: paths under `Contents` come before those
  // under `bin`, since capitals sort first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The first candidate that is a regular file wins; a folder of the same name is passed over.
OptionalText resolve_opendtect_executable_from_root(const fs::path& root, std::string_view program) {
  for (const auto& candidate : opendtect_executable_candidates(root, program))
    if (pfs::is_regular_file(candidate)) return path_string(candidate);
  return std::nullopt;
}

// A bare name is accepted unseen, because the spawn will search `PATH` for it. A value such as
// `/opt/tool` must be a regular file if it is to be executed, but a run that only prepares gets it
// back unchanged. The function returns a value or throws, which is what lets its caller
// dereference the result.
OptionalText resolve_batch_executable_candidate(const std::string& executable, bool execute) {
  const auto components = paths::components(executable);
  const bool bare = components.size() == 1 && executable.find('/') == std::string::npos &&
                    paths::file_name(executable).has_value();
  if (bare || pfs::is_regular_file(executable)) return executable;
  if (execute) throw LasError::validation(fmt::format("Bridge executable path `{}` does not exist.", executable));
  return executable;
}

// Sources in order of precedence: the caller's path, the installation root, `DTECT_APPL`, then
// `PATH`. A caller's path ends the search even when it proves wrong, while a root that does not
// contain the program falls through to the next source.
BatchExecutableResolution resolve_opendtect_batch_executable(const VendorProjectBridgeRunRequest& request) {
  if (request.executable_path)
    return {*resolve_batch_executable_candidate(*request.executable_path, request.execute),
            "Using caller-supplied OpendTect batch executable."};
  if (request.installation_root)
    if (auto found = resolve_opendtect_executable_from_root(*request.installation_root, kBatchProgram))
      return {*found, fmt::format("Resolved the OpendTect batch executable from installation root `{}`.",
                                  *request.installation_root)};
  if (const char* appl = std::getenv("DTECT_APPL"))
    if (auto found = resolve_opendtect_executable_from_root(appl, kBatchProgram))
      return {*found, "Resolved the OpendTect batch executable from `DTECT_APPL`."};
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      // For `/a:/b` the first round takes `/a` and the second, finding no colon, takes all that is
      // left.
      auto colon = rest.find(':');
      // An empty entry leaves just the program name, which is then looked for in the current
      // directory.
      fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / kBatchProgram;
      if (pfs::is_regular_file(candidate))
        return {path_string(candidate), "Resolved the OpendTect batch executable from `PATH`."};
      // Must come before the prefix is removed: `npos + 1` wraps to 0, nothing would be cut off
      // and the loop would not end.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (request.execute)
    throw LasError::validation(
        "Could not resolve `od_process_segyio`. Supply `executablePath`, `installationRoot`, or set `DTECT_APPL`.");
  // A run that only prepares falls back on the bare program name, and the missing note shows that
  // no file was found for it.
  return {std::string(kBatchProgram), std::nullopt};
}

std::vector<VendorProjectBridgeArtifact> bridge_artifacts(const fs::path& parameter_file, const OptionalText& log_path,
                                                          const fs::path& output_path) {
  // The output is listed whether or not it has been written yet; the log file is listed only when
  // a path is known.
  std::vector<VendorProjectBridgeArtifact> out{
      bridge_artifact(VendorProjectBridgeArtifactKind::ParameterFile, parameter_file),
      bridge_artifact(VendorProjectBridgeArtifactKind::BridgeOutput, output_path)};
  if (log_path) out.push_back(bridge_artifact(VendorProjectBridgeArtifactKind::LogFile, *log_path));
  return out;
}

// Null means that no bridge output was supplied and is passed through. Otherwise the caller's own
// pointer comes back once the checks have passed, so the result lives as long as `output` does.
const VendorProjectBridgeOutput* validate_bridge_output_for_object(VendorProjectImportVendor vendor,
                                                                   const VendorProjectObjectPreview& object,
                                                                   const VendorProjectBridgeOutput* output) {
  if (!output) return nullptr;
  // Compared first, so that an output made for another object is reported as such and not as a
  // format problem.
  if (output->vendor_object_id != object.vendor_object_id)
    throw LasError::validation(fmt::format("Bridge output vendor object id `{}` does not match planned object `{}`.",
                                           output->vendor_object_id, object.vendor_object_id));
  const auto* capability = bridge_capability_for_object(vendor, object);
  if (!capability)
    throw LasError::validation(
        fmt::format("Vendor object `{}` does not have a registered bridge capability.", object.vendor_object_id));
  if (!contains(capability->accepted_output_formats, output->format))
    throw LasError::validation(
        fmt::format("Bridge output format `{}` is not supported for bridge kind `{}` and object `{}`.",
                    display_name(output->format), display_name(capability->bridge_kind), object.vendor_object_id));
  // The output of a run that only prepared stops here until the export has written its file.
  if (!pfs::exists(output->path))
    throw LasError::validation(fmt::format("Bridge output path `{}` does not exist.", output->path));
  return output;
}

// Adds the output path behind the object's own sources. The comparison is by text, so the same
// string is not listed twice, but two spellings of one file are.
std::vector<std::string> bridge_output_source_paths(const VendorProjectObjectPreview& object,
                                                    const VendorProjectBridgeOutput& output) {
  std::vector<std::string> out = object.source_paths;
  if (std::find(out.begin(), out.end(), output.path) == out.end()) out.push_back(output.path);
  return out;
}

}  // namespace quarvel_project::project_vendor_import::opendtect
