#include "quarvel_platform/hash/resumable_tree_hash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/hash/content_hash.hpp"
#include "quarvel_platform/hash/streamed_tree_hash.hpp"

namespace quarvel_platform::hash {
namespace {
namespace resumable_tree_hash_test {

namespace stdfs = std::filesystem;

std::string walk_hash(std::string_view prefix, const stdfs::path& root) {
  ContentHasher h;
  h.text(prefix);
  hash_tree_into(root, "", h);
  return h.finish(prefix);
}

std::uint64_t tree_bytes(const stdfs::path& root) {
  std::uint64_t n = 0;
  fs::walk_tree(root, [&](const fs::WalkEntry& e) {
    if (e.kind == fs::EntryKind::File) n += e.size;
  });
  return n;
}

std::string pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * (2 * seed + 1) + (i >> 11));
  return s;
}

// Store-like trees, each with what a later revision changes beside its
// first file.
struct Tree {
  const char* name;
  std::function<void(const stdfs::path&)> make;
  bool first_is_file;
};

const Tree kTrees[] = {
    {"dense store",
     [](const stdfs::path& r) {
       fs::write_file(r / "amplitude.bin", pattern(3 * 1048576 + 13, 1));
       fs::write_file(r / "manifest.json", "{\"format\":\"qmvol\"}");
       fs::create_directories(r / "horizons");
       fs::write_file(r / "horizons" / "manifest.json", "{}");
     },
     true},
    {"sparse store",
     [](const stdfs::path& r) {
       // Holes read as zeros; the occupancy marks the live traces.
       const int fd = ::open((r / "amplitude.bin").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(::ftruncate(fd, 5 * 1048576 + 7), 0);
       ASSERT_EQ(::pwrite(fd, "live", 4, 3 * 1048576), 4);
       ::close(fd);
       fs::write_file(r / "manifest.json", "{}");
       fs::write_file(r / "occupancy.bin", std::string("\1\0\0\1", 4));
     },
     true},
    {"first entry a link",
     [](const stdfs::path& r) {
       stdfs::create_symlink("manifest.json", r / "a-link");
       fs::write_file(r / "manifest.json", "{}");
     },
     false},
    {"first entry a folder",
     [](const stdfs::path& r) {
       fs::create_directories(r / "a");
       fs::write_file(r / "a" / "f", "f");
       fs::write_file(r / "b", "b");
     },
     false},
};

// The walk that keeps the state after the first file is the walk; resuming
// from that state after the rest of the tree changed is the walk of the
// changed tree, reading only the rest.
TEST(ResumableTreeHash, ResumedWalkEqualsTheWalkFromTheStart) {
  for (const Tree& t : kTrees) {
    fs::TempDir dir = fs::TempDir::create("quarvel-resumable-hash-");
    const stdfs::path root = dir.path() / "store";
    fs::create_directories(root);
    t.make(root);
    const TreeHashResult full = hash_tree_keeping_first(root, "asset-data");
    EXPECT_EQ(full.hash, walk_hash("asset-data", root)) << t.name;
    EXPECT_EQ(full.byte_count, tree_bytes(root)) << t.name;
    ASSERT_EQ(full.first.has_value(), t.first_is_file) << t.name;
    if (!full.first) continue;
    EXPECT_EQ(full.first->name, "amplitude.bin");

    // A new horizon and a rewritten manifest beside the same first file.
    fs::create_directories(root / "horizons");
    fs::write_file(root / "horizons" / "top.values.f32le.bin", pattern(4000, 3));
    fs::write_file(root / "manifest.json", "{\"rewritten\":true}");
    const auto resumed = resume_tree_hash(root, "asset-data", *full.first);
    ASSERT_TRUE(resumed) << t.name;
    EXPECT_EQ(resumed->hash, walk_hash("asset-data", root)) << t.name;
    EXPECT_EQ(resumed->byte_count, tree_bytes(root)) << t.name;
    EXPECT_EQ(resumed->first, full.first) << t.name;
  }
}

// A state kept for another first file does not apply: renamed, resized, or
// no longer the first entry.
TEST(ResumableTreeHash, StateOfAnotherFirstFileIsRefused) {
  fs::TempDir dir = fs::TempDir::create("quarvel-resumable-hash-");
  const stdfs::path root = dir.path() / "store";
  fs::create_directories(root);
  fs::write_file(root / "amplitude.bin", pattern(100000, 5));
  fs::write_file(root / "manifest.json", "{}");
  const FirstFileState first = *hash_tree_keeping_first(root, "asset-data").first;

  FirstFileState other_name = first;
  other_name.name = "amplitudes.bin";
  EXPECT_FALSE(resume_tree_hash(root, "asset-data", other_name));
  FirstFileState other_size = first;
  other_size.size += 1;
  EXPECT_FALSE(resume_tree_hash(root, "asset-data", other_size));
  FirstFileState torn = first;
  torn.state.tail_bytes = 9;
  EXPECT_FALSE(resume_tree_hash(root, "asset-data", torn));
  EXPECT_FALSE(resume_tree_hash(root / "amplitude.bin", "asset-data", first)) << "not a folder";
  fs::write_file(root / "Amplitude.bin", "sorts first");
  EXPECT_FALSE(resume_tree_hash(root, "asset-data", first));
}

// A copy of the first file elsewhere (another inode, the same bytes) is
// known by its bytes against the kept state; one byte changed, another size
// or another prefix is not.
TEST(ResumableTreeHash, AFirstFileIsKnownByItsBytesWherever) {
  for (const Tree& t : kTrees) {
    if (!t.first_is_file) continue;
    fs::TempDir dir = fs::TempDir::create("quarvel-resumable-hash-");
    const stdfs::path root = dir.path() / "store";
    fs::create_directories(root);
    t.make(root);
    const FirstFileState first = *hash_tree_keeping_first(root, "asset-data").first;
    const stdfs::path copy = dir.path() / "copied";
    fs::create_directories(copy);
    fs::copy_file(root / "amplitude.bin", copy / "amplitude.bin");
    EXPECT_TRUE(holds_first_file(copy, "asset-data", first)) << t.name;
    EXPECT_FALSE(holds_first_file(copy, "seismic-source", first)) << t.name;
    std::string bytes = fs::read_file(copy / "amplitude.bin");
    bytes[bytes.size() / 2] ^= 1;
    fs::write_file(copy / "amplitude.bin", bytes);
    EXPECT_FALSE(holds_first_file(copy, "asset-data", first)) << t.name;
    fs::write_file(copy / "amplitude.bin", bytes + "x");
    EXPECT_FALSE(holds_first_file(copy, "asset-data", first)) << t.name;
    fs::remove_file(copy / "amplitude.bin");
    EXPECT_FALSE(holds_first_file(copy, "asset-data", first)) << t.name;
  }
}

// The streamed hash of a writer hands out the same state as a walk.
TEST(ResumableTreeHash, StreamedHashKeepsTheSameState) {
  fs::TempDir dir = fs::TempDir::create("quarvel-resumable-hash-");
  const stdfs::path root = dir.path() / "store";
  fs::create_directories(root);
  const std::string data = pattern(2 * HashFeed::kChunkBytes + 99, 7);
  StreamedTreeHash streamed({"asset-data"}, "amplitude.bin", data.size());
  streamed.write(0, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  fs::write_file(root / "amplitude.bin", data);
  fs::write_file(root / "manifest.json", "{}");
  const auto result = streamed.finish(root);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->first.size(), 1u);
  EXPECT_EQ(result->first.front(), hash_tree_keeping_first(root, "asset-data").first);
}

// A hasher resumed from a state at any cut of the stream ends where one fed
// the whole stream ends; a state whose tail does not fit is refused.
TEST(SipHasherState, ResumingAtAnyCutEqualsOneRun) {
  const std::string stream = pattern(200, 9);
  SipHasher13 whole;
  whole.update(stream);
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SipHasher13 head;
    head.update(stream.data(), cut);
    SipHasher13 rest = SipHasher13::resume(head.state());
    rest.update(stream.data() + cut, stream.size() - cut);
    ASSERT_EQ(rest.finish(), whole.finish()) << cut;
  }
  SipHasher13 h;
  h.update("abc");
  auto s = h.state();
  s.tail_bytes = 2;
  EXPECT_THROW(SipHasher13::resume(s), std::invalid_argument);
}

}  // namespace resumable_tree_hash_test
}  // namespace
}  // namespace quarvel_platform::hash
