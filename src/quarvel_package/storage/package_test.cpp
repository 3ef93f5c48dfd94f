/*
 * Exercises opening against real folders in temporary directories. Most tests write a package with
 * write_bundle, change or remove one of its files, open it again and compare the result or the
 * error. Damage to the metadata goes through its JSON tree, so that a case can stay valid up to
 * the check it is aimed at. Further tests cover the derived revision, identity through a link, the
 * head document and the opening of selected curves.
 */
#include "quarvel_package/storage/package.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "quarvel_core/error.hpp"
#include "quarvel_package/storage/curve_file.hpp"
#include "quarvel_package/storage/files.hpp"
#include "quarvel_package/storage/paths.hpp"
#include "quarvel_package/storage/writer.hpp"
#include "quarvel_package/testing/documents.hpp"
#include "quarvel_package/testing/temp_dir.hpp"
#include "quarvel_platform/json/value.hpp"

namespace {
namespace package_test {

namespace t = quarvel_package::testing;
namespace json = quarvel_platform::json;
using namespace quarvel_package::storage;
using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
using quarvel_core::asset::LasValue;

// The index DEPT is added in front, so GR is item 1 and MIX item 2. MIX combines numeric text, a
// number, plain text and an empty cell in one column.
LasFile sample() {
  return t::document(
      {t::curve("GR", t::ramp(6, 10, 2)),
       t::curve("MIX", {LasValue("12"), LasValue(3.5), LasValue("abc"), LasValue(), LasValue("1e3"), LasValue(" 4")},
                "")},
      6);
}

// Rewrites "metadata.json" through an edit of its JSON tree.
void edit_metadata(const fs::path& root, const std::function<void(json::Value&)>& edit) {
  json::Value v = json::parse(files::read_bytes(metadata_path(root)));
  edit(v);
  files::write_bytes(metadata_path(root), json::to_pretty(v));
}

// Gives the outcome as text, so that two ways of opening can be compared by message. Exceptions
// other than LasError pass through.
std::string open_failure_text(const std::function<void()>& open) {
  try {
    open();
  } catch (const LasError& e) {
    return e.display();
  }
  return "no error";
}

// The pointer leads into `v` itself, so assigning through it edits the tree. The keys on the way
// must exist, as each result is used for the next lookup without a check.
json::Value* path_in(json::Value& v, std::initializer_list<const char*> keys) {
  json::Value* at = &v;
  for (const char* k : keys) at = at->find(k);
  return at;
}

TEST(PackageOpen, MixedCellsComeBackThroughTheirEncoding) {
  auto tmp = t::temp_dir();
  auto s = write_bundle(sample(), tmp / "p");
  const auto& mix = s.file().curves.items[2].data;
  // Written as the text "12" but read back as a number: numeric text loses its text form in the
  // round trip, as "1e3" does below.
  EXPECT_EQ(mix[0], LasValue(12.0));
  EXPECT_EQ(mix[1], LasValue(3.5));
  EXPECT_EQ(mix[2], LasValue("abc"));
  EXPECT_TRUE(mix[3].is_empty());
  EXPECT_EQ(mix[4], LasValue(1000.0));
  EXPECT_EQ(mix[5], LasValue(" 4"));  // not trimmed, so not a number
}

// One way to damage a written package and the error it must cause. Just the start of the message
// is compared, which leaves out endings such as the parser's details.
struct OpenFailure {
  const char* name;
  std::function<void(const fs::path&)> damage;
  LasErrorKind kind;
  std::string display_prefix;
};

TEST(PackageOpen, Failures) {
  const std::vector<OpenFailure> cases = {
      {"metadata missing", [](const fs::path& r) { files::remove_file(metadata_path(r)); }, LasErrorKind::Io,
       "I/O error: No such file or directory (os error 2)"},
      {"curves missing", [](const fs::path& r) { files::remove_file(curves_path(r)); }, LasErrorKind::Io,
       "I/O error: No such file or directory (os error 2)"},
      {"metadata not json", [](const fs::path& r) { files::write_bytes(metadata_path(r), "{"); },
       LasErrorKind::Serialization, "Serialization error: "},
      {"package version 2",
       [](const fs::path& r) {
         // The file stays well-formed JSON, so opening gets past parsing and stops at the version
         // check.
         edit_metadata(r, [](json::Value& v) { *path_in(v, {"package", "package_version"}) = json::Value(2); });
       },
       LasErrorKind::Storage, "Storage error: unsupported package version 2"},
      {"inconsistent metadata",
       [](const fs::path& r) {
         // The storage index is still DEPT, so the two sections disagree. The expected text shows
         // the validation message wrapped in a storage error.
         edit_metadata(r, [](json::Value& v) { *path_in(v, {"canonical", "index", "name"}) = json::Value("X"); });
       },
       LasErrorKind::Storage,
       "Storage error: invalid package metadata: Validation error: canonical index 'X' does not match storage "
       "index 'DEPT'"},
      {"described column absent from the file",
       [](const fs::path& r) {
         // GR is renamed in both lists so that validation still passes; the failure then comes
         // from table_from_record_batch, which finds no GRX in the file.
         edit_metadata(r, [](json::Value& v) {
           *path_in(v, {"storage", "curve_columns"})->items()[1].find("name") = json::Value("GRX");
           (*path_in(v, {"canonical", "curves"})).items()[1].find("name")->as_string() = "GRX";
         });
       },
       LasErrorKind::Storage, "Storage error: column 'GRX' missing from parquet data: "},
      {"recorded kind disagrees with the file",
       [](const fs::path& r) {
         // GR was written as numbers, so reading it as text must fail on the array type.
         edit_metadata(r, [](json::Value& v) {
           *path_in(v, {"storage", "curve_columns"})->items()[1].find("storage_kind") = json::Value("Text");
         });
       },
       LasErrorKind::Storage, "Storage error: expected StringArray for text or mixed parquet column"},
      {"curve file without rows although rows are recorded",
       [](const fs::path& r) {
         // The metadata is left alone and still records six rows, while the new curve file has
         // none.
         auto empty = t::document({t::curve("GR", {}), t::curve("MIX", {})}, 0);
         write_parquet_batch(curves_path(r), empty.data(), "DEPT");
       },
       LasErrorKind::Storage, "Storage error: package parquet data did not contain any record batches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case keeps one case's damage out of the next.
    auto tmp = t::temp_dir();
    fs::path root = tmp / "p";
    write_bundle(sample(), root);
    c.damage(root);
    try {
      open_package(root);
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "opened";
    } catch (const LasError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.display().substr(0, c.display_prefix.size()), c.display_prefix) << e.display();
    }
  }
}

TEST(PackageOpen, UndescribedFileColumnsAreIgnored) {
  auto tmp = t::temp_dir();
  fs::path root = tmp / "p";
  write_bundle(sample(), root);
  // Both lists and the curve count change together to keep the metadata consistent, while the MIX
  // column stays in the curve file.
  edit_metadata(root, [](json::Value& v) {
    auto& cols = path_in(v, {"storage", "curve_columns"})->items();
    cols.pop_back();
    path_in(v, {"canonical", "curves"})->items().pop_back();
    *path_in(v, {"document", "summary", "curve_count"}) = json::Value(2);
  });
  auto s = open_package(root);
  EXPECT_EQ(s.file().keys(), (std::vector<std::string>{"DEPT", "GR"}));
}

TEST(PackageOpen, RevisionWithoutHeadFollowsTheVisibleFiles) {
  auto tmp = t::temp_dir();
  fs::path root = tmp / "p";
  auto first = write_bundle(sample(), root);
  // With the head present, the revision is the one the writer recorded.
  EXPECT_EQ(open_package(root).revision, first.revision);
  files::remove_file(package_history_head_path(root));
  auto a = open_package(root).revision;
  auto b = open_package(root).revision;
  // Nothing changed between the two openings, so the derived revision must repeat.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, first.revision);
  EXPECT_EQ(a.text.rfind("package-revision-", 0), 0u);
  // Touching the curve file changes its modification time, and so the revision.
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
  // UTIME_OMIT leaves the access time alone. The new modification time is 12345 s and 678 ns, or
  // 12345 * 1000000000 + 678 = 12345000000678, the number that ends the seed below.
  ASSERT_EQ(::utimensat(AT_FDCWD, curves_path(root).c_str(), times, 0), 0);
  auto c = open_package(root).revision;
  EXPECT_NE(c, a);
  // The derived form: metadata text, curve file size and mtime in nanoseconds.
  std::string seed = files::read_bytes(metadata_path(root)) + ":" +
                     std::to_string(files::stat_file(curves_path(root)).size) + ":12345000000678";
  EXPECT_EQ(c, quarvel_core::dto::revision_token_for_bytes("package-revision", seed));
  // A malformed head is no failure either.
  files::write_bytes(package_history_head_path(root), "{\"other\": 1}");
  // This head parses as JSON but lacks the required field. The visible files are as before, so the
  // same token comes out.
  EXPECT_EQ(open_package(root).revision, c);
  // The fallback belongs to package_revision; reading the head directly still throws.
  EXPECT_THROW(read_package_revision_head(root), LasError);
}

TEST(PackageOpen, IdentityThroughALink) {
  auto tmp = t::temp_dir();
  fs::path root = tmp / "real";
  write_bundle(sample(), root);
  fs::path link = tmp / "alias";
  ASSERT_EQ(::symlink(root.c_str(), link.c_str()), 0);
  auto a = open_package(root);
  auto b = open_package(link);
  EXPECT_EQ(a.package_id, b.package_id);
  // The session seed holds the path text and the clock, and both differ here.
  EXPECT_NE(a.session_id, b.session_id);
  // The canonical path serves the identifier alone; the session keeps the root it was given.
  EXPECT_EQ(b.root, link);
  EXPECT_EQ(a.package_id, quarvel_core::dto::package_id_for_path(files::canonical(root)->string()));
  EXPECT_EQ(a.session_id.text.rfind("session-", 0), 0u);
  // A path that does not exist cannot be resolved, so its own text is the key.
  EXPECT_EQ(package_path_key(tmp / "missing"), (tmp / "missing").string());
}

TEST(PackageOpen, HeadDocument) {
  auto tmp = t::temp_dir();
  fs::path root = tmp / "p";
  // Just the history folder is made: reading the head needs neither metadata nor curves.
  files::create_dirs(package_history_root(root));
  try {
    read_package_revision_head(root);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), LasErrorKind::Io);
  }
  files::write_bytes(package_history_head_path(root), R"({"current_revision_id": 5})");
  try {
    read_package_revision_head(root);
    FAIL();
  } catch (const LasError& e) {
    // Column 25 is the digit itself: one brace, 21 characters of quoted key, a colon and a space
    // come before it.
    EXPECT_EQ(e.display(), "Serialization error: invalid type: integer `5`, expected a string at line 1 column 25");
  }
  // The unknown key "x" is skipped, whatever its value.
  files::write_bytes(package_history_head_path(root), R"({"x": [], "current_revision_id": "package-revision-1"})");
  EXPECT_EQ(current_package_head_revision(root).text, "package-revision-1");
}

TEST(PackageOpen, SelectedCurvesKeepTheirNamesAndValues) {
  auto tmp = t::temp_dir();
  // Two curves of one mnemonic: their session names come from the whole list.
  LasFile doc = t::document({t::curve("GR", t::ramp(6, 10, 2)), t::curve("GR", t::ramp(6, 50, 1)),
                             t::curve("RHOB", t::ramp(6, 2, 0.1), "G/C3")},
                            6);
  auto full = write_bundle(doc, tmp / "p");
  const LasFile& f = full.file();
  // Item 0 is the index and item 1 the first GR, so this is the second one.
  ASSERT_EQ(f.curves.items[2].session_mnemonic(), "GR:2");

  // "NONE" matches no curve and causes no error.
  auto some = open_package_curves(tmp / "p", {"GR:2", "NONE"});
  const LasFile& s = some.file();
  ASSERT_EQ(s.curves.len(), 2u);  // the index and the one asked for
  EXPECT_EQ(s.curves.items[0], f.curves.items[0]);
  // The whole item is compared, so the name must still be "GR:2" although the other GR was not
  // loaded.
  EXPECT_EQ(s.curves.items[1], f.curves.items[2]);
  EXPECT_EQ(s.row_count(), 6u);
  EXPECT_EQ(s.index, f.index);
  EXPECT_EQ(s.summary, f.summary);
  EXPECT_EQ(s.well, f.well);
  EXPECT_EQ(s.issues, f.issues);
  EXPECT_EQ(s.curve("DEPT").data, f.curve("DEPT").data);
  EXPECT_EQ(some.package_id, full.package_id);
  EXPECT_EQ(some.revision, full.revision);

  // An empty selection still yields the index curve.
  auto index_only = open_package_curves(tmp / "p", {});
  ASSERT_EQ(index_only.file().curves.len(), 1u);
  EXPECT_EQ(index_only.file().curves.items[0].session_mnemonic(), f.index.curve_id);
  // A folder that is not a package fails as a full opening does.
  EXPECT_EQ(open_failure_text([&] { open_package_curves(tmp / "missing", {"GR"}); }),
            open_failure_text([&] { open_package(tmp / "missing"); }));
}

}  // namespace package_test
}  // namespace
