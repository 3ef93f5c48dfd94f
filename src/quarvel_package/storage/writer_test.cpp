/*
 * Writes packages on the real file system and checks what is left there after success, refusal and
 * failure. The tests share one ten-row document and read the history back as plain JSON, so that
 * the stored form is checked apart from the code that reopens it. Failures are provoked in two
 * ways: hooks in the file layer that throw at a chosen step, and folders placed where a temporary
 * file has to go. The last tests compare blob hashes and revision identifiers with values worked
 * out outside the writer. Hooks and the debug subscriber are process-wide, so the tests that set
 * them also clear them.
 */
#include "quarvel_package/storage/writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <set>

#include "quarvel_core/error.hpp"
#include "quarvel_package/storage/files.hpp"
#include "quarvel_package/storage/paths.hpp"
#include "quarvel_package/testing/documents.hpp"
#include "quarvel_package/testing/temp_dir.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/value.hpp"

namespace {

namespace t = quarvel_package::testing;
namespace json = quarvel_platform::json;
using namespace quarvel_package::storage;
using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
using quarvel_core::asset::LasValue;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sorted, because directory iteration has no fixed order and callers compare the result with a
// literal list. Hidden names such as ".quarvel" are included, and a missing folder throws.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

json::Value read_json(const fs::path& p) { return json::parse(files::read_bytes(p)); }

// In no particular order, so it suits counting revisions, not finding the newest one.
std::vector<fs::path> revision_dirs(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(package_history_revisions_dir(root))) out.push_back(e.path());
  return out;
}

json::Value record_of(const fs::path& root, const std::string& id) {
  return read_json(package_history_revisions_dir(root) / id / "revision.json");
}

// The smallest document that still holds the awkward cells: NaN in row 4 and an empty value in row
// 5 of GR, and text with an empty value in row 2 of LITH. Both curves have ten cells to match the
// row count, or the write would be refused. GR is `curves.items[1]`, after the index curve, and
// later tests edit it by that position.
LasFile sample() {
  auto gr = t::ramp(10, 40, 1.5);
  gr[4] = LasValue(kNaN);
  gr[5] = LasValue();
  return t::document(
      {t::curve("GR", gr), t::curve("LITH",
                                    {LasValue("sand"), LasValue("shale"), LasValue(), LasValue("sand"), LasValue("x"),
                                     LasValue("y"), LasValue("z"), LasValue("a"), LasValue("b"), LasValue("c")},
                                    "")},
      10);
}

TEST(PackageWriter, FirstWriteLayout) {
  auto tmp = t::temp_dir();
  fs::path root = tmp / "well.laspkg";
  auto session = write_bundle(sample(), root);
  EXPECT_EQ(entries(root), (std::vector<std::string>{".quarvel", "curves.parquet", "metadata.json"}));
  EXPECT_EQ(entries(package_history_root(root)), (std::vector<std::string>{"head.json", "revisions", "staging"}));
  // The snapshot folder was moved to the revisions, and the second staging folder, used only when
  // the write creates the root, went away once its curve file had been moved out.
  EXPECT_TRUE(entries(package_history_staging_dir(root)).empty());
  auto revs = entries(package_history_revisions_dir(root));
  ASSERT_EQ(revs.size(), 1u);
  // The folder name, the head and the reopened session must agree on one identifier.
  EXPECT_EQ(revs[0], session.revision.text);
  EXPECT_EQ(revs[0].rfind("package-revision-", 0), 0u);
  EXPECT_EQ(entries(package_history_revisions_dir(root) / revs[0]),
            (std::vector<std::string>{"curves.parquet", "metadata.json", "revision.json"}));
  // Compared as exact text, so the indentation and the absence of a final newline are part of the
  // stored form.
  EXPECT_EQ(files::read_bytes(package_history_head_path(root)), "{\n  \"current_revision_id\": \"" + revs[0] + "\"\n}");
  // Visible files equal the revision's.
  EXPECT_EQ(files::read_bytes(metadata_path(root)),
            files::read_bytes(metadata_path(package_history_revisions_dir(root) / revs[0])));
  // In a new package the visible curve file isn't a copy of the revision's: both are written from
  // the same encoded bytes, so equality has to be checked here and not assumed.
  EXPECT_EQ(files::read_bytes(curves_path(root)),
            files::read_bytes(curves_path(package_history_revisions_dir(root) / revs[0])));
  // Files of their own, not second names of the revision's.
  for (const auto& path : {metadata_path, curves_path}) {
    // A hard link would share the inode and raise the link count to 2, and an edit of the visible
    // file in place would then change the recorded revision too. The modes are compared because
    // the two files can reach their places by different routes, a copy or a direct write.
    struct stat visible {}, kept {};
    ASSERT_EQ(::stat(path(root).c_str(), &visible), 0);
    ASSERT_EQ(::stat(path(package_history_revisions_dir(root) / revs[0]).c_str(), &kept), 0);
    EXPECT_NE(visible.st_ino, kept.st_ino);
    EXPECT_EQ(visible.st_nlink, 1u);
    EXPECT_EQ(visible.st_mode, kept.st_mode);
  }

  json::Value rec = record_of(root, revs[0]);
  std::vector<std::string> keys;
  // Members are collected in the order they are stored, so a reordered field fails the comparison
  // as much as a missing one.
  for (const auto& m : rec.members()) keys.push_back(m.key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"revision_id", "parent_revision_id", "package_root", "created_at_unix_seconds",
                                      "metadata_blob", "parquet_blob", "diff_summary", "change_summary"}));
  // A first revision stores the parent as an explicit null; the key itself is still present.
  EXPECT_TRUE(rec.find("parent_revision_id")->is_null());
  EXPECT_EQ(rec.find("package_root")->as_string(), root.string());
  EXPECT_EQ(rec.find("change_summary")->as_string(), "initial package revision");
  const json::Value* blob = rec.find("parquet_blob");
  std::vector<std::string> blob_keys;
  for (const auto& m : blob->members()) blob_keys.push_back(m.key);
  EXPECT_EQ(blob_keys, (std::vector<std::string>{"relative_path", "media_type", "byte_count", "content_hash"}));
  EXPECT_EQ(blob->find("media_type")->as_string(), "application/vnd.apache.parquet");
  EXPECT_EQ(rec.find("metadata_blob")->find("media_type")->as_string(), "application/json");
  EXPECT_EQ(rec.find("metadata_blob")->find("relative_path")->as_string(), "metadata.json");
}

// The length check ends only this helper, which is enough to keep the loop from reading past the
// shorter column. Cells go through `las_values_equal` because the sample holds a NaN, which
// compares unequal to itself as a plain double.
void expect_same_cells(const std::vector<LasValue>& a, const std::vector<LasValue>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(las_values_equal(&a[i], &b[i])) << "row " << i;
}

TEST(PackageWriter, ReopensIntoTheSameDocument) {
  auto tmp = t::temp_dir();
  LasFile doc = sample();
  // Gives the GR header a value of its own, so that the comparison of `value` below has a number
  // to carry through the package.
  doc.curves.items[1].value = LasValue(3.25);
  auto session = write_bundle(doc, tmp / "p");
  const LasFile& back = session.file();
  EXPECT_EQ(back.summary, doc.summary);
  EXPECT_EQ(back.provenance, doc.provenance);
  EXPECT_EQ(back.encoding, doc.encoding);
  EXPECT_EQ(back.index, doc.index);
  EXPECT_EQ(back.index_unit, doc.index_unit);
  EXPECT_EQ(back.version, doc.version);
  EXPECT_EQ(back.well, doc.well);
  EXPECT_EQ(back.params, doc.params);
  EXPECT_EQ(back.other, doc.other);
  EXPECT_EQ(back.extra_sections, doc.extra_sections);
  EXPECT_EQ(back.issues, doc.issues);
  ASSERT_EQ(back.curves.len(), doc.curves.len());
  EXPECT_EQ(back.curves.mnemonic_case, doc.curves.mnemonic_case);
  for (std::size_t i = 0; i < doc.curves.len(); ++i) {
    SCOPED_TRACE(doc.curves.items[i].mnemonic);
    const auto& a = doc.curves.items[i];
    const auto& b = back.curves.items[i];
    EXPECT_EQ(b.mnemonic, a.mnemonic);
    EXPECT_EQ(b.original_mnemonic, a.original_mnemonic);
    EXPECT_EQ(b.unit, a.unit);
    EXPECT_EQ(b.value, a.value);
    EXPECT_EQ(b.description, a.description);
    expect_same_cells(b.data, a.data);
  }
  EXPECT_EQ(session.table.column_names(), doc.keys());
  EXPECT_EQ(session.root, tmp / "p");
}

// Even an empty folder counts as existing when overwriting is off. The check comes before any
// folder is created, so the refused root must not gain a history folder.
TEST(PackageWriter, ExistingRootIsRefusedAndLeftAlone) {
  auto tmp = t::temp_dir();
  fs::path root = tmp / "exists";
  files::create_dirs(root);
  try {
    write_bundle(sample(), root);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Storage error: output directory '" + root.string() + "' already exists");
  }
  EXPECT_TRUE(entries(root).empty());
}

// Fails the N-th copy or rename of the file layer (counting both), once.
int g_steps_before_failure = 0;
// Counts down across copies and renames alike: set to 3, it goes to 2, then 1, and throws when the
// third call brings it to 0. At 0 the first condition stops it, so the steps that undo the write
// are not failed as well.
void fail_at_counted_step(const fs::path&, const fs::path&) {
  if (g_steps_before_failure > 0 && --g_steps_before_failure == 0) throw LasError::os(ENOSPC);
}

// Tries each failure point in turn without having to know how many there are: step 1 fails the
// first copy or rename, step 2 the second, and so on until a write gets through.
TEST(PackageWriter, FailedNewPackageLeavesNoFolderAndCanBeRunAgain) {
  namespace hooks = quarvel_platform::fs::test_hooks;
  auto tmp = t::temp_dir();
  fs::path root = tmp / "out" / "a.laspkg";
  int failures = 0;
  for (int step = 1;; ++step) {
    SCOPED_TRACE(step);
    g_steps_before_failure = step;
    hooks::before_copy = fail_at_counted_step;
    hooks::before_rename = fail_at_counted_step;
    bool failed = false;
    // A fresh root each time, so the write has created the folder itself and must remove it on
    // failure.
    try {
      write_package(sample(), root);
    } catch (const LasError& e) {
      failed = true;
      EXPECT_EQ(e.kind(), LasErrorKind::Io);
    }
    // Cleared before anything else runs, because the retry below goes through the same file layer
    // and has to be undisturbed.
    hooks::before_copy = nullptr;
    hooks::before_rename = nullptr;
    // The chosen step lies beyond the last one the write takes, so nothing failed and the sweep is
    // complete.
    if (!failed) break;
    ++failures;
    // Only the folder the write created goes; its parent stays.
    EXPECT_FALSE(files::exists_no_follow(root));
    EXPECT_TRUE(files::exists(tmp / "out"));
    // The same write then succeeds.
    write_package(sample(), root);
    // Clears the successful retry, otherwise the next pass would be refused for an existing root
    // instead of reaching its failure point.
    files::remove_tree(root);
    // Ends the sweep if writes keep failing for a reason other than the countdown.
    ASSERT_LT(step, 50);
  }
  // Counts the failure points that were met. With four of them, steps 1 to 4 fail and step 5 ends
  // the loop; fewer would mean that the hooks no longer cover the write's copies and renames.
  EXPECT_GE(failures, 4);
}

// One way to spoil a fresh sample, and the full message expected for it.
struct BadDoc {
  const char* name;
  std::function<void(LasFile&)> edit;
  const char* message;
};

TEST(PackageWriter, DocumentChecksComeFirst) {
  const std::vector<BadDoc> cases = {
      {"no curves", [](LasFile& f) { f.curves.items.clear(); }, "LAS file must contain at least one curve"},
      {"index missing",
       [](LasFile& f) {
         // Both new curves have ten rows, so the only thing wrong is that the index still names
         // DEPT while the curve is called DEPTH.
         f.curves = quarvel_core::asset::SectionItems<quarvel_core::asset::CurveItem>::from_items(
             {t::curve("DEPTH", t::ramp(10, 1, 1)), t::curve("GR", t::ramp(10, 1, 1))},
             quarvel_core::asset::MnemonicCase::Preserve);
       },
       "index curve 'DEPT' is missing from LAS curves"},
      {"unequal rows", [](LasFile& f) { f.curves.items[1].data.pop_back(); }, "curve 'GR' has 9 rows but expected 10"},
      {"canonical rule", [](LasFile& f) { f.index.raw_mnemonic = " "; },
       "index descriptor must preserve the original mnemonic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tmp = t::temp_dir();
    LasFile f = sample();
    c.edit(f);
    // Both modes share the same guard, and it runs before the root is looked at or created, so
    // neither may leave a folder behind.
    for (bool overwrite : {false, true}) {
      fs::path root = tmp / (overwrite ? "o" : "n");
      try {
        overwrite ? write_package_overwrite(f, root) : write_bundle(f, root);
        ADD_FAILURE() << "written";
      } catch (const LasError& e) {
        EXPECT_EQ(e.kind(), LasErrorKind::Validation);
        EXPECT_EQ(e.message(), c.message);
      }
      EXPECT_FALSE(files::exists_no_follow(root));
    }
  }
}

TEST(PackageWriter, OverwriteRecordsParentAndDiff) {
  auto tmp = t::temp_dir();
  fs::path root = tmp / "p";
  // The root exists but holds no package: opening it fails, the failure is swallowed, and the
  // write goes on without a previous document or a parent.
  files::create_dirs(root);
  auto first = write_package_overwrite(sample(), root);
  json::Value r1 = record_of(root, first.revision.text);
  EXPECT_TRUE(r1.find("parent_revision_id")->is_null());
  EXPECT_EQ(r1.find("change_summary")->as_string(), "initial package revision");
  EXPECT_EQ(json::to_compact(*r1.find("diff_summary")), json::to_compact(PackageDiffSummary{}));

  LasFile changed = sample();
  // Two separate cells of one curve. The diff keeps a count and the outer rows, so rows 3 and 7
  // give a count of 2 with first 3 and last 7, although rows 4 to 6 are unchanged.
  changed.curves.items[1].data[3] = LasValue(-1.0);
  changed.curves.items[1].data[7] = LasValue(-2.0);
  auto second = write_package_overwrite(changed, root);
  EXPECT_NE(second.revision, first.revision);
  json::Value r2 = record_of(root, second.revision.text);
  EXPECT_EQ(r2.find("parent_revision_id")->as_string(), first.revision.text);
  EXPECT_EQ(r2.find("change_summary")->as_string(), "updated 1 curve value ranges");  // cell values are not metadata
  EXPECT_EQ(json::to_compact(*r2.find("diff_summary")->find("modified_curves")),
            R"([{"curve_name":"GR","changed_value_count":2,"first_changed_row":3,"last_changed_row":7}])");
  EXPECT_EQ(revision_dirs(root).size(), 2u);
  EXPECT_EQ(second.file().curves.items[1].data[3], LasValue(-1.0));
  // Overwriting keeps the package's identity, while every opening compared here gets a session of
  // its own.
  EXPECT_EQ(first.package_id, second.package_id);
  EXPECT_NE(first.session_id, second.session_id);
}

// Byte-identical writes in one second get the same natural identifier; the
// existing revision must survive and no record may name itself as parent.
TEST(PackageWriter, IdenticalWritesInOneSecondKeepEveryRevision) {
  auto tmp = t::temp_dir();
  fs::path root = tmp / "p";
  std::vector<std::string> ids;
  bool collided = false;
  // The clock can't be set, so identical writes repeat until two neighbours carry the same second.
  // One pair is enough, and 40 attempts bound the wait.
  for (int i = 0; i < 40 && !collided; ++i) {
    auto s = write_package_overwrite(sample(), root);
    ids.push_back(s.revision.text);
    if (ids.size() >= 2) {
      auto a = record_of(root, ids[ids.size() - 2]).find("created_at_unix_seconds")->as_u64_raw();
      auto b = record_of(root, ids.back()).find("created_at_unix_seconds")->as_u64_raw();
      collided = a == b;
    }
  }
  ASSERT_TRUE(collided) << "no two writes landed in one second";
  std::set<std::string> distinct(ids.begin(), ids.end());
  // The first write of a second hashes the plain seed. The next one finds that folder taken and
  // hashes the seed with ":1" added, so the identifiers stay distinct although the content and
  // time are equal.
  EXPECT_EQ(distinct.size(), ids.size());
  EXPECT_EQ(revision_dirs(root).size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    json::Value r = record_of(root, ids[i]);
    EXPECT_EQ(r.find("revision_id")->as_string(), ids[i]);
    if (i == 0) {
      EXPECT_TRUE(r.find("parent_revision_id")->is_null());
    } else {
      // The parents must form a chain in writing order, also across the pair that shares a second.
      EXPECT_EQ(r.find("parent_revision_id")->as_string(), ids[i - 1]);
      EXPECT_EQ(r.find("change_summary")->as_string(), "initial package revision");  // nothing changed
    }
    EXPECT_TRUE(files::exists(package_history_revisions_dir(root) / ids[i] / "curves.parquet"));
  }
  EXPECT_EQ(current_package_head_revision(root).text, ids.back());
}

TEST(PackageWriter, DocumentWithoutRowsOpensAgain) {
  auto tmp = t::temp_dir();
  // Zero rows is valid, unlike zero curves: each curve has 0 cells, which equals the row count of
  // 0.
  LasFile f = t::document({t::curve("GR", {})}, 0);
  auto s = write_bundle(f, tmp / "p");
  EXPECT_EQ(s.summary().row_count, 0u);
  EXPECT_EQ(s.file().keys(), (std::vector<std::string>{"DEPT", "GR"}));
  EXPECT_TRUE(s.file().curves.items[1].data.empty());
  auto again = open_package(tmp / "p");
  // Column names have to come from the stored file itself, as there are no cells to infer them
  // from.
  EXPECT_EQ(again.table.column_names(), (std::vector<std::string>{"DEPT", "GR"}));
}

// The replacement fails on the curve file after "metadata.json" was already
// replaced: the previous version must stay visible and readable.
TEST(PackageWriter, FailedReplacementLeavesThePreviousVersion) {
  auto tmp = t::temp_dir();
  fs::path root = tmp / "p";
  auto first = write_package_overwrite(sample(), root);
  std::string old_meta = files::read_bytes(metadata_path(root));
  std::string old_curves = files::read_bytes(curves_path(root));

  // Blocks each build target in turn. With "metadata.next" the first build fails; with
  // "curves.next" the metadata has already been built beside its target. Neither case replaces a
  // visible file, because both builds come before the replacement.
  for (const char* blocked : {"metadata.next", "curves.next"}) {
    SCOPED_TRACE(blocked);
    files::create_dirs(root / blocked / "occupied");  // an unwritable temporary target
    LasFile changed = sample();
    // Both passes write the same content, so if they fall within one second the second must take
    // the next free identifier for the revision count below to hold.
    changed.curves.items[1].data[0] = LasValue(1234.0);
    try {
      write_package_overwrite(changed, root);
      FAIL();
    } catch (const LasError& e) {
      EXPECT_EQ(e.kind(), LasErrorKind::Io);
      // The text of the system error must survive the conversion, so that the cause can be read
      // from the message.
      EXPECT_NE(e.display().find("Is a directory"), std::string::npos) << e.display();
    }
    EXPECT_EQ(files::read_bytes(metadata_path(root)), old_meta);
    EXPECT_EQ(files::read_bytes(curves_path(root)), old_curves);
    auto reopened = open_package(root);
    // The head moves last, so it still names the first revision although a newer one has been
    // recorded.
    EXPECT_EQ(reopened.revision, first.revision);
    EXPECT_EQ(reopened.file().curves.items[1].data[0], sample().curves.items[1].data[0]);
    files::remove_tree(root / blocked);
  }
  // The new revisions were recorded; the history only grows.
  EXPECT_EQ(revision_dirs(root).size(), 3u);
  // The blocking folders were removed by the test, so a leftover would be a file that the failed
  // write had built and not cleaned up.
  for (const auto& e : entries(root)) EXPECT_EQ(e.find(".next"), std::string::npos) << e;
}

TEST(PackageWriter, FailedFirstReplacementRemovesFilesThatHadNoBackup) {
  auto tmp = t::temp_dir();
  fs::path root = tmp / "p";
  // The root exists beforehand, so the failed write must not remove it. There are no visible files
  // yet either, and a metadata file left alone would look like half a package.
  files::create_dirs(root / "curves.next" / "occupied");
  EXPECT_THROW(write_package_overwrite(sample(), root), LasError);
  EXPECT_FALSE(files::exists(metadata_path(root)));
  EXPECT_FALSE(files::exists(curves_path(root)));
  // Writing the head is the final step and is never reached here.
  EXPECT_FALSE(files::exists(package_history_head_path(root)));
}

TEST(PackageWriter, HeadIsReplacedByRename) {
  auto tmp = t::temp_dir();
  fs::path root = tmp / "p";
  write_package_overwrite(sample(), root);
  struct stat before {};
  ASSERT_EQ(::stat(package_history_head_path(root).c_str(), &before), 0);
  // A blocked head.tmp fails the write before the old head is touched.
  files::create_dirs(package_history_root(root) / "head.tmp" / "x");
  // Read after the block is in place and before the failing write, so the comparison covers that
  // write alone.
  std::string old_head = files::read_bytes(package_history_head_path(root));
  LasFile changed = sample();
  changed.other = "changed";
  EXPECT_THROW(write_package_overwrite(changed, root), LasError);
  EXPECT_EQ(files::read_bytes(package_history_head_path(root)), old_head);
  // Frees the temporary name; the same document can then be written normally.
  files::remove_tree(package_history_root(root) / "head.tmp");
  auto s = write_package_overwrite(changed, root);
  struct stat after {};
  ASSERT_EQ(::stat(package_history_head_path(root).c_str(), &after), 0);
  // The old head exists until the rename, so the new file can't have been given the same inode;
  // equal numbers would mean that the head was rewritten in place.
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed into place
  EXPECT_EQ(current_package_head_revision(root), s.revision);
  EXPECT_FALSE(files::exists(package_history_root(root) / "head.tmp"));
}

TEST(PackageWriter, DebugEvents) {
  auto tmp = t::temp_dir();
  std::vector<std::string> seen;
  // The subscriber holds a reference to `seen`, so it has to be cleared before this test returns.
  set_debug_subscriber([&](std::string_view target, std::string_view event, std::string_view package) {
    seen.push_back(fmt::format("{}|{}|{}", target, event, package));
  });
  fs::path root = tmp / "p";
  write_bundle(sample(), root);
  set_debug_subscriber(nullptr);
  std::string r = root.string();
  // One opening event only: a write without overwrite doesn't load a previous document, so the
  // event comes from the reopening at the end.
  EXPECT_EQ(seen, (std::vector<std::string>{"quarvel_package::storage|writing LAS package|" + r,
                                            "quarvel_package::storage|opening LAS package|" + r}));
}

TEST(PackageWriter, BlobHashMatchesAnIndependentSipHash) {
  // Values from Python's hash() with PYTHONHASHSEED=0 (SipHash-1-3, zero
  // keys) over prefix, 0xFF, the length as u64 little endian and the bytes.
  EXPECT_EQ(stable_blob_hash("metadata-blob", ""), "metadata-blob-af2aafceb8ea0802");
  EXPECT_EQ(stable_blob_hash("metadata-blob", "{}"), "metadata-blob-d72ccbd22a4fa966");
  std::string all;
  // Covers zero bytes and bytes above 0x7F. The length of 256 also needs the second byte of the
  // little-endian count: it is stored as 00 01 followed by six zero bytes.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(stable_blob_hash("parquet-blob", all), "parquet-blob-393f0c43d1a1d6bd");
}

// The file form reads in blocks; it must give the hash of the bytes whole.
TEST(PackageWriter, BlobHashOfAFileEqualsTheHashOfItsBytes) {
  auto tmp = t::temp_dir();
  std::string big;
  // 3 MiB and 5 bytes, so the data ends inside an 8-byte hash word. The pattern keeps the low byte
  // of i * 131 / 8, giving 0, 16, 32, 49 for the first four, so blocks swapped or dropped would
  // change the hash.
  for (std::size_t i = 0; i < (std::size_t{3} << 20) + 5; ++i) big.push_back(static_cast<char>(i * 131 >> 3));
  // The same file is rewritten for each size, starting with an empty one, where the length still
  // has to enter the hash.
  for (const std::string& bytes : {std::string(), std::string("{}"), big}) {
    const fs::path f = tmp / "blob";
    files::write_bytes(f, bytes);
    const auto [size, hash] = stable_blob_file_hash("parquet-blob", f);
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(hash, stable_blob_hash("parquet-blob", bytes));
  }
  // A file that can't be read must throw; it must not pass for an empty one.
  EXPECT_THROW(stable_blob_file_hash("parquet-blob", tmp / "missing"), LasError);
}

// A script recomputes every revision's blob sizes, hashes and identifier
// from the files alone.
TEST(PackageWriter, RevisionIdentitiesRecomputeFromTheFiles) {
  auto tmp = t::temp_dir();
  fs::path root = tmp / "p";
  write_package_overwrite(sample(), root);
  LasFile changed = sample();
  // Different content gives the two revisions different seeds even within one second. Both
  // identifiers then come from the plain seed, which is the only form the script recomputes.
  changed.other = "second";
  write_package_overwrite(changed, root);
  fs::path script = tmp / "check.py";
  // Python's hash is signed, so the script masks it to 64 bits before printing 16 hex digits. Blob
  // hashes put the length before the data, while identifiers have no length and end with another
  // 0xFF.
  files::write_bytes(script, R"py(
import json, os, struct, sys
def h(b): return '%016x' % (hash(b) & (2**64 - 1))
def blob(prefix, data): return prefix + '-' + h(prefix.encode() + b'\xff' + struct.pack('<Q', len(data)) + data)
def sid(prefix, text): return prefix + '-' + h(prefix.encode() + b'\xff' + text.encode() + b'\xff')
root = sys.argv[1]
revs = os.path.join(root, '.quarvel', 'revisions')
count = 0
for rid in sorted(os.listdir(revs)):
    d = os.path.join(revs, rid)
    rec = json.load(open(os.path.join(d, 'revision.json')))
    m = open(os.path.join(d, 'metadata.json'), 'rb').read()
    p = open(os.path.join(d, 'curves.parquet'), 'rb').read()
    assert rec['metadata_blob']['byte_count'] == len(m)
    assert rec['parquet_blob']['byte_count'] == len(p)
    assert rec['metadata_blob']['content_hash'] == blob('metadata-blob', m), rid
    assert rec['parquet_blob']['content_hash'] == blob('parquet-blob', p), rid
    seed = '%s:%s:%d' % (rec['metadata_blob']['content_hash'], rec['parquet_blob']['content_hash'],
                         rec['created_at_unix_seconds'])
    assert rec['revision_id'] == rid == sid('package-revision', seed), rid
    count += 1
head = json.load(open(os.path.join(root, '.quarvel', 'head.json')))['current_revision_id']
assert open(os.path.join(root, 'metadata.json'), 'rb').read() == open(os.path.join(revs, head, 'metadata.json'), 'rb').read()
print('ok', count)
)py");
  // The seed variable is read when the interpreter starts, so it is set on the command line. Error
  // output is merged into the pipe so that a failed assertion shows up in the test message.
  std::string cmd = "PYTHONHASHSEED=0 /usr/bin/python3 " + script.string() + " " + root.string() + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << out;
  // The count matters: a script that found no revisions would also exit with 0.
  EXPECT_EQ(out, "ok 2\n");
}

}  // namespace
