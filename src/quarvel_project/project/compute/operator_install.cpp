// Operator package installation, after the developer-mode gate.

#include "quarvel_project/project/compute/operator_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/compute/external_operators.hpp"

namespace quarvel_project::project::inline compute {

namespace paths = quarvel_platform::paths;
namespace pfs = quarvel_platform::fs;
using quarvel_compute::operators::OperatorRuntimeKind;
using quarvel_core::LasError;

namespace {

// A value for a message: display text, a NUL byte shown as "\0".
std::string shown(std::string_view value) {
  // A NUL inside a name could cut a message short in code that treats it as a C string. The three
  // bytes a, NUL, b come out as the four characters a\0b.
  std::string out;
  for (char c : value) {
    if (c == '\0') out += "\\0";
    else out += c;
  }
  return paths::display(out);
}

std::string shown_path(const fs::path& path) { return paths::display(path.native()); }

// Device and inode together identify a file whatever path or link led to it; an inode number alone
// is unique only within one device. The ordering is what lets std::set hold these.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// Follows links; none when the path does not exist.
std::optional<struct stat> stat_following(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return st;
  // ENOTDIR means that a parent in the path is not a folder, so the path cannot exist either.
  // Other errors, such as a denied permission, are thrown and not mistaken for absence.
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  throw LasError::os(errno);
}

// Looks at the link itself, so a dangling link still counts as present. That matters where a name
// must be free, or must not be a link.
std::optional<struct stat> stat_no_follow(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return st;
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  throw LasError::os(errno);
}

// One file's bytes over `to`, unless both name the same file (a copy onto
// itself would truncate it first).
void copy_file_checked(const fs::path& from, const struct stat& from_stat, const fs::path& to) {
  // The caller passes the stat result it already has for the source, so just the target is looked
  // up here. A target that does not exist yet cannot be the same file.
  if (auto existing = stat_following(to);
      existing && existing->st_dev == from_stat.st_dev && existing->st_ino == from_stat.st_ino)
    return;
  try {
    pfs::copy_file(from, to);
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

void make_folders(const fs::path& path) {
  try {
    pfs::create_directories(path);
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

// Copies depth first and follows links, so a linked file arrives as its contents. The set is
// shared by the whole recursion, which is how a loop through links is noticed at any depth.
void copy_package_tree(const fs::path& from, const fs::path& to, std::set<FileIdentity>& entered) {
  make_folders(to);
  const auto source = stat_following(from);
  if (!source) throw LasError::os(ENOENT);
  // Recorded before the entries are walked, so that a link inside this folder pointing back to it
  // is already known.
  entered.insert({source->st_dev, source->st_ino});
  std::error_code ec;
  // Both opening the folder and advancing report through ec, and either failure ends the loop.
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    const fs::path target = to / entry.filename();
    const auto st = stat_following(entry);
    if (!st) throw LasError::os(ENOENT);  // a dangling link
    if (S_ISDIR(st->st_mode)) {
      // A folder already entered (a link back up the tree, or the target
      // itself inside the source) is not entered again.
      if (entered.contains({st->st_dev, st->st_ino})) continue;
      copy_package_tree(entry, target, entered);
    } else if (S_ISREG(st->st_mode)) {
      copy_file_checked(entry, *st, target);
    } else {
      throw LasError::validation(
          fmt::format("operator package entry '{}' is neither a file nor a folder", shown_path(entry)));
    }
  }
  // The loop ends the same way after the last entry and after a read error; without this check a
  // partly read folder would pass as a complete copy.
  if (ec) throw LasError::os(ec);
}

// The install folder's parents below the root, each refused when it is a
// symbolic link (a received project could point one elsewhere).
void ensure_no_links_on_the_way(const fs::path& root, const std::vector<std::string>& components) {
  // The root itself is not examined, just what lies below it, down to and including the install
  // folder.
  fs::path at = root;
  for (const std::string& c : components) {
    at /= c;
    const auto st = stat_no_follow(at);
    // Nothing can exist below a missing component, so the walk may stop here.
    if (!st) return;
    if (S_ISLNK(st->st_mode))
      throw LasError::validation(
          fmt::format("operator package install folder cannot pass through the symbolic link '{}'", shown_path(at)));
  }
}

// Whether `inner` is `outer` or lies below it, both as they resolve now.
std::optional<fs::path> relative_inside(const fs::path& inner, const fs::path& outer) {
  // Resolving both first means that links and ".." in the given spelling cannot hide that one lies
  // in the other. If either cannot be resolved the answer is none.
  const auto a = pfs::canonical(inner);
  const auto b = pfs::canonical(outer);
  if (!a || !b) return std::nullopt;
  // Compared piece by piece and not as text, so /p/ab is not taken to lie inside /p/a. For
  // /p/a/sub inside /p/a the rest is "sub"; for equal paths it is an empty path, which still
  // differs from none.
  auto ai = a->begin();
  for (auto bi = b->begin(); bi != b->end(); ++bi, ++ai)
    if (ai == a->end() || *ai != *bi) return std::nullopt;
  fs::path rest;
  for (; ai != a->end(); ++ai) rest /= *ai;
  return rest;
}

// The install folder of one run: its missing parents created, an existing
// folder of the same name moved aside, a fresh folder created exclusively.
// Until commit, roll_back removes what this run made and puts the old folder
// back.
class InstallFolder {
 public:
  // A constructor that throws leaves no object to call roll_back on, so each failure below undoes
  // the earlier steps itself. The component list must not be empty, as its last entry names the
  // install folder.
  InstallFolder(const fs::path& root, const std::vector<std::string>& components) {
    ensure_no_links_on_the_way(root, components);
    fs::path at = root;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
      at /= components[i];
      // Parents that this call made are remembered, those already there are not, so cleaning up
      // leaves earlier folders alone.
      if (::mkdir(at.c_str(), 0777) == 0) created_parents_.push_back(at);
      else if (errno != EEXIST) fail_and_clean(errno);
      else if (!pfs::is_directory(at)) fail_and_clean(ENOTDIR);
    }
    path_ = at / components.back();
    if (stat_no_follow(path_)) {
      try {
        // The holding folder sits beside the install folder, so the old install can be moved by a
        // rename instead of a copy.
        aside_ = pfs::TempDir::create_in(at, "." + components.back() + ".previous-");
      } catch (const std::system_error& e) {
        clean_parents();
        throw LasError::os(e.code());
      }
      if (::rename(path_.c_str(), previous().c_str()) != 0) {
        // The cleanup below makes system calls that may overwrite errno, so it is saved first.
        const int err = errno;
        aside_ = pfs::TempDir();
        clean_parents();
        throw LasError::os(err);
      }
    }
    // mkdir fails if the name exists, so a folder that someone else created since the rename is
    // reported and not written into.
    if (::mkdir(path_.c_str(), 0777) != 0) {
      const int err = errno;
      put_back();
      clean_parents();
      throw LasError::os(err);
    }
  }

  // Two copies would both believe they own the same folder and the same old install, and both
  // could roll back.
  InstallFolder(const InstallFolder&) = delete;
  InstallFolder& operator=(const InstallFolder&) = delete;

  const fs::path& path() const { return path_; }
  // Where the folder of an earlier install now lies, if there was one.
  std::optional<fs::path> moved_aside() const {
    // An empty holding path is the sign that no earlier install was moved.
    if (aside_.path().empty()) return std::nullopt;
    return previous();
  }

  // Called from a catch block, so it must not throw over the error being handled. The order
  // counts: the new folder has to go before the old one can take its name back, and the parents
  // come last because rmdir removes just empty folders.
  void roll_back() noexcept {
    try {
      pfs::remove_tree(path_);
    } catch (...) {
    }
    put_back();
    clean_parents();
  }

  // The new folder stays; the old one goes. Failing to remove it is not an
  // error: the lock already names the new folder.
  void commit() noexcept {
    try {
      aside_.remove();
    } catch (...) {
    }
  }

 private:
  fs::path previous() const { return aside_.path() / "previous"; }

  void put_back() noexcept {
    if (aside_.path().empty()) return;
    if (::rename(previous().c_str(), path_.c_str()) == 0) {
      try {
        aside_.remove();
      } catch (...) {
      }
    } else {
      // Letting go of the holding folder stops its cleanup from deleting the old install that is
      // still inside.
      aside_.release();  // keep the old install where it is rather than lose it
    }
  }

  void clean_parents() noexcept {
    // Deepest first, since a parent cannot be removed while its child exists. Failures are
    // ignored: a folder that has gained other contents simply stays.
    for (auto it = created_parents_.rbegin(); it != created_parents_.rend(); ++it) ::rmdir(it->c_str());
  }

  // The error number arrives by value, so cleaning up cannot change what is thrown.
  [[noreturn]] void fail_and_clean(int err) {
    clean_parents();
    throw LasError::os(err);
  }

  fs::path path_;
  std::vector<fs::path> created_parents_;
  pfs::TempDir aside_;
};

// Keeps empty pieces: "a//b" gives "a", "" and "b", and an empty value gives one empty piece, so
// the result has at least one entry.
std::vector<std::string> split_components(std::string_view value) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t slash = value.find('/');
    out.emplace_back(value.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    value.remove_prefix(slash + 1);
  }
}

}  // namespace

// Names and versions become folders below the project, and a slash is allowed: "acme/tools" makes
// two levels. A "." piece is refused separately, because it would add a component that names the
// same folder again.
void ensure_operator_package_folder_name(std::string_view value, std::string_view label) {
  std::optional<std::string> problem = paths::relative_path_problem(value);
  if (!problem)
    for (const std::string& piece : split_components(value))
      if (piece == ".") problem = fmt::format("path `{}` has a `.` segment", paths::display(value));
  if (problem)
    throw LasError::validation(
        fmt::format("operator package {} '{}' cannot name an install folder: {}", label, shown(value), *problem));
}

// "./lib/op.py" becomes "lib/op.py", and "." becomes an empty string, which the entrypoint copy
// takes as the install folder itself. ".." pieces are kept and not resolved.
std::string normalize_relative_path(const fs::path& path) {
  std::string out;
  for (const auto& c : paths::components(path.native())) {
    if (c.kind == paths::ComponentKind::CurDir) continue;
    // After the root no separator is added, so an absolute path starts with one slash and not two.
    if (!out.empty() && out != "/") out += '/';
    out += c.kind == paths::ComponentKind::RootDir ? std::string("/") : paths::display(c.text);
  }
  return out;
}

// Decides what would be copied and under which name, but copies nothing. No result means that none
// of the candidates exists.
std::optional<OperatorPackageEntrypointCopy> resolve_operator_package_entrypoint_copy(const fs::path& source_dir,
                                                                                      std::string_view entrypoint) {
  // The system calls would stop at a NUL byte and name another file.
  if (entrypoint.find('\0') != std::string_view::npos)
    throw LasError::validation(fmt::format("python operator entrypoint '{}' holds a NUL byte", shown(entrypoint)));
  const bool absolute = !entrypoint.empty() && entrypoint.front() == '/';
  // A name without separators and without a dot after its first character is read as a module:
  // "my_op" is one, "op.py" is a path.
  const bool module_form = !absolute && entrypoint.find_first_of("/\\") == std::string_view::npos &&
                           entrypoint.find('.', 1) == std::string_view::npos;
  std::vector<OperatorPackageEntrypointCopy> candidates;
  if (module_form) {
    const fs::path module = module_entrypoint_path(entrypoint);
    const fs::path with_py = paths::with_extension(module.native(), "py");
    // The single file is tried before a folder of the same name. The flag keeps the manifest's
    // text as it was, since a module name stays valid after the copy.
    candidates = {{source_dir / with_py, with_py, true}, {source_dir / module, module, true}};
  } else {
    const fs::path source = absolute ? fs::path(std::string(entrypoint)) : source_dir / std::string(entrypoint);
    fs::path target;
    if (absolute) {
      const auto name = paths::file_name(source.native());
      if (!name)
        throw LasError::validation(
            fmt::format("python operator entrypoint '{}' does not have a filename", shown_path(source)));
      target = std::string(*name);
    } else {
      target = std::string(entrypoint);
    }
    // The path as written wins; otherwise "tools/run" is also tried as "tools/run.py".
    candidates = {{source, target, false},
                  {paths::with_extension(source.native(), "py"), paths::with_extension(target.native(), "py"), false}};
  }
  // Links are followed here, so a dangling link counts as missing and the next candidate gets its
  // turn.
  for (auto& c : candidates)
    if (stat_following(c.source)) return std::move(c);
  return std::nullopt;
}

// Returns the text to store as the entrypoint in the installed manifest. When nothing was found to
// copy, that is the given text unchanged and no error is raised.
std::string copy_operator_package_entrypoint(const fs::path& source_dir, const fs::path& install_dir,
                                             std::string_view entrypoint) {
  const auto plan = resolve_operator_package_entrypoint_copy(source_dir, entrypoint);
  if (!plan) return std::string(entrypoint);
  // The target must name something inside the install folder: not the
  // folder itself, nothing beside it. Repeated separators and "." pieces are
  // only spelling.
  const std::string target_text = plan->target.native();
  // Checked before any folder is made or byte written, so a refused target leaves nothing behind.
  std::optional<std::string> problem;
  for (const auto& c : paths::components(target_text))
    if (c.kind == paths::ComponentKind::ParentDir || c.kind == paths::ComponentKind::RootDir)
      problem = fmt::format("path `{}` leaves the install folder", paths::display(target_text));
  if (!problem && normalize_relative_path(plan->target).empty())
    problem = fmt::format("path `{}` names the install folder itself", paths::display(target_text));
  if (problem)
    throw LasError::validation(fmt::format(
        "python operator entrypoint '{}' cannot be copied into the install folder: {}", shown(entrypoint), *problem));

  const fs::path target = install_dir / plan->target;
  const auto st = stat_following(plan->source);
  if (!st) throw LasError::os(ENOENT);
  if (S_ISDIR(st->st_mode)) {
    copy_directory_recursive(plan->source, target);
  } else if (S_ISREG(st->st_mode)) {
    // A target such as tools/run.py needs its folder made first; the install folder alone exists
    // at this point.
    make_folders(target.parent_path());
    copy_file_checked(plan->source, *st, target);
  } else {
    // Reading a device or a FIFO as a file might never end.
    throw LasError::validation(
        fmt::format("python operator entrypoint '{}' is neither a file nor a folder", shown_path(plan->source)));
  }
  return plan->keep_entrypoint_text ? std::string(entrypoint) : normalize_relative_path(plan->target);
}

void copy_operator_package_support_files(const fs::path& source_dir, const fs::path& install_dir) {
  for (std::string_view name : kOperatorPackageSupportFiles) {
    const fs::path source = source_dir / std::string(name);
    const auto st = stat_following(source);
    // Support files are optional, so a missing one is skipped, while one that exists as something
    // other than a file is refused.
    if (!st) continue;
    if (!S_ISREG(st->st_mode))
      throw LasError::validation(fmt::format("operator package file '{}' is not a regular file", shown_path(source)));
    copy_file_checked(source, *st, install_dir / std::string(name));
  }
}

void copy_directory_recursive(const fs::path& from, const fs::path& to) {
  std::set<FileIdentity> entered;
  // The target has to exist before it can be looked up and recorded as entered.
  make_folders(to);
  // The target counts as entered, so a source tree that holds it does not
  // copy it into itself.
  if (const auto target = stat_following(to)) entered.insert({target->st_dev, target->st_ino});
  copy_package_tree(from, to, entered);
}

// A command that cannot be started is reported as a system error, one that ends badly as a
// validation error carrying its output. A child ended by a signal has no exit code 0 and so counts
// as failed too.
void run_python_command(const quarvel_platform::process::ChildCommand& command, std::string_view action) {
  quarvel_platform::process::ChildOutcome outcome;
  try {
    outcome = quarvel_platform::process::run_child(command, std::string_view());
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
  if (outcome.exited_with(0)) return;
  namespace text = quarvel_platform::text;
  // The child may print bytes that are not valid UTF-8, and the message must be text either way.
  const std::string out = text::lossy_utf8(outcome.standard_output);
  const std::string err = text::lossy_utf8(outcome.standard_error);
  throw LasError::validation(
      fmt::format("failed to {}: {}", action, child_failure_detail(text::trim(out), text::trim(err), outcome.signal)));
}

fs::path ensure_python_operator_environment(const fs::path& install_dir) {
  const fs::path environment = install_dir / ".venv";
  // An entrypoint copied as a folder can bring its own environment along. It is removed, because a
  // virtual environment records absolute paths from the place where it was made.
  if (stat_no_follow(environment)) {
    try {
      pfs::remove_tree(environment);
    } catch (const std::system_error& e) {
      throw LasError::os(e.code());
    }
  }
  run_python_command({external_python_bin(), {"-m", "venv", environment.string()}, std::nullopt, {}},
                     "create python operator environment");
  const fs::path interpreter = python_virtualenv_executable(environment);
  // A zero exit code is not taken as proof; the interpreter must exist, as the pip steps run
  // through it.
  if (!pfs::exists(interpreter))
    throw LasError::validation(
        fmt::format("python operator environment '{}' is missing its interpreter", shown_path(environment)));

  // Absolute, so both mean the same from the install folder. Python would
  // put that folder first on its import path, where a package file named
  // like a standard module ("operator.py") would break pip itself.
  const fs::path folder = absolute_from_here(install_dir);
  const std::string python = absolute_from_here(interpreter).string();
  // At most one install runs. requirements.txt goes first, and with it present the project files
  // are not installed. With none of these files the environment stays as venv made it.
  if (pfs::exists(install_dir / "requirements.txt")) {
    run_python_command({python,
                        {"-m", "pip", "install", "-r", (folder / "requirements.txt").string()},
                        folder,
                        {{"PYTHONSAFEPATH", "1"}}},
                       "install python operator requirements");
  } else if (pfs::exists(install_dir / "pyproject.toml") || pfs::exists(install_dir / "setup.py") ||
             pfs::exists(install_dir / "setup.cfg")) {
    // The "." is the install folder, which is passed as the working directory.
    run_python_command({python, {"-m", "pip", "install", "."}, folder, {{"PYTHONSAFEPATH", "1"}}},
                       "install python operator package");
  }
  return environment;
}

// Everything that can be checked from the manifest alone is checked before the disk is touched.
// The new folder is then filled, the project's lock is rewritten, and the old install is dropped
// last, so a failure on the way can put it back.
ProjectOperatorPackageInstallResult install_operator_package_after_gate(QuarvelProject& project,
                                                                        const fs::path& manifest_path) {
  OperatorPackageManifest manifest = quarvel_compute::operators::load_operator_package_manifest(manifest_path);
  ensure_operator_package_folder_name(manifest.package_name, "name");
  ensure_operator_package_folder_name(manifest.package_version, "version");
  // For another runtime, or without an entrypoint, nothing but the manifest is installed.
  const bool python = manifest.runtime == OperatorRuntimeKind::Python && manifest.entrypoint.has_value();
  if (python && manifest.entrypoint->find('\0') != std::string::npos)
    throw LasError::validation(
        fmt::format("python operator entrypoint '{}' holds a NUL byte", shown(*manifest.entrypoint)));

  std::vector<std::string> components = {".quarvel", "operator-packages"};
  for (auto& c : split_components(manifest.package_name)) components.push_back(std::move(c));
  for (auto& c : split_components(manifest.package_version)) components.push_back(std::move(c));
  // Kept relative to the root because it goes into the lock, so the entry still holds when the
  // project is moved.
  const std::string relative_manifest = ".quarvel/operator-packages/" + manifest.package_name + "/" +
                                        manifest.package_version + "/" +
                                        quarvel_compute::operators::kOperatorPackageManifestFileName;
  const fs::path root = project.root();

  fs::path source_dir = manifest_path.parent_path();
  // A bare file name has no parent path; its folder is the current one.
  if (source_dir.empty()) {
    std::error_code ec;
    source_dir = fs::current_path(ec);
    if (ec) throw LasError::os(ec);
  }
  // A manifest inside the folder being replaced is read from where that
  // folder is moved.
  const std::optional<fs::path> inside =
      relative_inside(source_dir, root / relative_manifest.substr(0, relative_manifest.rfind('/')));

  // From here on the disk has changed, so the steps that may throw sit inside the try block.
  InstallFolder folder(root, components);
  ProjectOperatorPackageInstallResult result;
  try {
    // When a package is reinstalled from its own installed manifest, its files now lie under the
    // moved folder, and the rest found earlier leads to the same place in it.
    if (inside && folder.moved_aside()) source_dir = *folder.moved_aside() / *inside;
    OperatorPackageManifest installed = manifest;
    if (python) {
      // The support files must be in place before the environment is built, as that step looks for
      // them in the install folder. The entrypoint is changed in the copy of the manifest alone.
      installed.entrypoint = copy_operator_package_entrypoint(source_dir, folder.path(), *manifest.entrypoint);
      copy_operator_package_support_files(source_dir, folder.path());
      result.python_environment_path = shown_path(ensure_python_operator_environment(folder.path()));
    }
    std::string text;
    try {
      text = quarvel_platform::json::to_pretty(installed);
    } catch (const quarvel_platform::json::Error& e) {
      throw LasError::json(e);
    }
    try {
      pfs::write_file_atomic(folder.path() / quarvel_compute::operators::kOperatorPackageManifestFileName, text);
    } catch (const std::system_error& e) {
      throw LasError::os(e.code());
    }

    QuarvelProjectManifest project_manifest = project.project_manifest();
    ProjectOperatorLock& lock = project_manifest.operator_lock;
    // An empty lock first receives the built-in entry, so installing a package does not leave the
    // lock without it.
    if (lock.packages.empty()) lock.packages.push_back(builtin_operator_lock_entry());
    OperatorPackageLockEntry entry{manifest.package_name, manifest.package_version,        manifest.provider,
                                   manifest.runtime,      OperatorPackageSourceKind::Path, relative_manifest};
    bool replaced = false;
    for (auto& existing : lock.packages)
      if (existing.package_name == entry.package_name) {
        // Matched by name without the version, so installing 2.0 over 1.0 replaces the entry. The
        // folder of 1.0 has another name and is not touched.
        existing = entry;
        replaced = true;
        break;
      }
    if (!replaced) lock.packages.push_back(std::move(entry));
    // Written after the folder is complete, so the lock does not name an install that failed
    // halfway.
    write_project_manifest(root, project_manifest);
    result.operator_lock = lock;
  } catch (...) {
    folder.roll_back();
    throw;
  }
  folder.commit();

  result.package_name = manifest.package_name;
  result.package_version = manifest.package_version;
  result.installed_manifest_path = shown_path(root / relative_manifest);
  result.operator_count = manifest.operators.size();
  return result;
}

ProjectOperatorPackageInstallResult install_operator_package(QuarvelProject& project, const fs::path& manifest_path) {
  // Runs before the manifest is even read, so a refused call has no effect on the project.
  ensure_developer_mode_enabled(kInstallOperatorPackagesAction, kDeveloperModeHint);
  return install_operator_package_after_gate(project, manifest_path);
}

}  // namespace quarvel_project::project::inline compute
