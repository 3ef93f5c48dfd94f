/*
 * Runs the fixture generator on small trees built in temporary folders and checks which files are
 * taken, the order of the returned paths and what remains after an error. Valid inputs are copies
 * of one real LAS fixture, so the tests differ in names and layout, not in content. Error cases
 * compare the full message or look for packages written before or after the failing file.
 */
#include "quarvel_cli/fixtures.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "quarvel_core/error.hpp"
#include "quarvel_package/storage/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_package/storage/package.hpp"

namespace {
namespace fixtures_test {

namespace fs = std::filesystem;
namespace files = quarvel_package::storage::files;
using quarvel_platform::fs::TempDir;
using quarvel_core::LasError;
using quarvel_cli::generate_fixture_packages;
using quarvel_cli::path_order_less;

// Read from disk once, on the first call, and shared by every file that put() writes.
const std::string& las_text() {
  static const std::string text = files::read_bytes(fs::path(QUARVEL_TEST_FIXTURES) / "las" / "basic_v20.las");
  return text;
}

void put(const fs::path& p) {
  files::create_dirs(p.parent_path());
  files::write_bytes(p, las_text());
}

// Strips the temporary folder's name, which varies, so that results can be compared with fixed
// text.
std::vector<std::string> relative(const std::vector<fs::path>& ps, const fs::path& base) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.lexically_relative(base).string());
  return out;
}

TEST(FixturePackages, WalksSortsAndExcludes) {
  auto tmp = TempDir::create("quarvel-fixtures-test-");
  fs::path in = tmp.path() / "corpus";
  // Names are chosen for their edge cases: mixed-case extensions, a separator against "-", the
  // excluded names both at the top and deeper down, and a name with non-ASCII bytes.
  for (const char* f : {"a/b.las", "a-b.las", "A.LAS", "b.Las", "wells/3.0/deep.las", "wells/packages/x.las",
                        "3.0/skipped.las", "packages/skipped.las", "zeta/\xc3\xa9.las", "zeta/z.las"})
    put(in / f);
  files::write_bytes(in / ".las", las_text());  // no extension
  files::write_bytes(in / "notes.txt", "x");
  files::write_bytes(in / "3.0.las", las_text());                  // a top-level file, not the folder: taken
  ASSERT_EQ(::symlink("..", (in / "wells" / "loop").c_str()), 0);  // must not walk forever

  // Packages written here cannot be picked up as input, because the walk leaves this folder out.
  fs::path out = in / "packages";  // the output inside the input's skipped folder
  auto written = generate_fixture_packages(in, out);
  EXPECT_EQ(relative(written, out),
            (std::vector<std::string>{"3.0.laspkg", "A.laspkg", "a/b.laspkg", "a-b.laspkg", "b.laspkg",
                                      "wells/3.0/deep.laspkg", "wells/packages/x.laspkg", "zeta/z.laspkg",
                                      "zeta/\xc3\xa9.laspkg"}));
  for (const auto& p : written) {
    SCOPED_TRACE(p.string());
    // Opening each package shows that it is complete and holds the curves of the fixture, not
    // merely that a folder was made.
    EXPECT_EQ(quarvel_package::storage::open_package(p).file().keys(),
              (std::vector<std::string>{"DEPT", "GR", "RHOB"}));
  }
  // Had the input's "packages" folder been walked, its file would have been written below this
  // path.
  EXPECT_FALSE(files::exists(out / "packages"));

  // A second run fails on the first package, which exists, before writing anything.
  try {
    generate_fixture_packages(in, out);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Storage error: output directory '" + (out / "3.0.laspkg").string() + "' already exists");
  }
}

TEST(FixturePackages, PathOrder) {
  EXPECT_TRUE(path_order_less("a/b.las", "a-b.las"));
  EXPECT_FALSE(path_order_less("a-b.las", "a/b.las"));
  EXPECT_TRUE(path_order_less("a", "a/b"));
  // Uppercase letters have smaller byte values than lowercase ones.
  EXPECT_TRUE(path_order_less("Z", "a"));
  EXPECT_TRUE(path_order_less("z", "\xc3\xa9"));  // unsigned bytes
  // A path is not less than itself, as std::sort requires of its comparison.
  EXPECT_FALSE(path_order_less("a/b", "a/b"));
}

TEST(FixturePackages, EmptyAndMissingInputs) {
  auto tmp = TempDir::create("quarvel-fixtures-test-");
  files::create_dirs(tmp.path() / "empty");
  // No matches is not an error: the result is empty, and the nested output folder is still
  // created.
  EXPECT_TRUE(generate_fixture_packages(tmp.path() / "empty", tmp.path() / "o1" / "deep").empty());
  EXPECT_TRUE(files::is_directory(tmp.path() / "o1" / "deep"));
  try {
    generate_fixture_packages(tmp.path() / "missing", tmp.path() / "o2");
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "I/O error: No such file or directory (os error 2)");
  }
  EXPECT_TRUE(files::is_directory(tmp.path() / "o2"));  // created first
}

// Both names lead to a.laspkg. "a.LAS" sorts first and is written, then "a.las" finds the package
// already there. The set-up needs a file system that tells the two names apart.
TEST(FixturePackages, ExtensionCaseCollision) {
  auto tmp = TempDir::create("quarvel-fixtures-test-");
  put(tmp.path() / "in" / "a.las");
  put(tmp.path() / "in" / "a.LAS");
  try {
    generate_fixture_packages(tmp.path() / "in", tmp.path() / "out");
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(),
              "Storage error: output directory '" + (tmp.path() / "out" / "a.laspkg").string() + "' already exists");
  }
  // The package of the first file survives the failure of the second.
  EXPECT_TRUE(files::exists(tmp.path() / "out" / "a.laspkg" / "metadata.json"));
}

TEST(FixturePackages, ReaderErrorsStopTheRun) {
  auto tmp = TempDir::create("quarvel-fixtures-test-");
  files::create_dirs(tmp.path() / "in");
  files::write_bytes(tmp.path() / "in" / "bad.las", "no sections here\n");
  // "bad.las" sorts before "good.las", so the run must stop before this valid file is reached.
  put(tmp.path() / "in" / "good.las");
  EXPECT_THROW(generate_fixture_packages(tmp.path() / "in", tmp.path() / "out"), LasError);
  EXPECT_FALSE(files::exists(tmp.path() / "out" / "good.laspkg"));
}

}  // namespace fixtures_test
}  // namespace
