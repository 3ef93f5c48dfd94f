/*
 * Checks the path rules as plain text, without touching the disk. A table of path, extension and
 * expected result drives the extension rule, while the fixed layout is compared for one relative
 * root. The text forms are checked on an invalid byte and on paths that have no usable last
 * component.
 */
#include "quarvel_package/storage/paths.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quarvel_package::storage;

struct ExtCase {
  const char* path;
  const char* ext;
  const char* want;
};

TEST(PackagePaths, WithExtension) {
  const std::vector<ExtCase> cases = {
      {"pkg/metadata.json", "next", "pkg/metadata.next"},
      {"pkg/curves.parquet", "next", "pkg/curves.next"},
      {"pkg/.quarvel/head.json", "tmp", "pkg/.quarvel/head.tmp"},
      {"a.tar.gz", "next", "a.tar.next"},
      {".bashrc", "next", ".bashrc.next"},
      {"noext", "tmp", "noext.tmp"},
      {"dir.d/file", "tmp", "dir.d/file.tmp"},
      {"a/b.txt/", "next", "a/b.next"},
      {"a/b.txt", "", "a/b"},
      {"a/..", "next", "a/.."},
      {"/", "next", "/"},
      {"", "next", ""},
      {"file.", "next", "file.next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Compared as native text, since path equality goes by components and would let a doubled
    // separator pass.
    EXPECT_EQ(with_extension(c.path, c.ext).native(), c.want);
  }
}

TEST(PackagePaths, FixedLayout) {
  fs::path r = "some/pkg";
  EXPECT_EQ(metadata_path(r), "some/pkg/metadata.json");
  EXPECT_EQ(curves_path(r), "some/pkg/curves.parquet");
  EXPECT_EQ(package_history_root(r), "some/pkg/.quarvel");
  EXPECT_EQ(package_history_head_path(r), "some/pkg/.quarvel/head.json");
  EXPECT_EQ(package_history_staging_dir(r), "some/pkg/.quarvel/staging");
  EXPECT_EQ(package_history_revisions_dir(r), "some/pkg/.quarvel/revisions");
}

TEST(PackagePaths, TextForms) {
  // The literal is split because a hex escape would otherwise take the following "b" as one more
  // digit.
  EXPECT_EQ(display_text(fs::path("a/\xff"
                                  "b")),
            "a/\xef\xbf\xbd"
            "b");
  EXPECT_EQ(file_name_text("a/b.las", "x"), "b.las");
  // A trailing separator doesn't hide the name: the fallback is only for paths such as "/", "a/.."
  // and "".
  EXPECT_EQ(file_name_text("a/b/", "x"), "b");
  EXPECT_EQ(file_name_text("/", "backup"), "backup");
  EXPECT_EQ(file_name_text("a/..", "backup"), "backup");
  EXPECT_EQ(file_name_text("", "backup"), "backup");
}

}  // namespace
