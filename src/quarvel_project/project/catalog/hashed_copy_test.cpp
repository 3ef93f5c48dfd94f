/*
 * Checks copy_path_hashed and tree_stamp on real trees in scratch folders. The first test builds a
 * source per case, copies it once per prefix set, compares the two trees entry by entry, and holds
 * the returned hashes, byte count and stamp against separate walks. The second covers refusals: an
 * existing target, a missing source and a fifo. The last changes one store step by step and
 * expects a new stamp each time.
 */
#include "quarvel_project/project/catalog/hashed_copy.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "quarvel_core/files.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"

namespace quarvel_project::project {
namespace {

using testing::scratch_dir;
namespace pfs = quarvel_platform::fs;

// Every entry of a tree: a file's bytes and permission bits, a folder, a link's target.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  pfs::walk_tree(root, [&](const pfs::WalkEntry& e) {
    struct stat st {};
    ::lstat(e.path.c_str(), &st);
    // The mask drops the file type and keeps the mode bits, so a 0600 file holding "x" becomes
    // "600:x" and a copy that loses permissions compares unequal.
    if (e.kind == pfs::EntryKind::File)
      out[e.relative_path] = fmt::format("{:o}:", st.st_mode & 07777) + quarvel_core::files::read_bytes(e.path);
    else if (e.kind == pfs::EntryKind::Folder) out[e.relative_path] = "/";
    else out[e.relative_path] = "-> " + e.link_target;
  });
  return out;
}

// Bytes that differ between chunks, so swapped or repeated chunks show up. 131 * i alone repeats
// every 256 bytes; i / 4099 shifts that slowly. Byte 0 is 0, while byte 8388608 is 2046 & 0xff =
// 254.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
  return s;
}

TEST(HashedCopy, CopiesTheTreeAndHashesItAsTheWalkDoes) {
  constexpr std::size_t kChunk = std::size_t{8} << 20;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // builds the source at the path
  };
  const std::vector<Case> cases = {
      {"a single file", [](const fs::path& p) { testing::write_text(p, "abc"); }},
      {"an empty file", [](const fs::path& p) { testing::write_text(p, ""); }},
      {"an empty folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"a file of exactly one chunk", [&](const fs::path& p) { testing::write_text(p, pattern(kChunk)); }},
      {"a store: chunks and a tail, names out of creation order, a link, a nested folder",
       [&](const fs::path& p) {
         fs::create_directories(p / "horizons");
         testing::write_text(p / "manifest.json", "{}");
         testing::write_text(p / "amplitude.bin", pattern(2 * kChunk + 4097));
         testing::write_text(p / "horizons/top.values.f32le", pattern(40));
         // Byte order puts 'B' (0x42) before 'a' (0x61), though this file is created after the
         // lower-case ones.
         testing::write_text(p / "B-upper", "upper case sorts first");
         ::chmod((p / "B-upper").c_str(), 0600);
         // A relative target, so the copied link must carry the same text; tree_of compares that
         // text and not what it points to.
         fs::create_symlink("manifest.json", p / "link");
         fs::create_directories(p / "empty");
       }},
      {"a name that is not UTF-8",
       [](const fs::path& p) {
         fs::create_directories(p);
         // 0xff and 0xfe occur in no valid UTF-8 text, so the name has to pass through as raw
         // bytes.
         testing::write_text(p / std::string("n\xff\xfe.bin"), "x");
       }},
  };
  // With no prefixes the hashes must come back empty, while the tree, byte count and stamp are
  // still checked.
  const std::vector<std::vector<std::string_view>> prefix_sets = {
      {}, {"asset-data"}, {"asset-data", "seismic-source", "third"}};
  for (const auto& c : cases) {
    auto dir = scratch_dir();
    const fs::path from = dir / "from";
    c.make(from);
    for (std::size_t k = 0; k < prefix_sets.size(); ++k) {
      // A fresh target for each set, since an existing one is refused. Its parent folder is not
      // there either, so the copy has to create it.
      const fs::path to = dir / fmt::format("out{}/copy", k);
      const auto& prefixes = prefix_sets[k];
      const HashedCopy copy = copy_path_hashed(from, to, prefixes);
      EXPECT_EQ(tree_of(to), tree_of(from)) << c.name;
      ASSERT_EQ(copy.hashes.size(), prefixes.size()) << c.name;
      for (std::size_t i = 0; i < prefixes.size(); ++i) {
        EXPECT_EQ(copy.hashes[i], stable_project_path_hash(prefixes[i], to)) << c.name << " " << prefixes[i];
        EXPECT_EQ(copy.hashes[i], stable_project_path_hash(prefixes[i], from)) << c.name << " " << prefixes[i];
      }
      EXPECT_EQ(copy.byte_count, path_byte_count(from)) << c.name;
      // Compared with the copy and not the source, because a stamp holds inodes and change times,
      // which differ between the two. The checks above only read the copy, so its stamp still
      // holds.
      EXPECT_EQ(copy.stamp, tree_stamp(to)) << c.name;
    }
  }
}

TEST(HashedCopy, RefusesATargetThatExistsAndSourcesItCannotCopy) {
  auto dir = scratch_dir();
  testing::write_text(dir / "from/a", "a");
  const std::vector<std::string_view> prefixes{"asset-data"};
  fs::create_directories(dir / "existing");
  testing::write_text(dir / "existing/stale", "kept");
  EXPECT_THROW(copy_path_hashed(dir / "from", dir / "existing", prefixes), quarvel_core::LasError);
  // What was there is left as it was, and nothing merged in.
  EXPECT_EQ(testing::read_text(dir / "existing/stale"), "kept");
  EXPECT_FALSE(fs::exists(dir / "existing/a"));
  EXPECT_THROW(copy_path_hashed(dir / "missing", dir / "out", prefixes), quarvel_core::LasError);
  // A fifo is neither file, folder nor link. The target is a new name, so the refusal cannot come
  // from an existing one.
  ASSERT_EQ(::mkfifo((dir / "from/fifo").c_str(), 0600), 0);
  EXPECT_THROW(copy_path_hashed(dir / "from", dir / "out2", prefixes), quarvel_core::LasError);
}

TEST(HashedCopy, TheStampChangesWithAnyRewriteOfTheTree) {
  auto dir = scratch_dir();
  const fs::path store = dir / "store";
  testing::write_text(store / "amplitude.bin", "0123");
  testing::write_text(store / "manifest.json", "{\"version\": 1}");
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // Run in order on the same store: the fourth case removes the file the third one adds. The first
  // two keep the size, so size alone could not reveal them.
  const std::vector<Case> cases = {
      {"a file replaced by a rename, same size",
       [&] { quarvel_core::files::write_file_atomic(store / "manifest.json", "{\"version\": 2}"); }},
      {"a file rewritten in place, same size", [&] { testing::write_text(store / "amplitude.bin", "3210"); }},
      {"an entry added", [&] { testing::write_text(store / "extra", ""); }},
      {"an entry removed", [&] { fs::remove(store / "extra"); }},
  };
  for (const auto& c : cases) {
    const std::string before = tree_stamp(store);
    EXPECT_EQ(tree_stamp(store), before) << c.name;
    // Change times are coarser than a fast rewrite; a tick apart tells them apart.
    ::usleep(20000);
    c.change();
    EXPECT_NE(tree_stamp(store), before) << c.name;
  }
}

}  // namespace
}  // namespace quarvel_project::project
