// Operator package installation after the gate, with Debian's python3 and
// its venv module: the installed files and the lock for each entrypoint
// form and package kind, the versions and the lock order, a failed
// reinstall that leaves the previous install runnable, and the refusals of
// names, versions, entrypoints and links that would write outside the
// install folder. Environments are made with the real venv module; most
// rows skip pip's own copy into them (--without-pip, the system's pip
// seen through the system site packages), which keeps them fast.

#include "quarvel_project/project/compute/operator_install.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/testing/env_guard.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/compute/compute_test_support.hpp"
#include "quarvel_project/project/compute/external_operators.hpp"

namespace quarvel_project::project {
namespace {
namespace operator_install_test {

namespace ext = quarvel_compute::external;
namespace json = quarvel_platform::json;
using testing::error_text;
using testing::list_tree;
using testing::read_text;
using testing::scratch_dir;
using testing::TempDir;
using testing::write_text;
using quarvel_platform::testing::EnvGuard;

// An absolute path, so the interpreter does not depend on PATH. The wrapper script written in
// SetUp executes it, and the test of the real environment names it directly.
constexpr const char* kPython = "/usr/bin/python3";

// The result carries its own quotation marks and escapes, so callers splice it into JSON text
// without adding quotes around it.
std::string quoted(const std::string& s) { return json::to_compact(s); }

// A package manifest with one operator; the texts are JSON-escaped, so
// hostile names (a NUL byte, backslashes) reach the reader as written.
std::string manifest_json(const std::string& name, const std::string& version,
                          const std::optional<std::string>& entrypoint, const std::string& runtime = "python") {
  // The runtime is placed between quotes without escaping, so it has to be a plain word such as
  // "host" or "python". An absent entrypoint becomes a bare null, not the string "null". The
  // single operator "acme:rows" does not follow the package name, so a lookup of that id works
  // whatever the package is called.
  return R"({"schema_version":1,"package_name":)" + quoted(name) + R"(,"package_version":)" + quoted(version) +
         R"(,"provider":"acme","runtime":")" + runtime + R"(","compatibility":{"quarvel_api":"0.1.0"},"entrypoint":)" +
         (entrypoint ? quoted(*entrypoint) : std::string("null")) + R"(,"operators":[)" +
         testing::operator_json("acme:rows", "Trajectory") + "]}";
}

// The function answers with an empty trajectory, which is enough for the run tests: they look at
// the payload kind and not at the rows.
const char* kRowsOperator = "def run(r):\n    return {'kind': 'trajectory', 'rows': []}\n";

// Members are initialised in the order they are declared, so `dir` must stay first, `root` must
// precede `project`, and `fast_python` must precede the guard that takes its text.
class OperatorInstallTest : public ::testing::Test {
 protected:
  TempDir dir = scratch_dir();
  fs::path root = dir / "project";
  QuarvelProject project = QuarvelProject::create(root);
  fs::path source = dir / "source";
  fs::path fast_python = dir / "fast-python";
  // The variable names the wrapper before the file exists. That works because SetUp writes it
  // before a test body can start an install.
  EnvGuard python_bin{"QUARVEL_PYTHON_BIN", fast_python.string()};

  // For "-m venv" the wrapper passes on the third argument alone, the target folder, so another
  // option given to venv by the installer would be dropped here. Other calls reach the real
  // interpreter with their arguments unchanged.
  void SetUp() override {
    // The real interpreter; only the venv module is told to skip pip.
    write_text(fast_python, std::string("#!/bin/sh\n"
                                        "if [ \"$1\" = -m ] && [ \"$2\" = venv ]; then\n"
                                        "  exec ") +
                                kPython +
                                " -m venv --without-pip --system-site-packages \"$3\"\n"
                                "fi\nexec " +
                                kPython + " \"$@\"\n");
    // The file is started as a program, so it needs the execute bit, which merely writing text to
    // it does not give.
    fs::permissions(fast_python, fs::perms::owner_all);
  }

  // An empty `folder` means `source`. The file name is fixed, so a second call for the same folder
  // overwrites the earlier manifest; a test that needs two manifests side by side must pass
  // another folder. The entrypoint file itself is not created here.
  fs::path write_manifest(const std::string& name, const std::string& version,
                          const std::optional<std::string>& entrypoint, const std::string& runtime = "python",
                          const fs::path& folder = {}) {
    const fs::path at = (folder.empty() ? source : folder) / "operator-package.json";
    write_text(at, manifest_json(name, version, entrypoint, runtime));
    return at;
  }

  // A name holding "/" gives nested folders. An absolute version would replace the whole path
  // built so far, as operator/ does, so call this with values the installer accepts.
  fs::path install_dir(const std::string& name, const std::string& version) {
    return root / ".quarvel" / "operator-packages" / name / version;
  }

  // The installed files, the environment's own left out.
  std::vector<std::string> installed(const std::string& name, const std::string& version) {
    std::vector<std::string> out;
    const fs::path base = install_dir(name, version);
    // The iterator does not descend into symbolic links to folders, so contents listed below a
    // folder show that it was copied as a real one.
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), base).string();
      // The prefix ends in "/", so ".venv" itself is still listed. Its direct children are skipped
      // and not entered: ".venv/bin" is dropped and the iterator moves on to its next sibling.
      if (rel.rfind(".venv/", 0) == 0) {
        it.disable_recursion_pending();
        continue;
      }
      out.push_back(rel);
    }
    // Directory order is unspecified, so the list is sorted by bytes. Expected lists must follow
    // the same order: ".venv" first, then "MANIFEST.in", then lower-case names.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string lock_text() { return json::to_compact(operator_lock(project)); }

  // Everything outside the project's install folders, and the project manifest.
  std::string outside() {
    // The tree gives paths and not file contents, so the text of the project manifest is appended;
    // without it a changed lock entry would go unnoticed.
    std::string s;
    for (const auto& e : list_tree(dir.path()))
      if (e.find(".quarvel/operator-packages") == std::string::npos) s += e + "\n";
    return s + read_text(root / "quarvel-project.json");
  }
};

// The cases share the name "acme" and differ in version, so each install replaces the lock entry
// of the previous one while the older folders stay on disk.
TEST_F(OperatorInstallTest, EachPackageKindAndEntrypointFormInstallsItsFiles) {
  // This file lies outside the source folder. Its absolute entrypoint is expected to arrive as
  // plain "abs_op.py", with none of its parent folders.
  write_text(dir / "elsewhere" / "abs_op.py", kRowsOperator);
  struct Case {
    const char* label;
    std::optional<std::string> entrypoint;
    std::string runtime;
    std::vector<std::string> files;  // below the source folder
    // The entrypoint expected in the installed manifest. A module form stays as written:
    // "operator" copies operator.py and still records "operator". A path form records the file
    // found: "src/op" becomes "src/op.py", and "tools.main" becomes "tools.py" because the
    // extension is replaced, unless a file named "tools.main" exists, which is tried first.
    std::optional<std::string> recorded;
    std::vector<std::string> installed;
  } cases[] = {
      {"host", std::nullopt, "host", {}, std::nullopt, {"operator-package.json"}},
      {"file",
       "operator.py",
       "python",
       {"operator.py"},
       "operator.py",
       {".venv", "operator-package.json", "operator.py"}},
      {"path without extension",
       "src/op",
       "python",
       {"src/op.py"},
       "src/op.py",
       {".venv", "operator-package.json", "src", "src/op.py"}},
      {"absolute file",
       (dir / "elsewhere" / "abs_op.py").string(),
       "python",
       {},
       "abs_op.py",
       {".venv", "abs_op.py", "operator-package.json"}},
      {"bare name",
       "operator",
       "python",
       {"operator.py"},
       "operator",
       {".venv", "operator-package.json", "operator.py"}},
      {"bare name of a folder",
       "opdir",
       "python",
       {"opdir/__init__.py", "opdir/impl.py"},
       "opdir",
       {".venv", "opdir", "opdir/__init__.py", "opdir/impl.py", "operator-package.json"}},
      {"dotted name takes the path form",
       "tools.main",
       "python",
       {"tools.py"},
       "tools.py",
       {".venv", "operator-package.json", "tools.py"}},
      {"dotted name found as written",
       "tools.main",
       "python",
       {"tools.main", "tools.py"},
       "tools.main",
       {".venv", "operator-package.json", "tools.main"}},
      {"nothing found", "missing_thing.py", "python", {}, "missing_thing.py", {".venv", "operator-package.json"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Files of an earlier case could satisfy a later one; a leftover tools.main, for example,
    // would win over tools.py. The manifest goes too, which is why it is written after this step.
    fs::remove_all(source);
    for (const auto& f : c.files) write_text(source / f, kRowsOperator);
    const std::string version = "1.0." + std::to_string(n++);
    const fs::path manifest = write_manifest("acme", version, c.entrypoint, c.runtime);
    const auto result = install_operator_package_after_gate(project, manifest);
    const std::string rel = ".quarvel/operator-packages/acme/" + version + "/operator-package.json";
    EXPECT_EQ(result.package_name, "acme");
    EXPECT_EQ(result.package_version, version);
    EXPECT_EQ(result.installed_manifest_path, (root / rel).string());
    EXPECT_EQ(result.operator_count, 1u);
    EXPECT_EQ(installed("acme", version), c.installed);
    const auto written = quarvel_compute::operators::load_operator_package_manifest(root / rel);
    EXPECT_EQ(written.entrypoint, c.recorded);
    if (c.runtime == "host") {
      EXPECT_FALSE(result.python_environment_path.has_value());
    } else {
      EXPECT_EQ(result.python_environment_path, (install_dir("acme", version) / ".venv").string());
      // The check follows links, so a bin/python that points to a missing interpreter would fail
      // here.
      EXPECT_TRUE(fs::exists(install_dir("acme", version) / ".venv" / "bin" / "python"));
    }
    // The lock: the built-in entry first, then this package by its
    // installed manifest, written with "/".
    const ProjectOperatorLock lock = operator_lock(project);
    EXPECT_EQ(result.operator_lock, lock);
    // The count stays at two in later passes as well, since a new version replaces the entry of
    // the same name instead of adding one.
    ASSERT_EQ(lock.packages.size(), 2u);
    EXPECT_EQ(lock.packages[0], builtin_operator_lock_entry());
    EXPECT_EQ(lock.packages[1].package_name, "acme");
    EXPECT_EQ(lock.packages[1].package_version, version);
    EXPECT_EQ(lock.packages[1].source_kind, OperatorPackageSourceKind::Path);
    // The reference is relative to the project root, unlike the path in the result, which starts
    // with the root.
    EXPECT_EQ(lock.packages[1].source_reference, rel);
  }
  // The pretty installed manifest reads back as the source with its new entrypoint.
  const auto source_manifest =
      quarvel_compute::operators::load_operator_package_manifest(source / "operator-package.json");
  // Version 1.0.8 belongs to the ninth and last case, whose manifest is still in the source
  // folder. Its entrypoint was not found and so is unchanged, which lets the whole manifests be
  // compared. Adding or reordering cases means revisiting this number.
  auto installed_manifest = quarvel_compute::operators::load_operator_package_manifest(install_dir("acme", "1.0.8") /
                                                                                       "operator-package.json");
  EXPECT_EQ(installed_manifest, source_manifest);
  EXPECT_EQ(read_text(install_dir("acme", "1.0.8") / "operator-package.json"), json::to_pretty(source_manifest));
}

TEST_F(OperatorInstallTest, AnInstalledPackageRunsThroughItsOwnRealEnvironment) {
  // The real venv module, pip included, and an empty requirements file that
  // pip accepts offline; a pyproject.toml whose build would fail shows that
  // only the requirements are installed.
  EnvGuard real("QUARVEL_PYTHON_BIN", std::string(kPython));
  write_text(source / "operator.py", kRowsOperator);
  write_text(source / "requirements.txt", "");
  write_text(source / "pyproject.toml", "[build-system]\nrequires = [\"no-such-backend-anywhere\"]\n");
  write_text(source / "MANIFEST.in", "include operator.py\n");
  const auto result = install_operator_package_after_gate(project, write_manifest("acme", "1.0.0", "operator.py"));
  EXPECT_EQ(installed("acme", "1.0.0"),
            (std::vector<std::string>{".venv", "MANIFEST.in", "operator-package.json", "operator.py", "pyproject.toml",
                                      "requirements.txt"}));
  // This file comes from venv's own pip step, so it would be missing if the wrapper were still in
  // use.
  EXPECT_TRUE(fs::exists(install_dir("acme", "1.0.0") / ".venv" / "bin" / "pip"));

  // The lock names it; the run finds the package interpreter and the runner.
  const ResolvedOperator r = resolved_operator_entry(project, "acme:rows");
  EXPECT_EQ(python_runtime_for_operator_manifest_dir(install_dir("acme", "1.0.0")),
            install_dir("acme", "1.0.0") / ".venv" / "bin" / "python");
  const auto answer = exchange_with_python_operator(
      project, r.entry, r.package, ExternalOperatorRequest{"acme:rows", "acme", "1.0.0", {}, ext::TrajectoryRows{}});
  EXPECT_EQ(ext::payload_kind(answer.payload), ext::ExternalOperatorPayloadKind::Trajectory);
}

TEST_F(OperatorInstallTest, AFailedReinstallLeavesThePreviousInstallIntactAndRunnable) {
  write_text(source / "operator.py", kRowsOperator);
  write_text(source / "requirements.txt", "");
  install_operator_package_after_gate(project, write_manifest("acme", "1.0.0", "operator.py"));
  // The listing takes in the environment's files too, so a rebuilt or half-filled ".venv" with
  // other paths would show up in the later comparison.
  const auto before_files = list_tree(install_dir("acme", "1.0.0"));
  const std::string before_manifest = read_text(root / "quarvel-project.json");
  // Kept separately because the listing holds paths only, and the failed reinstall uses a file of
  // the same name.
  const std::string before_operator = read_text(install_dir("acme", "1.0.0") / "operator.py");

  // The new code exits when run, so the exchange further down can succeed only if the old
  // operator.py is the one in place.
  write_text(source / "operator.py", "def run(r):\n    raise SystemExit('new code')\n");
  // pip rejects this line while parsing it, so no network is needed. The failure comes after the
  // environment has been made, which means the installer has real work to undo.
  write_text(source / "requirements.txt", "not a valid requirement!!\n");
  const std::string error =
      error_text([&] { install_operator_package_after_gate(project, write_manifest("acme", "1.0.0", "operator.py")); });
  // The rest of the message is pip's own output, which varies, so only the prefix and one stable
  // phrase are compared.
  const std::string prefix = "Validation error: failed to install python operator requirements: ";
  EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
  EXPECT_NE(error.find("Invalid requirement"), std::string::npos) << error;

  EXPECT_EQ(list_tree(install_dir("acme", "1.0.0")), before_files);
  EXPECT_EQ(read_text(install_dir("acme", "1.0.0") / "operator.py"), before_operator);
  EXPECT_EQ(read_text(root / "quarvel-project.json"), before_manifest);
  std::vector<std::string> versions;
  for (const auto& e : fs::directory_iterator(root / ".quarvel" / "operator-packages" / "acme"))
    versions.push_back(e.path().filename().string());
  EXPECT_EQ(versions, std::vector<std::string>{"1.0.0"});  // nothing left aside

  const ResolvedOperator r = resolved_operator_entry(project, "acme:rows");
  const auto answer = exchange_with_python_operator(
      project, r.entry, r.package, ExternalOperatorRequest{"acme:rows", "acme", "1.0.0", {}, ext::TrajectoryRows{}});
  EXPECT_EQ(ext::payload_kind(answer.payload), ext::ExternalOperatorPayloadKind::Trajectory);

  // pip install of the package itself is chosen without requirements; its
  // failure carries the other action.
  fs::remove(source / "requirements.txt");
  // The empty "requires" list leaves nothing to download, and the backend named here has no module
  // in the folder, so the build fails offline.
  write_text(source / "pyproject.toml",
             "[build-system]\nrequires = []\nbuild-backend = \"broken_backend\"\nbackend-path = [\".\"]\n");
  write_text(source / "setup.cfg", "");
  const std::string package_error =
      error_text([&] { install_operator_package_after_gate(project, write_manifest("acme", "2.0.0", "operator.py")); });
  const std::string package_prefix = "Validation error: failed to install python operator package: ";
  EXPECT_EQ(package_error.substr(0, package_prefix.size()), package_prefix) << package_error;
  // Version 2.0.0 had no earlier folder to put back, so undoing the install must leave nothing
  // under that version.
  EXPECT_FALSE(fs::exists(install_dir("acme", "2.0.0")));
  EXPECT_EQ(read_text(root / "quarvel-project.json"), before_manifest);
}

TEST_F(OperatorInstallTest, VersionsAndTheLockOrder) {
  // A folder of its own for the second package, so that writing its manifest does not overwrite
  // the one in `source`.
  const fs::path other = dir / "other";
  write_manifest("acme", "1.0.0", std::nullopt, "host");
  install_operator_package_after_gate(project, source / "operator-package.json");
  install_operator_package_after_gate(project, write_manifest("zeta", "0.1.0", std::nullopt, "host", other));
  // The built-in entry, acme and zeta, in that order.
  ASSERT_EQ(operator_lock(project).packages.size(), 3u);

  // 2.0.0 takes the place of 1.0.0; the folder of 1.0.0 stays.
  install_operator_package_after_gate(project, write_manifest("acme", "2.0.0", std::nullopt, "host"));
  auto lock = operator_lock(project);
  ASSERT_EQ(lock.packages.size(), 3u);
  EXPECT_EQ(lock.packages[1].package_name, "acme");
  EXPECT_EQ(lock.packages[1].package_version, "2.0.0");
  EXPECT_EQ(lock.packages[2].package_name, "zeta");
  EXPECT_TRUE(fs::exists(install_dir("acme", "1.0.0") / "operator-package.json"));

  // A package named like the built-in one replaces its entry; the lock's
  // schema version is kept.
  testing::write_project_lock(root, testing::lock_json({testing::builtin_entry_json()}, 7));
  install_operator_package_after_gate(project, write_manifest("quarvel-builtins", "9.9.9", std::nullopt, "host"));
  lock = operator_lock(project);
  EXPECT_EQ(lock.schema_version, 7u);
  ASSERT_EQ(lock.packages.size(), 1u);
  EXPECT_EQ(lock.packages[0].package_name, "quarvel-builtins");
  EXPECT_EQ(lock.packages[0].package_version, "9.9.9");
  EXPECT_EQ(lock.packages[0].source_kind, OperatorPackageSourceKind::Path);

  // A relative project root gives relative paths in the result.
  const fs::path cwd = fs::current_path();
  // The working directory belongs to the whole process. It is changed so that "project" and
  // "source/..." resolve below the scratch folder, and put back before the result is checked.
  fs::current_path(dir.path());
  QuarvelProject relative = QuarvelProject::open("project");
  // The source folder still holds the manifest of "quarvel-builtins" 9.9.9 written above, so this
  // is a reinstall over an existing folder, and the expected path carries that name and version.
  const auto result = install_operator_package_after_gate(relative, "source/operator-package.json");
  fs::current_path(cwd);
  EXPECT_EQ(result.installed_manifest_path,
            "project/.quarvel/operator-packages/quarvel-builtins/9.9.9/operator-package.json");
}

TEST_F(OperatorInstallTest, HostileNamesVersionsAndEntrypointsWriteNothingOutside) {
  // The file has to exist. An entrypoint that is not found is simply recorded as written, so
  // without this file "../escape.py" would install without reaching the refusal under test.
  write_text(dir / "escape.py", kRowsOperator);
  write_text(source / "operator.py", kRowsOperator);
  fs::create_directories(source / "src");  // so that src/../.. resolves
  // One component of 4096 characters passes the rule for plain folder names and is turned down by
  // the file system instead, which on Linux allows 255 bytes for a component. Hence the I/O error
  // in its row.
  const std::string long_name(4096, 'n');
  struct Case {
    std::string name;
    std::string version;
    std::optional<std::string> entrypoint;
    std::string message;  // a prefix; empty when the install succeeds inside its folder
  } cases[] = {
      {"..", "1", "operator.py", "Validation error: operator package name '..' cannot name an install folder"},
      {"a/../..", "1", "operator.py",
       "Validation error: operator package name 'a/../..' cannot name an install folder"},
      {"acme", "/", "operator.py", "Validation error: operator package version '/' cannot name an install folder"},
      {"acme", "/tmp/x", "operator.py", "Validation error: operator package version '/tmp/x' cannot name"},
      {std::string("\0x", 2), "1", "operator.py",
       "Validation error: operator package name '\\0x' cannot name an install folder"},
      {"acme", ".", "operator.py", "Validation error: operator package version '.' cannot name an install folder"},
      {"a/./b", "1", "operator.py", "Validation error: operator package name 'a/./b' cannot name an install folder"},
      {"a//b", "1", "operator.py", "Validation error: operator package name 'a//b' cannot name an install folder"},
      {"acme", "1/", "operator.py", "Validation error: operator package version '1/' cannot name an install folder"},
      {"", "1", "operator.py", "Validation error: field 'package_name' must not be empty"},
      {long_name, "1", "operator.py", "I/O error: File name too long (os error 36)"},
      {"acme", "1", "../escape.py", "Validation error: python operator entrypoint '../escape.py' cannot be copied"},
      {"acme", "1", "src/../../escape.py", "Validation error: python operator entrypoint 'src/../../escape.py' cannot"},
      {"acme", "1", "/", "Validation error: python operator entrypoint '/' does not have a filename"},
      {"acme", "1", std::string("\0x", 2), "Validation error: python operator entrypoint '\\0x' holds a NUL byte"},
      {"acme", "1", ".", "Validation error: python operator entrypoint '.' cannot be copied into the install folder"},
      {"acme", "1", "/dev/zero", "Validation error: python operator entrypoint '/dev/zero' is neither a file nor"},
      // Names that are plain on this system stay inside their folder.
      // Python's venv refuses a folder holding ":"; the run is undone.
      {"C:\\x", "1", "operator.py", "Validation error: failed to create python operator environment: "},
      {"~/x", "1", "operator.py", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40) + " " + c.version + " " + c.entrypoint.value_or("(none)"));
    const fs::path manifest = write_manifest(c.name, c.version, c.entrypoint);
    // Taken after the manifest is written, since that file also lies below the scratch folder and
    // would count as a change in the first row.
    const std::string before = outside();
    const std::string error = error_text([&] { install_operator_package_after_gate(project, manifest); });
    if (c.message.empty()) {
      EXPECT_EQ(error, "no error");
      EXPECT_TRUE(fs::exists(install_dir(c.name, c.version) / "operator.py"));
      testing::write_project_lock(root, std::nullopt);
    } else {
      EXPECT_EQ(error.substr(0, c.message.size()), c.message) << error;
      EXPECT_EQ(outside(), before);
      // Refused names and versions create no folder at all.
      if (c.entrypoint == "operator.py") {
        EXPECT_FALSE(fs::exists(root / ".quarvel" / "operator-packages" / "acme"));
      }
    }
  }
}

// The link is planted at each depth in turn: the packages folder, the package name, the version,
// and finally ".quarvel" itself.
TEST_F(OperatorInstallTest, PlantedLinksOnTheWayAreRefused) {
  write_text(source / "operator.py", kRowsOperator);
  const fs::path manifest = write_manifest("acme", "1.0.0", "operator.py");
  const fs::path elsewhere = dir / "elsewhere";
  for (const fs::path& planted : {root / ".quarvel" / "operator-packages",
                                  root / ".quarvel" / "operator-packages" / "acme", install_dir("acme", "1.0.0")}) {
    SCOPED_TRACE(planted.string());
    // Removing the tree deletes the link planted in the previous pass and not the folder it points
    // to, so `elsewhere` is cleared on its own.
    fs::remove_all(root / ".quarvel" / "operator-packages");
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    // Everything above the link is made of real folders, so the planted one is the first link the
    // installer can meet, and the message must name exactly that path.
    fs::create_directories(planted.parent_path());
    fs::create_directory_symlink(elsewhere, planted);
    const std::string before = read_text(root / "quarvel-project.json");
    EXPECT_EQ(error_text([&] { install_operator_package_after_gate(project, manifest); }),
              "Validation error: operator package install folder cannot pass through the symbolic link '" +
                  planted.string() + "'");
    // An empty target shows that the refusal came before anything was written through the link.
    EXPECT_TRUE(list_tree(elsewhere).empty());
    EXPECT_EQ(read_text(root / "quarvel-project.json"), before);
  }
  fs::remove_all(root / ".quarvel");
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, root / ".quarvel");
  EXPECT_NE(error_text([&] { install_operator_package_after_gate(project, manifest); }).find("symbolic link"),
            std::string::npos);
  EXPECT_TRUE(list_tree(elsewhere).empty());
}

TEST_F(OperatorInstallTest, AReinstallFromTheInstallFolderItselfKeepsItsFiles) {
  write_text(source / "operator.py", kRowsOperator);
  // Neither the entrypoint nor a support file, so this is not copied by the first install and must
  // be missing from the list at the end.
  write_text(source / "src" / "op.py", "def run(r):\n    pass\n");
  install_operator_package_after_gate(project, write_manifest("acme", "1.0.0", "operator.py"));
  const fs::path installed_manifest = install_dir("acme", "1.0.0") / "operator-package.json";
  const std::string manifest_before = read_text(installed_manifest);
  // The folder being read is also the one being replaced. If the old files were deleted before the
  // copy, operator.py and the manifest would be lost.
  const auto result = install_operator_package_after_gate(project, installed_manifest);
  EXPECT_EQ(result.package_version, "1.0.0");
  EXPECT_EQ(read_text(install_dir("acme", "1.0.0") / "operator.py"), kRowsOperator);
  EXPECT_EQ(read_text(installed_manifest), manifest_before);
  EXPECT_EQ(installed("acme", "1.0.0"), (std::vector<std::string>{".venv", "operator-package.json", "operator.py"}));
  std::vector<std::string> versions;
  for (const auto& e : fs::directory_iterator(root / ".quarvel" / "operator-packages" / "acme"))
    versions.push_back(e.path().filename().string());
  EXPECT_EQ(versions, std::vector<std::string>{"1.0.0"});
}

TEST_F(OperatorInstallTest, FolderCopiesEnterEachFolderOnce) {
  // A link back up the tree, and a target inside the source tree.
  const fs::path tree = dir / "tree";
  write_text(tree / "a" / "file.txt", "a");
  write_text(tree / "b" / "file.txt", "b");
  // The link text is relative to its own folder, so "a/up" leads back to `tree`.
  fs::create_directory_symlink("..", tree / "a" / "up");
  copy_directory_recursive(tree, tree / "b" / "copy");
  // Both "a/up" and "b/copy" are missing, even as empty folders: the first leads to `tree`, which
  // was already entered, and the second is the target itself.
  EXPECT_EQ(list_tree(tree / "b" / "copy"), (std::vector<std::string>{"a/", "a/file.txt", "b/", "b/file.txt"}));

  // Through an install: a package folder whose entries link back to it.
  write_text(source / "opdir" / "__init__.py", kRowsOperator);
  // Here the copy starts at "opdir", so the link leads to `source`, a folder not yet entered. It
  // is entered once as "opdir/loop", where the manifest is copied, while the "opdir" inside it is
  // skipped as already visited.
  fs::create_directory_symlink("..", source / "opdir" / "loop");
  install_operator_package_after_gate(project, write_manifest("acme", "1.0.0", "opdir"));
  EXPECT_EQ(installed("acme", "1.0.0"),
            (std::vector<std::string>{".venv", "opdir", "opdir/__init__.py", "opdir/loop",
                                      "opdir/loop/operator-package.json", "operator-package.json"}));
}

TEST_F(OperatorInstallTest, RelativePathsAreNormalised) {
  struct Case {
    const char* path;
    const char* normal;
  } cases[] = {{"a/b", "a/b"}, {"./a//b/.", "a/b"}, {"a/./b/", "a/b"}, {".", ""}, {"", ""}, {"a/../b", "a/../b"}};
  // A ".." component is kept, so "a/../b" stays as it is. Folding it to "b" could name another
  // place when "a" is a link.
  for (const auto& c : cases) EXPECT_EQ(normalize_relative_path(c.path), c.normal) << c.path;
}

TEST_F(OperatorInstallTest, TheDefaultBuildRefusesBeforeReadingAnything) {
  // The variable is switched on, so the refusal below shows that it is not enough by itself: the
  // build must have the feature as well.
  EnvGuard on("QUARVEL_ENABLE_DEVELOPER_MODE", std::string("1"));
  const std::string before = read_text(root / "quarvel-project.json");
  // The missing manifest gives the same message as the valid one and not an I/O error, which shows
  // that the gate comes before the file is read.
  for (const fs::path& manifest : {write_manifest("acme", "1.0.0", std::nullopt, "host"), dir / "missing.json"})
    EXPECT_EQ(error_text([&] { install_operator_package(project, manifest); }),
              "Validation error: Kelpwave/Quarvel developer mode is disabled; refusing to install operator packages. "
              "Rebuild with the 'unsafe-developer-mode' feature and set QUARVEL_ENABLE_DEVELOPER_MODE=1 to re-enable "
              "it.");
  EXPECT_FALSE(fs::exists(root / ".quarvel" / "operator-packages"));
  EXPECT_EQ(read_text(root / "quarvel-project.json"), before);
}

}  // namespace operator_install_test
}  // namespace
}  // namespace quarvel_project::project
