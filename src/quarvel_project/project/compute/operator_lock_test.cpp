// The operator lock in the project manifest and the resolution of its entries.

#include "quarvel_project/project/compute/operator_lock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/compute/compute_test_support.hpp"

namespace quarvel_project::project {
namespace {

using namespace testing;
namespace json = quarvel_platform::json;

// "name@version, ..." of the resolved packages, or the error's display text.
std::string packages_outcome(const QuarvelProject& project) {
  // Both outcomes come back as one string, so a table column can hold either a package list or an
  // error text. Exceptions other than LasError pass through and fail the test.
  try {
    std::string out;
    for (const auto& p : resolved_operator_packages(project))
      out += (out.empty() ? "" : ", ") + p.package_name + "@" + p.package_version;
    return out;
  } catch (const quarvel_core::LasError& e) {
    return e.display();
  }
}

// "name@version" of the package that provides the operator, or the error.
std::string entry_outcome(const QuarvelProject& project, const std::string& id) {
  try {
    const auto r = resolved_operator_entry(project, id);
    // These checks run when a match is found. The entry and package names must agree because
    // resolution refuses a package whose name differs from its entry.
    EXPECT_EQ(r.op.id, id);
    EXPECT_EQ(r.entry.package_name, r.package.package_name);
    return r.package.package_name + "@" + r.package.package_version;
  } catch (const quarvel_core::LasError& e) {
    return e.display();
  }
}

// Gives each test its own scratch folder with a new project and three package manifests. The
// manifests have no effect until a test writes a lock that names them.
class OperatorLockTest : public ::testing::Test {
 protected:
  OperatorLockTest() : project(QuarvelProject::create(dir / "p")) {
    root = project.root();
    write_text(root / "pkgs/acme.json", package_json("acme", "1.0.0", {operator_json("acme:smooth")}));
    // Holds 'acme:smooth' as well, so locking it beside acme gives the duplicate id.
    write_text(root / "pkgs/other.json",
               package_json("other", "2.0.0", {operator_json("other:one"), operator_json("acme:smooth")}));
    write_text(root / "pkgs/third.json", package_json("third", "3.0.0", {operator_json("third:only")}));
    // Serves twice: as a reference that is a folder and not a file, and as the segment that ".."
    // steps back from.
    fs::create_directories(root / "pkgs/folder");
  }

  // Declared before project because members are initialised in declaration order and the project
  // is created under dir. Destruction runs in reverse, so the project goes before the folder.
  TempDir dir = scratch_dir();
  QuarvelProject project;
  fs::path root;
};

// Runs both resolvers on one stored lock per row and compares exact texts. They part where a fault
// lies behind the match: resolved_operator_packages reads the entire lock, while
// resolved_operator_entry stops at the first package holding the id.
TEST_F(OperatorLockTest, ResolutionTable) {
  const std::string acme = lock_entry_json("acme", "1.0.0", "path", "pkgs/acme.json");
  const std::string absolute = (root / "pkgs/acme.json").string();
  struct Case {
    const char* what;
    std::optional<std::string> lock;
    std::string packages;  // resolved_operator_packages
    std::string operator_id;
    std::string entry;  // resolved_operator_entry of operator_id
  };
  const std::vector<Case> cases = {
      {"no lock key", std::nullopt, "quarvel-builtins@0.1.0", "core:moving_average", "quarvel-builtins@0.1.0"},
      {"no packages", lock_json({}, 4), "quarvel-builtins@0.1.0", "tops:sort_by_depth", "quarvel-builtins@0.1.0"},
      {"packages key left out", R"({"schema_version":1})", "quarvel-builtins@0.1.0", "acme:smooth",
       "Validation error: operator 'acme:smooth' is not available in this project's operator lock"},
      {"only an external package", lock_json({acme}), "acme@1.0.0", "core:moving_average",
       "Validation error: operator 'core:moving_average' is not available in this project's operator lock"},
      {"built-ins and an external package", lock_json({builtin_entry_json(), acme}),
       "quarvel-builtins@0.1.0, acme@1.0.0", "acme:smooth", "acme@1.0.0"},
      {"built-in entry with another name", lock_json({builtin_entry_json("my-builtins")}),
       "Validation error: operator lock entry 'my-builtins' resolved package 'quarvel-builtins' instead",
       "core:moving_average",
       "Validation error: operator lock entry 'my-builtins' resolved package 'quarvel-builtins' instead"},
      {"built-in entry with another version", lock_json({builtin_entry_json("quarvel-builtins", "0.2.0")}),
       "Validation error: operator package 'quarvel-builtins@0.1.0' does not match locked version '0.2.0'",
       "core:gap_flag",
       "Validation error: operator package 'quarvel-builtins@0.1.0' does not match locked version '0.2.0'"},
      {"absolute path", lock_json({lock_entry_json("acme", "1.0.0", "path", absolute)}), "acme@1.0.0", "acme:smooth",
       "acme@1.0.0"},
      {"relative path with ..", lock_json({lock_entry_json("acme", "1.0.0", "path", "pkgs/folder/../acme.json")}),
       "acme@1.0.0", "acme:smooth", "acme@1.0.0"},
      {"python distribution", lock_json({lock_entry_json("acme", "1.0.0", "python_distribution", "pkgs/acme.json")}),
       "acme@1.0.0", "acme:smooth", "acme@1.0.0"},
      {"a folder", lock_json({lock_entry_json("acme", "1.0.0", "path", "pkgs/folder")}),
       "I/O error: Is a directory (os error 21)", "acme:smooth", "I/O error: Is a directory (os error 21)"},
      {"no source reference", lock_json({lock_entry_json("acme", "1.0.0", "path", std::nullopt)}),
       "Validation error: operator package 'acme@1.0.0' is missing a source reference", "acme:smooth",
       "Validation error: operator package 'acme@1.0.0' is missing a source reference"},
      {"a NUL byte in the reference", lock_json({lock_entry_json("acme", "1.0.0", "path", "pkgs/acme.json\\u0000x")}),
       "Validation error: operator package 'acme@1.0.0' has a source reference holding a NUL byte", "acme:smooth",
       "Validation error: operator package 'acme@1.0.0' has a source reference holding a NUL byte"},
      {"version and provider wrong", lock_json({lock_entry_json("acme", "9.9.9", "path", "pkgs/acme.json", "someone")}),
       "Validation error: operator package 'acme@1.0.0' does not match locked version '9.9.9'", "acme:smooth",
       "Validation error: operator package 'acme@1.0.0' does not match locked version '9.9.9'"},
      {"provider wrong", lock_json({lock_entry_json("acme", "1.0.0", "path", "pkgs/acme.json", "someone")}),
       "Validation error: operator package 'acme@1.0.0' resolved provider 'acme' instead of 'someone'", "acme:smooth",
       "Validation error: operator package 'acme@1.0.0' resolved provider 'acme' instead of 'someone'"},
      {"runtime wrong", lock_json({lock_entry_json("acme", "1.0.0", "path", "pkgs/acme.json", "acme", "host")}),
       "Validation error: operator package 'acme@1.0.0' resolved runtime 'Python' instead of 'Host'", "acme:smooth",
       "Validation error: operator package 'acme@1.0.0' resolved runtime 'Python' instead of 'Host'"},
      {"an id provided twice", lock_json({acme, lock_entry_json("other", "2.0.0", "path", "pkgs/other.json")}),
       "Validation error: operator id 'acme:smooth' is provided by both 'acme@1.0.0' and 'other@2.0.0'", "acme:smooth",
       "acme@1.0.0"},
      {"first package wins over a missing second",
       lock_json({acme, lock_entry_json("gone", "1", "path", "pkgs/gone.json"),
                  lock_entry_json("third", "3.0.0", "path", "pkgs/third.json")}),
       "I/O error: No such file or directory (os error 2)", "acme:smooth", "acme@1.0.0"},
      {"an id held only by a third package",
       lock_json({acme, lock_entry_json("gone", "1", "path", "pkgs/gone.json"),
                  lock_entry_json("third", "3.0.0", "path", "pkgs/third.json")}),
       "I/O error: No such file or directory (os error 2)", "third:only",
       "I/O error: No such file or directory (os error 2)"},
      {"an entry without provider",
       lock_json({R"({"package_name":"acme","package_version":"1","runtime":"python","source_kind":"path"})"}),
       "Serialization error: missing field `provider` at line 1 column 187", "acme:smooth",
       "Serialization error: missing field `provider` at line 1 column 187"},
      {"an unknown source kind", lock_json({lock_entry_json("acme", "1.0.0", "url", "pkgs/acme.json")}),
       "Serialization error: unknown variant `url`, expected one of `built_in`, `path`, `python_distribution` at "
       "line 1 column 207",
       "acme:smooth",
       "Serialization error: unknown variant `url`, expected one of `built_in`, `path`, `python_distribution` at "
       "line 1 column 207"},
  };
  for (const Case& c : cases) {
    // The project object stays the same while the manifest under it is rewritten, so the rows also
    // depend on each call reading the lock afresh.
    write_project_lock(root, c.lock);
    // EXPECT_EQ does not stop the test, so the remaining rows still run; the what text tells which
    // row failed.
    EXPECT_EQ(packages_outcome(project), c.packages) << c.what;
    EXPECT_EQ(entry_outcome(project, c.operator_id), c.entry) << c.what;
  }
}

TEST_F(OperatorLockTest, StoredAndEffectiveLocks) {
  write_project_lock(root, std::nullopt);
  // Without a lock key the manifest still yields a lock, with schema_version 1 and an empty list.
  // The built-in entry shows up in the effective lock alone.
  EXPECT_EQ(json::to_compact(operator_lock(project)), R"({"schema_version":1,"packages":[]})");
  EXPECT_EQ(json::to_compact(effective_operator_lock(project)),
            R"({"schema_version":1,"packages":[{"package_name":"quarvel-builtins","package_version":"0.1.0",)"
            R"("provider":"quarvel","runtime":"host","source_kind":"built_in","source_reference":null}]})");
  write_project_lock(root, lock_json({}, 7));
  // 7 differs from the default of 1, so this shows that the stored version is kept when the
  // package list is filled in.
  EXPECT_EQ(effective_operator_lock(project).schema_version, 7u);
  EXPECT_EQ(effective_operator_lock(project).packages, std::vector{builtin_operator_lock_entry()});
  // A lock that lists packages is used as it stands; an entry without a
  // reference key is written back with a null one.
  write_project_lock(root, lock_json({R"({"package_name":"acme","package_version":"1.0.0","provider":"acme",)"
                                      R"("runtime":"python","source_kind":"path","extra":1})"}));
  EXPECT_EQ(effective_operator_lock(project), operator_lock(project));
  // The stored entry had an extra key; it is accepted on reading and absent from the text written
  // back.
  EXPECT_EQ(json::to_compact(operator_lock(project).packages.at(0)),
            R"({"package_name":"acme","package_version":"1.0.0","provider":"acme","runtime":"python",)"
            R"("source_kind":"path","source_reference":null})");
}

// Path resolution builds a path without touching the disk, so a/b.json and /x/y need not exist.
TEST_F(OperatorLockTest, SourcePaths) {
  auto entry = [](OperatorPackageSourceKind kind, std::optional<std::string> reference) {
    return OperatorPackageLockEntry{
        "acme", "1.0.0", "acme", quarvel_compute::operators::OperatorRuntimeKind::Python, kind, std::move(reference)};
  };
  // For the other kinds the reference "x" would give root / "x"; the built-in kind is decided
  // first.
  EXPECT_EQ(resolve_operator_package_source_path(project, entry(OperatorPackageSourceKind::BuiltIn, "x")),
            std::nullopt);
  EXPECT_EQ(resolve_operator_package_source_path(project, entry(OperatorPackageSourceKind::Path, "a/b.json")),
            root / "a/b.json");
  // An absolute reference drops the project root, and a python distribution follows the same rule
  // as a path entry.
  EXPECT_EQ(resolve_operator_package_source_path(project, entry(OperatorPackageSourceKind::PythonDistribution, "/x/y")),
            fs::path("/x/y"));
  // The built-in entry ignores a reference it carries.
  auto odd = builtin_operator_lock_entry();
  odd.source_reference = "pkgs/acme.json";
  // pkgs/acme.json lists one operator, so a count of 28 shows that the manifest came from the
  // registry. The number must follow when a built-in operator is added or removed.
  EXPECT_EQ(resolve_operator_package_manifest(project, odd).operators.size(), 28u);
}

}  // namespace
}  // namespace quarvel_project::project
