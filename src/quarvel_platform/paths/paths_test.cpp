/*
 * Checks the path helpers mostly through tables of inputs and expected results, each row run in a
 * loop that prints its path on failure. The tables pin down edge cases such as dot files, trailing
 * slashes, paths without a name and invalid UTF-8. They keep an absent result apart from an empty
 * one, so swapping the two in the helpers fails a test.
 */
#include "quarvel_platform/paths/paths.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel_platform::paths {
namespace {

using Opt = std::optional<std::string>;

// Copies the view into an owned string so that it compares directly with the expected Opt. A
// present but empty view stays present and does not turn into nullopt.
Opt opt(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

// One row of expected results for a path. In the optional fields "" means present and empty, while
// nullopt means there is no such part.
struct NameCase {
  std::string path;
  Opt name, stem, ext, parent;
};

// The rows "foo." and "store" differ only in how absence shows: the first has an empty extension,
// the second none. In the same way "." has an empty parent, while "/" and "" have no parent at
// all.
TEST(Paths, FileNameStemExtensionParent) {
  const std::nullopt_t none = std::nullopt;
  const std::vector<NameCase> cases = {
      // path, file name, stem, extension, parent
      {"a/b.txt", "b.txt", "b", "txt", "a"},
      {"a.tar.gz", "a.tar.gz", "a.tar", "gz", ""},
      {".bashrc", ".bashrc", ".bashrc", none, ""},
      {"dir/.las", ".las", ".las", none, "dir"},
      {"..a", "..a", ".", "a", ""},
      {"run.2.las", "run.2.las", "run.2", "las", ""},
      {"Well A.las", "Well A.las", "Well A", "las", ""},
      {"foo.", "foo.", "foo", "", ""},
      {"store", "store", "store", none, ""},
      {"a/b/", "b", "b", none, "a"},
      {"a/b/.", "b", "b", none, "a"},
      {"a//b", "b", "b", none, "a"},
      {"a/./b", "b", "b", none, "a"},
      {"/x.las", "x.las", "x", "las", "/"},
      {"./a", "a", "a", none, "."},
      {"/", none, none, none, none},
      {"", none, none, none, none},
      {".", none, none, none, ""},
      {"./", none, none, none, ""},
      {"..", none, none, none, ""},
      {"a/..", none, none, none, "a"},
      {"/a/../", none, none, none, "/a"},
  };
  // The helpers return views into c.path, which stays alive in the table while opt copies them.
  for (const auto& c : cases) {
    EXPECT_EQ(opt(file_name(c.path)), c.name) << "file_name " << c.path;
    EXPECT_EQ(opt(file_stem(c.path)), c.stem) << "file_stem " << c.path;
    EXPECT_EQ(opt(extension(c.path)), c.ext) << "extension " << c.path;
    EXPECT_EQ(opt(parent(c.path)), c.parent) << "parent " << c.path;
  }
}

TEST(Paths, WithExtensionReplacesTheLastExtension) {
  struct Case {
    std::string path, ext, expected;
  };
  // The given extension is added whole, dots included, and only the last old extension goes:
  // "survey.v2" with "qmgath.tmp" becomes "survey.qmgath.tmp".
  const std::vector<Case> cases = {
      {"pkg/metadata.json", "next", "pkg/metadata.next"},
      {"pkg/curves.parquet", "next", "pkg/curves.next"},
      {"pkg/.quarvel/head.json", "tmp", "pkg/.quarvel/head.tmp"},
      {"out/store", "next", "out/store.next"},
      {"a.tar.gz", "next", "a.tar.next"},
      {".bashrc", "next", ".bashrc.next"},
      {"foo.", "next", "foo.next"},
      {"out/a.qmvol", "qmvol.tmp", "out/a.qmvol.tmp"},
      {"out/a", "qmvol.tmp", "out/a.qmvol.tmp"},
      {"gathers.qmgath", "qmgath.tmp", "gathers.qmgath.tmp"},
      {"survey.v2", "qmgath.tmp", "survey.qmgath.tmp"},
      {"wells/a.las", "laspkg", "wells/a.laspkg"},
      {"dir/name.txt/", "next", "dir/name.next"},  // what follows the name is dropped
      {"dir/name/.", "next", "dir/name.next"},
      {"a.txt", "", "a"},  // empty extension removes it
      {"/", "next", "/"},  // no file name: unchanged
      {"..", "next", ".."},
      {"a/..", "next", "a/.."},
      {"", "next", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(with_extension(c.path, c.ext), c.expected) << c.path;
}

TEST(Paths, ComponentsFollowTheUnixModel) {
  // Renders the component list as one short string, a letter for each marker and the text in
  // brackets for a normal name, so kinds, order and text are compared at once.
  auto kinds = [](std::string_view p) {
    std::string out;
    for (const auto& c : components(p)) {
      switch (c.kind) {
        case ComponentKind::RootDir: out += "R"; break;
        case ComponentKind::CurDir: out += "C"; break;
        case ComponentKind::ParentDir: out += "P"; break;
        case ComponentKind::Normal: out += "[" + std::string(c.text) + "]"; break;
      }
    }
    return out;
  };
  EXPECT_EQ(kinds("/a/./b//c/"), "R[a][b][c]");
  // The leading dot is kept as C, while the dot after "a/" is no longer the first piece and
  // disappears.
  EXPECT_EQ(kinds("./a/."), "C[a]");
  EXPECT_EQ(kinds("a/../b"), "[a]P[b]");
  EXPECT_EQ(kinds("/."), "R");
  EXPECT_EQ(kinds(""), "");
  EXPECT_EQ(kinds("a\\b"), "[a\\b]");  // a backslash is an ordinary byte
}

// The second case shows that an existing trailing slash is not doubled, the third that an empty
// base adds none.
TEST(Paths, JoinKeepsThePlatformRule) {
  EXPECT_EQ(join("root", "a/b"), "root/a/b");
  EXPECT_EQ(join("root/", "a"), "root/a");
  EXPECT_EQ(join("", "a"), "a");
  EXPECT_EQ(join("root", "/etc"), "/etc");
}

TEST(Paths, DisplayIsLossyText) {
  EXPECT_EQ(display("a/\xC3\xA9.las"), "a/\xC3\xA9.las");
  // Neither byte can start a UTF-8 sequence, so each gets its own U+FFFD, three bytes long, and
  // the result has two of them.
  EXPECT_EQ(display("a/\xFF\xFE.las"), "a/\xEF\xBF\xBD\xEF\xBF\xBD.las");
  EXPECT_EQ(file_name_text("dir/x\x80.las"), Opt("x\xEF\xBF\xBD.las"));
  EXPECT_EQ(file_name_text("/"), std::nullopt);
}

TEST(Paths, RelativePathProblems) {
  struct Case {
    std::string rel;
    Opt problem;
  };
  // The dots in "a..b/c" and "..a" are allowed because only a piece equal to ".." is refused. The
  // NUL row passes an explicit length of 3, since a plain literal would end at the NUL and become
  // the valid path "a".
  const std::vector<Case> cases = {
      {"a/b.las", std::nullopt},
      {"a", std::nullopt},
      {"./a", std::nullopt},
      {"a..b/c", std::nullopt},
      {"..a", std::nullopt},
      {"a\\..\\b", std::nullopt},  // one name on this platform
      {"", "path is empty"},
      {"/etc/passwd", "path `/etc/passwd` is absolute"},
      {"../x", "path `../x` leaves its folder through `..`"},
      {"a/../../x", "path `a/../../x` leaves its folder through `..`"},
      {"a/..", "path `a/..` leaves its folder through `..`"},
      {"a//b", "path `a//b` has an empty segment"},
      {"a/", "path `a/` has an empty segment"},
      {std::string("a\0b", 3), "path `a` contains a NUL byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(relative_path_problem(c.rel), c.problem) << c.rel;
}

TEST(Paths, SafeJoinThrowsTheCallersError) {
  // Adds a prefix to the problem text, so the check on what() below shows that both the caller's
  // error type and its wording come through.
  auto make = [](const std::string& m) { return std::invalid_argument("bad document: " + m); };
  EXPECT_EQ(safe_join("root", "a/b", make), "root/a/b");
  try {
    safe_join("root", "../x", make);
    // Reached only when safe_join returns normally; without it a missing exception would let the
    // test pass unnoticed.
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "bad document: path `../x` leaves its folder through `..`");
  }
  EXPECT_THROW(safe_join("root", "/abs", make), std::invalid_argument);
}

TEST(Paths, TextLeafNameAndLabel) {
  struct Case {
    std::string path, leaf, label;
  };
  // Here a backslash separates as well, unlike in components: "mixed/a\b.zarr\" skips its trailing
  // separator and gives "b.zarr". Texts made only of separators come back whole.
  const std::vector<Case> cases = {
      {"out/survey.qmvol", "survey.qmvol", "survey"},
      {"out/survey.qmvol/", "survey.qmvol", "survey"},
      {"C:\\data\\cube.v2.qmvol", "cube.v2.qmvol", "cube.v2"},
      {"mixed/a\\b.zarr\\", "b.zarr", "b"},
      {"plain", "plain", "plain"},
      {".hidden", ".hidden", ".hidden"},
      {"dir/..", "..", ".."},
      {".", ".", "."},
      {"", "", ""},
      {"///", "///", "///"},
      {"\\/", "\\/", "\\/"},
      {"x/\xFF.qmvol", "\xEF\xBF\xBD.qmvol", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // The label is a view into this string, so it is held in a variable that lives through both
    // checks.
    std::string leaf = text_leaf_name(c.path);
    EXPECT_EQ(leaf, c.leaf) << c.path;
    EXPECT_EQ(without_last_extension(leaf), c.label) << c.path;
  }
}

}  // namespace
}  // namespace quarvel_platform::paths
