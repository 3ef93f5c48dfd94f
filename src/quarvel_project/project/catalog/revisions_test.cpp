/*
 * Checks how project content is hashed, staged, turned into immutable-looking revision folders and
 * listed back from the catalog. The hash tests compare the C++ results with a Python script, with
 * streams built by hand and with one another, so a change to the byte layout shows up in more than
 * one place. The revision tests share a fixture holding a fresh project and follow one path: stage
 * a version, choose its primary blob, build the revision by moving the staging folder, then insert
 * its row as a separate step. Reading is tested with rows written straight into the catalog, so
 * that their JSON can be incomplete.
 */
#include "quarvel_project/project/catalog/revisions.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
using testing::scratch_dir;
using testing::TempDir;
namespace json = quarvel_platform::json;

// An independent computation of the content hashes, by Python (whose bytes
// hash with PYTHONHASHSEED=0 is SipHash-1-3 with zero keys).
const char* kPythonHasher = R"py(
import os, sys
def text(s): return s.encode('utf-8', 'surrogateescape') + b'\xff'
def blob(b): return len(b).to_bytes(8, 'little') + b
def walk(base, path):
    rel = os.path.relpath(path, base)
    rel = '' if rel == '.' else rel
    out = text(rel.replace('\\', '/'))
    if os.path.isdir(path):
        out += text('dir')
        for name in sorted(os.listdir(os.fsencode(path))):
            out += walk(base, os.path.join(path, os.fsdecode(name)))
    else:
        with open(path, 'rb') as f: out += text('file') + blob(f.read())
    return out
mode, prefix, arg = sys.argv[1], sys.argv[2], sys.argv[3]
stream = text(prefix) + (blob(open(arg, 'rb').read()) if mode == 'blob' else walk(arg, arg))
print('%s-%016x' % (prefix, hash(stream) & (2**64 - 1)))
)py";

// Writes the script into the scratch folder on first use and returns the one line it prints. The
// script lies beside the tree being hashed, never inside it, or it would become part of the hash.
// Paths are passed in single quotes, so they must not contain one.
std::string python_hash(const TempDir& dir, const std::string& mode, const std::string& prefix, const fs::path& p) {
  fs::path script = dir / "hasher.py";
  if (!fs::exists(script)) testing::write_text(script, kPythonHasher);
  // The fixed seed is essential: without it Python salts the hash of bytes in each process and no
  // result could be compared.
  std::string cmd =
      fmt::format("PYTHONHASHSEED=0 /usr/bin/python3 '{}' {} '{}' '{}'", script.string(), mode, prefix, p.string());
  FILE* f = ::popen(cmd.c_str(), "r");
  // This text can't equal a hash, so a failed launch shows up as a failed comparison in the
  // calling test.
  if (!f) return "popen failed";
  char buf[256] = {};
  std::string out;
  while (std::fgets(buf, sizeof buf, f)) out += buf;
  ::pclose(f);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(ContentHashes, AgreeWithAnIndependentComputation) {
  auto dir = scratch_dir();
  fs::path tree = dir / "tree";
  // Names whose byte order differs from creation order and from case-folded order.
  testing::write_text(tree / "b.bin", std::string("\x00\x01\xff", 3));
  // In byte order the top level reads B.txt (0x42), a (0x61), b.bin (0x62), empty (0x65), then the
  // accented name (0xc3). Ignoring case would put B.txt after a, and creation order would put
  // b.bin first.
  testing::write_text(tree / "B.txt", "upper");
  // An empty file still adds its path, the "file" marker and a zero length to the stream.
  testing::write_text(tree / "a/z.txt", "");
  testing::write_text(tree / "\xc3\xa9t\xc3\xa9.txt", "accent");
  testing::write_text(tree / "a/y/deep.txt", std::string(70000, 'q'));
  // An empty folder adds its path and the "dir" marker, so it affects the tree's hash although it
  // adds no bytes to the count.
  fs::create_directories(tree / "empty");
  EXPECT_EQ(stable_project_path_hash("asset-data", tree), python_hash(dir, "tree", "asset-data", tree));
  // When the root is itself a file, its relative path is empty, so the name b.bin doesn't enter
  // the hash.
  EXPECT_EQ(stable_project_path_hash("asset-data", tree / "b.bin"),
            python_hash(dir, "tree", "asset-data", tree / "b.bin"));
  // A blob's stream is just the prefix and the length-prefixed bytes, with no path or kind. The
  // lambda first writes the same bytes to a file because the script reads its input from a path.
  EXPECT_EQ(stable_project_blob_hash("asset-manifest", "{\"a\":1}"), [&] {
    testing::write_text(dir / "m.json", "{\"a\":1}");
    return python_hash(dir, "blob", "asset-manifest", dir / "m.json");
  }());
  // Only file contents count, 70014 bytes here; names and folders add nothing.
  EXPECT_EQ(path_byte_count(tree), 3u + 5u + 0u + 6u + 70000u);

  // The same tree elsewhere hashes alike.
  fs::path copy = dir / "elsewhere/copy";
  // Only paths relative to the root enter the stream, so the different absolute location must not
  // matter.
  files::copy_path(tree, copy);
  EXPECT_EQ(stable_project_path_hash("asset-data", copy), stable_project_path_hash("asset-data", tree));
}

// Spells out the stream in the order it must be fed: prefix, relative path, kind, then the
// contents for a file. Reordering or dropping a part would change the hashes computed for the same
// content.
TEST(ContentHashes, FileAndEmptyFolderStreams) {
  auto dir = scratch_dir();
  testing::write_text(dir / "f", "xyz");
  ProjectContentHasher file;
  file.text("asset-data");
  // The root's relative path is empty but is still fed as a text of its own.
  file.text("");
  file.text("file");
  file.bytes("xyz");
  EXPECT_EQ(stable_project_path_hash("asset-data", dir / "f"), file.finish("asset-data"));

  fs::create_directories(dir / "empty");
  ProjectContentHasher empty;
  empty.text("asset-data");
  empty.text("");
  empty.text("dir");
  EXPECT_EQ(stable_project_path_hash("asset-data", dir / "empty"), empty.finish("asset-data"));
  EXPECT_EQ(path_byte_count(dir / "empty"), 0u);
  EXPECT_EQ(stable_project_path_hash("p", dir / "empty").substr(0, 2), "p-");
  // The prefix "p", a dash and 16 hexadecimal digits make 18 characters, so leading zeros must be
  // kept.
  EXPECT_EQ(stable_project_path_hash("p", dir / "empty").size(), 18u);
}

// Hashing bytes in memory must give what hashing a file of those bytes gives, so that a writer can
// supply the hash without the file being read again.
TEST(ContentHashes, AFileHashedFromItsBytesMatchesTheHashOfTheFile) {
  auto dir = scratch_dir();
  // Sizes around the file reader's 1 MiB block and the hasher's 8-byte words.
  std::string big((1u << 20) + 13, '\0');
  // The bytes vary with position, repeating every 2048, so misplaced data can show where a run of
  // one letter would hide it. For example, i = 1 gives 7919 >> 3 = 989, kept as the byte 0xDD.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  // The lengths are 0, 1, 3, 7, 8, 1048576 and 1048589. The last one passes the block by 13 bytes,
  // one whole word and five bytes more.
  const std::vector<std::string> cases = {
      "", "x", std::string("\x00\xff\x01", 3), "seven77", "eight888", std::string(1u << 20, 'a'), big};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    fs::path f = dir / fmt::format("f{}", i);
    testing::write_text(f, cases[i]);
    EXPECT_EQ(stable_project_file_hash("asset-data", cases[i]), stable_project_path_hash("asset-data", f))
        << "case " << i;
  }
  // The same byte under the same prefix differs here because a file's stream also carries an empty
  // path and the "file" marker.
  EXPECT_NE(stable_project_file_hash("asset-data", "x"), stable_project_blob_hash("asset-data", "x"));
}

TEST(ContentHashes, MissingPathIsAnIoErrorAndLinkLoopsEnd) {
  auto dir = scratch_dir();
  try {
    stable_project_path_hash("asset-data", dir / "missing");
    // Reached only if the call returns without throwing, which must fail the test.
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "I/O error: No such file or directory (os error 2)");
  }
  EXPECT_THROW(path_byte_count(dir / "missing"), LasError);
  fs::create_directories(dir / "loop/inner");
  testing::write_text(dir / "loop/inner/f", "1");
  // The target is relative to loop/inner, so the link leads back to loop; following it without a
  // limit would never end.
  fs::create_directory_symlink("..", dir / "loop/inner/up");
  EXPECT_NO_THROW(stable_project_path_hash("asset-data", dir / "loop"));
  // Only the single byte of f counts, once, and the link adds nothing.
  EXPECT_EQ(path_byte_count(dir / "loop"), 1u);
}

// Gives each test its own project with one well, one wellbore and one log collection, the records
// that staging a version refers to.
class RevisionStoreTest : public ::testing::Test {
 protected:
  RevisionStoreTest() : project(QuarvelProject::create(dir / "p")) {
    testing::insert_well(project, "well_1", "Alpha");
    testing::insert_wellbore(project, "wb_1", "well_1", "Alpha");
    collection = project.resolve_or_create_collection(WellboreId("wb_1"), AssetKind::Log, "Main");
  }
  // Must stay declared before project, whose initializer uses it; members are also destroyed in
  // reverse, so the project goes before the folder.
  TempDir dir = scratch_dir();
  QuarvelProject project;
  AssetCollectionRecord collection;
};

// Staging the same asset twice must give two empty folders under one parent named after the asset,
// so that two writes never share files.
TEST_F(RevisionStoreTest, StagingFoldersAreFreshAndDistinct) {
  AssetId id("asset_x");
  auto a = stage_project_asset_root(project.root(), id);
  auto b = stage_project_asset_root(project.root(), id);
  EXPECT_NE(a.root, b.root);
  EXPECT_EQ(a.root.parent_path(), project.root() / ".quarvel/staging/asset_x");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(a.root.filename().string().rfind("asset-stage-", 0), 0u);
  EXPECT_TRUE(fs::is_empty(a.root));
}

// Covers the choice of the blob that stands for a revision's data, the conditions for accepting a
// hash supplied by the writer, and the refusal of unusable descriptors.
TEST_F(RevisionStoreTest, PrimaryBlobChoice) {
  auto v = testing::stage_version(project, collection, WellId("well_1"), "1");
  auto ref = asset_primary_blob_ref(v.record.manifest, v.staged.root);
  EXPECT_EQ(ref.relative_path, "curves.parquet");
  EXPECT_EQ(ref.media_type, "application/vnd.apache.parquet");
  EXPECT_EQ(ref.byte_count, 9u);
  EXPECT_EQ(ref.content_hash, stable_project_path_hash("asset-data", v.staged.root / "curves.parquet"));

  // A measure taken from the written bytes stands in for reading the file,
  // but only for that file and while its size still agrees.
  WrittenAssetBlob written{"curves.parquet", 9u, "asset-data-from-the-writer"};
  EXPECT_EQ(asset_primary_blob_ref(v.record.manifest, v.staged.root, &written).content_hash,
            "asset-data-from-the-writer");
  // The size matches but the path doesn't, so the supplied hash is ignored and the file is read.
  WrittenAssetBlob other_file{"metadata.json", 9u, "asset-data-from-the-writer"};
  EXPECT_EQ(asset_primary_blob_ref(v.record.manifest, v.staged.root, &other_file), ref);
  WrittenAssetBlob other_size{"curves.parquet", 10u, "asset-data-from-the-writer"};
  EXPECT_EQ(asset_primary_blob_ref(v.record.manifest, v.staged.root, &other_size), ref);

  AssetManifest only_metadata = v.record.manifest;
  // Metadata is accepted as the primary blob when the manifest lists nothing else.
  only_metadata.bulk_data_descriptors = {{"metadata.json", "application/json", "metadata"}};
  EXPECT_EQ(asset_primary_blob_ref(only_metadata, v.staged.root).relative_path, "metadata.json");

  AssetManifest none = v.record.manifest;
  none.bulk_data_descriptors.clear();
  try {
    asset_primary_blob_ref(none, v.staged.root);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Validation error: asset manifest is missing bulk data descriptors");
  }
  AssetManifest escaping = v.record.manifest;
  // These climb out directly, are absolute, have an empty component, are empty, or climb out after
  // first going down. Expecting a validation error rather than an I/O error shows that the path
  // itself is refused, not merely a file that isn't there.
  for (const char* bad : {"../outside", "/etc/passwd", "a//b", "", "a/../../b"}) {
    SCOPED_TRACE(bad);
    escaping.bulk_data_descriptors = {{bad, "x", "bulk_data"}};
    try {
      asset_primary_blob_ref(escaping, v.staged.root);
      FAIL();
    } catch (const LasError& e) {
      EXPECT_EQ(e.kind(), LasErrorKind::Validation);
    }
  }
}

TEST_F(RevisionStoreTest, BuildMovesTheStagingFolderAndRecordsItsBlobs) {
  auto v = testing::stage_version(project, collection, WellId("well_1"), "1");
  // Everything staged moves, visible or not.
  testing::write_text(v.staged.root / ".quarvel/head.json", "{}");
  // The manifest bytes and the data hash are taken before the build, because the staging folder no
  // longer exists afterwards.
  std::string manifest_bytes = testing::read_text(v.staged.root / "asset_manifest.json");
  auto data_hash = stable_project_path_hash("asset-data", v.staged.root / "curves.parquet");
  auto r = project.build_asset_revision_from_snapshot(v.record, std::nullopt,
                                                      default_asset_diff_summary(AssetKind::Log), v.staged);
  EXPECT_FALSE(fs::exists(v.staged.root));
  // Only the stage itself moves; the asset's parent folder stays behind, empty.
  EXPECT_TRUE(fs::is_empty(v.staged.root.parent_path()));
  // The id derives from the manifest hash, the data hash and the creation second, joined by
  // colons, so changing any of them changes the input of the id.
  EXPECT_EQ(r.revision_id.text,
            quarvel_core::dto::stable_id(
                "asset-revision", fmt::format("{}:{}:{}", stable_project_blob_hash("asset-manifest", manifest_bytes),
                                              data_hash, r.created_at_unix_seconds)));
  EXPECT_EQ(r.package_snapshot_rel_path,
            fmt::format(".quarvel/asset-revisions/{}/{}", v.record.id.text, r.revision_id.text));
  fs::path folder = project.root() / r.package_snapshot_rel_path;
  EXPECT_EQ(testing::list_tree(folder),
            (std::vector<std::string>{".quarvel/", ".quarvel/head.json", "asset_manifest.json", "curves.parquet",
                                      "metadata.json"}));
  EXPECT_EQ(r.metadata_blob, (AssetBlobRef{"asset_manifest.json", "application/json", manifest_bytes.size(),
                                           stable_project_blob_hash("asset-manifest", manifest_bytes)}));
  EXPECT_EQ(r.data_blob.content_hash, data_hash);
  EXPECT_EQ(r.change_summary, "initial log asset revision");
  EXPECT_EQ(r.asset_id, v.record.id);
  EXPECT_EQ(r.logical_asset_id, collection.logical_asset_id);
  // Nothing was written to the catalog.
  EXPECT_EQ(testing::count_rows(project, "SELECT count(*) FROM asset_revisions"), 0);

  // The compact text is kept for comparison with the stored column, which must hold exactly these
  // bytes.
  std::string compact = json::to_compact(r);
  EXPECT_NE(compact.find("\"parent_revision_id\":null"), std::string::npos);
  EXPECT_EQ(json::from_str<AssetRevisionRecord>(compact), r);
  project.insert_asset_revision(r);
  auto db = testing::open_catalog(project);
  auto stmt = db.prepare(
      "SELECT id, asset_id, logical_asset_id, asset_kind, parent_revision_id, revision_json, created_at_unix_seconds "
      "FROM asset_revisions");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.column_text(0), r.revision_id.text);
  EXPECT_EQ(stmt.column_text(3), "log");
  // A missing parent is SQL NULL in its column, while the JSON spells out null.
  EXPECT_EQ(stmt.column_type(4), sqlite::ColumnType::Null);
  EXPECT_EQ(stmt.column_text(5), compact);
  EXPECT_EQ(static_cast<std::uint64_t>(stmt.column_int64(6)), r.created_at_unix_seconds);
  // Ends the open read on this connection before the project writes through the catalog again.
  stmt.reset();
  try {
    // Inserting the same revision twice must fail on its id rather than replace the row.
    project.insert_asset_revision(r);
    FAIL();
  } catch (const LasError& e) {
    EXPECT_EQ(e.display(), "Storage error: project catalog error: UNIQUE constraint failed: asset_revisions.id");
  }
}

TEST_F(RevisionStoreTest, ReadingRevisionsOldestFirst) {
  AssetId id("asset_r");
  EXPECT_EQ(project.current_asset_revision(id), std::nullopt);
  // Writes the row directly, bypassing the record type, so the JSON may lack keys that the
  // serializer would write.
  auto row = [&](const std::string& rev, int created, const std::string& json_text) {
    auto db = testing::open_catalog(project);
    auto stmt = db.prepare("INSERT INTO asset_revisions VALUES (?1, 'asset_r', 'l', 'log', NULL, ?2, ?3)");
    stmt.bind(1, rev).bind(2, json_text).bind(3, static_cast<std::int64_t>(created)).execute();
  };
  // Builds a record without parent_revision_id and with data_blob as an array in field order, to
  // show that both forms are readable. Doubled braces are format escapes; the outer object is left
  // open so that the return can add change_summary before closing it.
  auto record_json = [](const std::string& rev, int created, bool with_change_summary) {
    std::string s = fmt::format(
        R"({{"revision_id":"{}","asset_id":"asset_r","logical_asset_id":"l","asset_kind":"Log",)"
        R"("package_snapshot_rel_path":"x","created_at_unix_seconds":{},)"
        R"("metadata_blob":{{"relative_path":"a","media_type":"b","byte_count":1,"content_hash":"h"}},)"
        R"("data_blob":["a","b",2,"h"],"diff_summary":{{"Log":{{"metadata_changed":false,"row_count_changed":false,)"
        R"("curve_count_changed":false,"curves_added":[],"curves_removed":[],"modified_curves":[]}}}})",
        rev, created);
    return s + (with_change_summary ? R"(,"change_summary":"c"})" : "}");
  };
  // The later revision goes in first, so the expected order can't come from insertion order.
  row("r-late", 300, record_json("r-late", 300, true));
  row("r-early", 100, record_json("r-early", 100, false));
  auto all = project.asset_revisions(id);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].revision_id.text, "r-early");
  // A missing change_summary reads as empty text, and the missing parent below as no value.
  EXPECT_EQ(all[0].change_summary, "");
  EXPECT_EQ(all[0].parent_revision_id, std::nullopt);
  EXPECT_EQ(all[1].data_blob.byte_count, 2u);
  // The current revision is the newest by creation time, 300 against 100.
  EXPECT_EQ(project.current_asset_revision(id)->revision_id.text, "r-late");

  // A stored record without a required key fails the whole listing.
  row("r-bad", 200, R"({"revision_id":"r-bad"})");
  try {
    project.asset_revisions(id);
    FAIL();
  } catch (const LasError& e) {
    // The stored text is 23 characters long, so the error points at its closing brace, where the
    // missing key becomes certain.
    EXPECT_EQ(e.display(),
              "Storage error: project catalog error: Conversion error from type Text at index: 0, missing field "
              "`asset_id` at line 1 column 23");
  }
}

}  // namespace
}  // namespace quarvel_project::project
