#pragma once
// Installing an operator package into the project: the install folder
// ".quarvel/operator-packages/{name}/{version}", the copies of a Python
// package's entrypoint and packaging files, its own environment, and the
// lock entry naming the installed manifest.
//
// Names, versions and entrypoints come from a manifest anyone can hand
// over, and the project may come from someone else too: nothing is written
// outside the install folder, a symbolic link on the way to it is refused,
// folder copies enter each folder once, and a reinstall builds a fresh
// folder while the old one waits aside, so a failure puts the old one back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quarvel_compute/operators/package_manifest.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/process/child_process.hpp"
#include "quarvel_project/project/base/project_manifest.hpp"

namespace quarvel_project::project {
inline namespace catalog {
class QuarvelProject;
}

inline namespace compute {

namespace fs = std::filesystem;

struct ProjectOperatorPackageInstallResult {
  std::string package_name;
  std::string package_version;
  std::string installed_manifest_path;
  std::optional<std::string> python_environment_path;  // null for a host package
  std::uint64_t operator_count = 0;
  ProjectOperatorLock operator_lock;
  friend bool operator==(const ProjectOperatorPackageInstallResult&,
                         const ProjectOperatorPackageInstallResult&) = default;
};

constexpr auto json_record(ProjectOperatorPackageInstallResult*) {
  using namespace quarvel_platform::json;
  using R = ProjectOperatorPackageInstallResult;
  return record<R>("ProjectOperatorPackageInstallResult", field("package_name", &R::package_name),
                   field("package_version", &R::package_version),
                   field("installed_manifest_path", &R::installed_manifest_path),
                   optional("python_environment_path", &R::python_environment_path),
                   field("operator_count", &R::operator_count), field("operator_lock", &R::operator_lock));
}

// Copied from the source folder into the install folder when present.
inline constexpr std::string_view kOperatorPackageSupportFiles[] = {"requirements.txt", "pyproject.toml", "setup.py",
                                                                    "setup.cfg", "MANIFEST.in"};

// What to copy for an entrypoint: the source, the target relative to the
// install folder, and whether the entrypoint text is recorded as written
// (else the target is recorded).
struct OperatorPackageEntrypointCopy {
  fs::path source;
  fs::path target;
  bool keep_entrypoint_text = false;
  friend bool operator==(const OperatorPackageEntrypointCopy&, const OperatorPackageEntrypointCopy&) = default;
};

// The developer-mode gate, then the installation of the package whose
// manifest is at `manifest_path`.
ProjectOperatorPackageInstallResult install_operator_package(QuarvelProject& project, const fs::path& manifest_path);
// The installation after the gate; library tests drive it directly.
ProjectOperatorPackageInstallResult install_operator_package_after_gate(QuarvelProject& project,
                                                                        const fs::path& manifest_path);

// Refuses (Validation) a package name or version that is not a plain
// relative folder path: absolute, empty, or holding a NUL byte or an empty,
// "." or ".." component. `label` is "name" or "version".
void ensure_operator_package_folder_name(std::string_view value, std::string_view label);

// The module form (no "/" or "\", no "." after the first character, not
// absolute) tries "{module path}.py" then the module path; the path form
// tries the path then the path with the extension "py". The first candidate
// that exists is the plan; none when neither does.
std::optional<OperatorPackageEntrypointCopy> resolve_operator_package_entrypoint_copy(const fs::path& source_dir,
                                                                                      std::string_view entrypoint);
// Copies the plan's source into the install folder and returns the
// entrypoint text to record (unchanged when there is no plan).
std::string copy_operator_package_entrypoint(const fs::path& source_dir, const fs::path& install_dir,
                                             std::string_view entrypoint);
void copy_operator_package_support_files(const fs::path& source_dir, const fs::path& install_dir);
// Copies a folder with links followed, entering each folder (by device and
// inode) once: a link back up the tree is not followed again, and a target
// inside the source tree is not copied into itself. Only files and folders
// are copied; another kind (a FIFO, a device) is refused.
void copy_directory_recursive(const fs::path& from, const fs::path& to);

// ".venv" in the install folder, made by `external_python_bin -m venv`, then
// filled by pip from "requirements.txt" or from the package itself.
fs::path ensure_python_operator_environment(const fs::path& install_dir);
// Runs a setup command to completion with empty input; a failure to start is
// the I/O kind, another status "failed to {action}: {detail}".
void run_python_command(const quarvel_platform::process::ChildCommand& command, std::string_view action);

// Components as text joined with "/"; "." components and repeated
// separators disappear.
std::string normalize_relative_path(const fs::path& path);

}  // namespace compute
}  // namespace quarvel_project::project
