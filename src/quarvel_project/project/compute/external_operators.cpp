// External runs: the asset's family chooses the input and the publication,
// the operator's own specifications bind and check the request, and the
// answer is checked before anything is written. The child is started only
// behind the developer-mode gate.

#include "quarvel_project/project/compute/external_operators.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "quarvel_compute/external/answer_checks.hpp"
#include "quarvel_compute/registry/binding.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/process/child_process.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/compute/compute_run.hpp"
#include "quarvel_project/project/compute/derived_outputs.hpp"
#include "quarvel_project/project/wells/asset_rows.hpp"
#include "quarvel_source_root.hpp"

namespace quarvel_project::project::inline compute {

namespace ext = quarvel_compute::external;
namespace fn = quarvel_compute::functions;
namespace text = quarvel_platform::text;
using quarvel_compute::operators::display_name;
using quarvel_compute::operators::OperatorRuntimeKind;
using quarvel_core::LasError;

// The inputs and the curve name are taken by value and moved into the record. The parameters are
// copied, because the request that owns them is still needed for the publication that follows.
fn::ComputeExecutionManifest external_execution_manifest(
    const OperatorPackageManifest& package, const OperatorManifest& op, std::vector<fn::ComputeInputBinding> inputs,
    const fn::ComputeParameters& parameters, std::string output_curve_name,
    quarvel_compute::semantics::CurveSemanticType output_curve_type) {
  fn::ComputeExecutionManifest m;
  m.function_id = op.id;
  m.provider = op.provider;
  m.function_name = op.name;
  m.function_version = package.package_version;
  m.operator_package = package.package_name;
  m.operator_package_version = package.package_version;
  m.operator_runtime = package.runtime;
  m.deterministic = op.deterministic;
  m.inputs = std::move(inputs);
  m.parameters = parameters;
  m.output_curve_name = std::move(output_curve_name);
  m.output_curve_type = output_curve_type;
  return m;
}

std::string child_failure_detail(std::string_view standard_output, std::string_view standard_error,
                                 std::optional<int> signal) {
  // The signal is the last resort: a child killed by signal 9 after writing "dying" is reported as
  // "dying", and only a silent one by its signal.
  if (standard_error.empty() && standard_output.empty() && signal)
    return quarvel_platform::process::signal_description(*signal);
  // With both streams empty and no signal this returns the empty standard output, so a silent exit
  // with status 3 gives an empty detail.
  if (standard_error.empty()) return std::string(standard_output);
  if (standard_output.empty()) return std::string(standard_error);
  return fmt::format("{}\n{}", standard_error, standard_output);
}

fs::path python_virtualenv_executable(const fs::path& environment) { return environment / "bin" / "python"; }

fs::path python_runtime_for_operator_manifest_dir(const fs::path& manifest_dir) {
  // The folder's own environment is tried first, so QUARVEL_PYTHON_BIN is not even read when this
  // interpreter exists.
  fs::path candidate = python_virtualenv_executable(manifest_dir / ".venv");
  if (quarvel_platform::fs::exists(candidate)) return candidate;
  return fs::path(external_python_bin());
}

std::string external_python_bin() {
  // A value that is not valid UTF-8 counts as unset, and the choice goes on to the search of PATH.
  if (const char* value = std::getenv("QUARVEL_PYTHON_BIN"); value && text::is_valid_utf8(value)) return value;
  for (const char* name : {"python", "python3"})
    if (executable_exists_in_path(name)) return name;
  // Neither name was found. The bare name is returned all the same, so the failure appears when
  // the child is started and not during the choice.
  return "python";
}

bool executable_exists_in_path(std::string_view name) {
  const fs::path path{std::string(name)};
  // std::distance counts path components: "python3" has one, "/usr/bin/python3" has four with the
  // root, so only bare names go through PATH.
  if (std::distance(path.begin(), path.end()) > 1) return quarvel_platform::fs::exists(path);
  const char* search = std::getenv("PATH");
  // A string_view must not be built from a null pointer, so an unset PATH ends here with nothing
  // found.
  if (search == nullptr) return false;
  std::string_view rest(search);
  while (true) {
    const std::size_t colon = rest.find(':');
    // When no colon is left, substr with npos takes the whole remainder, so the last folder needs
    // no branch of its own. An empty entry gives an empty folder, and the name is then looked up
    // relative to the current folder.
    const fs::path folder{std::string(rest.substr(0, colon))};
    // Asking for a regular file, and not for mere existence, keeps a folder called "python3" early
    // on PATH from hiding an interpreter further along.
    if (quarvel_platform::fs::is_regular_file(folder / path)) return true;
    // The end is tested only after the entry was looked at; testing before would skip the last
    // folder.
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

fs::path workspace_root_path_from(const fs::path& start) {
  // A path with no relative part, such as "/", serves as its own parent, so the later candidates
  // only repeat it.
  const fs::path parent = start.has_relative_path() ? start.parent_path() : start;
  const fs::path grandparent = parent.has_relative_path() ? parent.parent_path() : parent;
  // Nearest folder first, and both markers are required. For a start of /r/src/quarvel_project the
  // candidates are that folder, /r/src and /r.
  for (const fs::path& candidate : {start, parent, grandparent})
    if (quarvel_platform::fs::exists(candidate / "CMakeLists.txt") &&
        quarvel_platform::fs::exists(candidate / "python"))
      return candidate;
  throw LasError::validation(fmt::format("failed to resolve workspace root from '{}'", start.string()));
}

fs::path workspace_root_path() {
  // Starting two levels below the source root makes the grandparent step land on the root itself.
  return workspace_root_path_from(fs::path(QUARVEL_SOURCE_ROOT) / "src" / "quarvel_project");
}

fs::path external_python_support_path() {
  fs::path sdk = workspace_root_path() / "python" / "src";
  // Checked before a child exists, so a missing SDK is reported by its folder and not as a failed
  // import inside the child.
  if (!quarvel_platform::fs::exists(sdk))
    throw LasError::validation(fmt::format("python sdk source directory '{}' was not found", sdk.string()));
  return sdk;
}

// getenv gives null for an unset variable, which join_pythonpath keeps apart from a variable that
// is set but empty.
std::string external_pythonpath() { return join_pythonpath(external_python_support_path(), std::getenv("PYTHONPATH")); }

std::string join_pythonpath(const fs::path& sdk, const char* inherited) {
  std::vector<std::string> entries{sdk.string()};
  // Null adds no entry, while an empty string adds one empty entry: "/x" with "" gives "/x:", and
  // with "a:b" gives "/x:a:b".
  if (inherited) {
    std::string_view rest(inherited);
    while (true) {
      const std::size_t colon = rest.find(':');
      entries.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Only the SDK folder can hold one: inherited entries were split at it.
    if (entries[i].find(':') != std::string::npos)
      throw LasError::validation(
          "failed to build PYTHONPATH for external operators: path segment contains separator `:`");
    if (i > 0) joined += ':';
    joined += entries[i];
  }
  return joined;
}

fs::path module_entrypoint_path(std::string_view dotted_name) {
  fs::path out;
  while (true) {
    const std::size_t dot = dotted_name.find('.');
    // Appending to a path puts a separator only between components, since out starts empty. The
    // last component has no dot, so it is appended whole before the loop returns. No file
    // extension is added.
    out /= std::string(dotted_name.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    dotted_name.remove_prefix(dot + 1);
  }
}

fs::path absolute_from_here(const fs::path& path) {
  if (path.is_absolute() || path.empty()) return path;
  std::error_code ec;
  // The error_code overload lets a failing lookup, such as a deleted current folder, become a
  // LasError instead of a filesystem exception.
  fs::path cwd = fs::current_path(ec);
  if (ec) throw LasError::os(ec);
  // The join is purely textual: ".." parts stay and symbolic links are not resolved.
  return cwd / path;
}

// The package checks run first, then the command is put together, the request is streamed into the
// child, and the exit status decides whether standard output is parsed as the answer or quoted in
// a failure.
ExternalOperatorResponse exchange_with_python_operator(const QuarvelProject& project,
                                                       const OperatorPackageLockEntry& entry,
                                                       const OperatorPackageManifest& package,
                                                       ExternalOperatorRequest request) {
  const std::string& name = package.package_name;
  const std::string& version = package.package_version;
  if (package.runtime != OperatorRuntimeKind::Python)
    throw LasError::validation(
        fmt::format("operator package '{}@{}' uses runtime '{}', which is not supported for external dispatch", name,
                    version, display_name(package.runtime)));
  if (!package.entrypoint)
    throw LasError::validation(fmt::format("operator package '{}@{}' is missing a python entrypoint", name, version));
  const std::optional<fs::path> manifest_path = resolve_operator_package_source_path(project, entry);
  if (!manifest_path)
    throw LasError::validation(fmt::format("operator package '{}@{}' is missing a manifest path", name, version));
  // The manifest's folder becomes the child's working folder, so a path without a parent, such as
  // "/", is refused here.
  if (manifest_path->empty() || !manifest_path->has_relative_path())
    throw LasError::validation(
        fmt::format("operator package manifest '{}' has no parent directory", manifest_path->string()));
  // Made absolute because the folder is both the child's working folder and an argument read after
  // that change; a relative one would be resolved a second time from inside itself.
  const fs::path manifest_dir = absolute_from_here(manifest_path->parent_path());

  fs::path interpreter = python_runtime_for_operator_manifest_dir(manifest_dir);
  // A bare name is looked up on PATH; a relative path of several parts is
  // made absolute so it means the same from the child's working folder.
  if (std::distance(interpreter.begin(), interpreter.end()) > 1) interpreter = absolute_from_here(interpreter);

  quarvel_platform::process::ChildCommand command;
  command.program = interpreter.string();
  // With -m the runner is found as a module through PYTHONPATH, which is why the SDK folder has to
  // be on it. The entrypoint is passed as written and left to the runner to interpret.
  command.arguments = {"-m",
                       std::string(kExternalRunnerModule),
                       "--entrypoint",
                       *package.entrypoint,
                       "--manifest-dir",
                       manifest_dir.string()};
  command.working_directory = manifest_dir;
  // Python would put the working folder (the manifest folder) first on its
  // import path, so a package file named like a standard module (the usual
  // "operator.py") would replace that module before the runner starts. The
  // runner puts the folder on the path itself once it is running.
  command.environment_overrides = {{"PYTHONPATH", external_pythonpath()}, {"PYTHONSAFEPATH", "1"}};

  // The request is written into the pipe while it is serialised, one block
  // at a time, so the child starts reading before the last sample is
  // formatted and the whole text is never held.
  namespace process = quarvel_platform::process;
  // Passes each block from the JSON writer to the pipe. It keeps a reference, so it must not
  // outlive the ChildInput; the streamer below makes one for each call.
  struct ToChild final : quarvel_platform::json::Sink {
    process::ChildInput& input;
    explicit ToChild(process::ChildInput& to) : input(to) {}
    void write(std::string_view bytes) override { input.send(bytes); }
  };
  // The request is captured by reference, so a large payload is not copied. It must stay alive and
  // unmoved past run_child, because the error messages below still read its operator_id.
  const process::InputStreamer stream = [&request](process::ChildInput& input) {
    ToChild sink(input);
    ext::write_external_operator_request(request, sink);
  };
  process::ChildOutcome outcome;
  // Handlers are tried in order: the one for SpawnError stands before the one for
  // std::system_error so that a failed start keeps its own message with the package name and
  // version.
  try {
    outcome = process::run_child(command, stream);
  } catch (const process::SpawnError& e) {
    throw LasError::storage(fmt::format("failed to start python operator runtime for '{}@{}': {}", name, version,
                                        quarvel_core::os_error_text(e.code().value())));
  } catch (const quarvel_platform::json::Error& e) {
    // This arises while the request is being written. The answer is parsed only later, where the
    // same exception type becomes the "invalid json" message.
    throw LasError::json(e);
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }

  if (outcome.exited_with(0)) {
    // The reader decodes and trims the answer itself; standard error is not
    // looked at on success.
    try {
      // Only a json::Error is reworded here; another error thrown by the reader leaves this
      // function unchanged.
      return ext::read_external_operator_response(outcome.standard_output);
    } catch (const quarvel_platform::json::Error& e) {
      throw LasError::validation(
          fmt::format("python operator '{}' returned invalid json: {}", request.operator_id, e.what()));
    }
  }
  // A child can write any bytes, so both streams are decoded with replacement before they enter a
  // message. The two strings are named variables because the trimmed views below point into them.
  const std::string out = text::lossy_utf8(outcome.standard_output);
  const std::string err = text::lossy_utf8(outcome.standard_error);
  // Trimming has to come before child_failure_detail, so that a stream of white space alone counts
  // as empty there.
  const std::string_view out_trimmed = text::trim(out);
  const std::string_view err_trimmed = text::trim(err);
  throw LasError::validation(fmt::format("python operator '{}' failed: {}", request.operator_id,
                                         child_failure_detail(out_trimmed, err_trimmed, outcome.signal)));
}

namespace {

// The row road of one family, from the stored rows to the publication.
template <typename ReadRows, typename ToCompute, typename FromCompute>
ProjectComputeRunResult run_external_rows(QuarvelProject& project, const OperatorPackageManifest& package,
                                          const OperatorManifest& op, const AssetRecord& asset,
                                          const AssetCollectionRecord& collection,
                                          const ProjectComputeRunRequest& request,
                                          const ExternalOperatorInvoker& invoke, ext::ExternalOperatorPayloadKind kind,
                                          std::string_view parameter_name, std::string_view label, ReadRows read_rows,
                                          ToCompute to_compute, FromCompute from_compute) {
  // The rows are read and converted before the parameters are validated, so a failed read is
  // reported ahead of a bad parameter. Both steps come before the operator is invoked.
  auto rows = to_compute(read_rows());
  quarvel_compute::registry::validate_compute_parameters(op.parameters, request.parameters);
  using Payload = ext::RowsPayload<typename decltype(rows)::value_type>;
  // The rows are moved into the payload and not used again. The Payload alias, derived from their
  // element type, later picks the matching alternative out of the response.
  ExternalOperatorResponse response = invoke(ExternalOperatorRequest{
      op.id, package.package_name, package.package_version, request.parameters, Payload{std::move(rows)}});
  // Has to come before the std::get below, which would throw std::bad_variant_access on another
  // kind; this check names the operator instead.
  ext::ensure_response_payload_kind(response, kind, op.id);
  // One binding represents the whole table, and its label also becomes the output name: a tops run
  // records the input tops_rows as "tops" and the output as "tops".
  auto manifest = external_execution_manifest(
      package, op, {structured_compute_input_binding(std::string(parameter_name), std::string(label))},
      request.parameters, std::string(label), op.output_curve_type);
  const StructuredComputedRows computed = from_compute(std::get<Payload>(response.payload).rows);
  // The source's own kind is passed as the kind of the result, so a row operator gives back the
  // family it was given.
  return persist_structured_compute_result(project, asset, collection, request, std::move(manifest), computed,
                                           asset.asset_kind);
}

}  // namespace

ExternalOperatorResponse invoke_external_python_operator(const QuarvelProject& project,
                                                         const OperatorPackageLockEntry& entry,
                                                         const OperatorPackageManifest& package,
                                                         ExternalOperatorRequest request) {
  // Must stay the first statement: it throws before the package is examined, an interpreter chosen
  // or a process started.
  ensure_developer_mode_enabled(kExecuteExternalOperatorsAction, kDeveloperModeHint);
  return exchange_with_python_operator(project, entry, package, std::move(request));
}

// Row families return from inside the switch, and a log breaks out of it to the curve road below.
// The lock entry is not read here, so an invoker that needs one has to carry it itself, as the
// tests' lambda does.
ProjectComputeRunResult run_external_compute(QuarvelProject& project, const OperatorPackageLockEntry&,
                                             const OperatorPackageManifest& package, const OperatorManifest& op,
                                             const AssetRecord& asset, const AssetCollectionRecord& collection,
                                             const ProjectComputeRunRequest& request,
                                             const ExternalOperatorInvoker& invoke) {
  using Kind = ext::ExternalOperatorPayloadKind;
  // Kinds without compute support must throw here; otherwise the default branch would drop them
  // into the log road.
  ensure_compute_execution_supported(asset.asset_kind);
  switch (asset.asset_kind) {
    case AssetKind::Log: break;
    case AssetKind::Trajectory:
      return run_external_rows(
          project, package, op, asset, collection, request, invoke, Kind::Trajectory, "trajectory_rows", "trajectory",
          [&] { return read_trajectory_rows(project, asset.id); }, trajectory_rows_for_compute,
          trajectory_rows_from_compute);
    case AssetKind::TopSet:
      return run_external_rows(
          project, package, op, asset, collection, request, invoke, Kind::TopSet, "tops_rows", "tops",
          [&] { return read_tops(project, asset.id); }, top_rows_for_compute, top_rows_from_compute);
    case AssetKind::PressureObservation:
      return run_external_rows(
          project, package, op, asset, collection, request, invoke, Kind::PressureObservation, "pressure_rows",
          "pressure", [&] { return read_pressure_observations(project, asset.id); }, pressure_rows_for_compute,
          pressure_rows_from_compute);
    case AssetKind::DrillingObservation:
      return run_external_rows(
          project, package, op, asset, collection, request, invoke, Kind::DrillingObservation, "drilling_rows",
          "drilling", [&] { return read_drilling_observations(project, asset.id); }, drilling_rows_for_compute,
          drilling_rows_from_compute);
    default: break;  // refused above
  }

  // The file below is a reference into log, so log has to live until the publication at the end.
  BoundLogCurves log = open_bound_log_curves(asset, request);
  quarvel_core::asset::LasFile& file = log.file;
  // Bindings are resolved before parameters are checked, so a missing curve is reported even when
  // a parameter is wrong too.
  auto resolved = quarvel_compute::registry::resolve_log_input_bindings(request.function_id, op.input_specs, log.curves,
                                                                        request.curve_bindings);
  quarvel_compute::registry::validate_compute_parameters(op.parameters, request.parameters);

  ext::LogOperatorInputs payload;
  // Keyed by the operator's input name, not by the curve's mnemonic: an operator reads "curve"
  // even when GR is bound to it.
  for (const auto& [input, curve] : resolved.inputs) payload.inputs.emplace(input, curve.get());
  payload.output_mnemonic = request.output_mnemonic;
  ExternalOperatorResponse response = invoke(ExternalOperatorRequest{
      op.id, package.package_name, package.package_version, request.parameters, std::move(payload)});
  ext::ensure_response_payload_kind(response, Kind::Log, op.id);
  // A reference into response, which therefore has to live until the result is published.
  const fn::ComputedCurve& curve = std::get<ext::LogOperatorOutput>(response.payload).computed_curve;
  // A log curve needs one value for each row of the file: 3 values for 4 rows are refused. The row
  // count is read here, before the file is moved away.
  ext::ensure_computed_curve_length(curve, file.row_count(), op.id);
  // Name and type come from the returned curve, while the row families record the output type that
  // the operator declares.
  auto manifest = external_execution_manifest(package, op, std::move(resolved.bindings), request.parameters,
                                              curve.curve_name, curve.semantic_type);
  return persist_log_compute_result(project, asset, collection, request, std::move(file), std::move(manifest), curve);
}

}  // namespace quarvel_project::project::inline compute
