/*
 * Compares hashes computed from a stream with those of a walk over the same tree on disk. The
 * tests feed the first file's bytes to StreamedTreeHash, write that file to disk separately, and
 * call finish once the tree is there. Agreement with walk_hash therefore covers both the streamed
 * bytes and the entries that finish reads from disk. Streams that break the order or the length
 * must give no result and leave no mirror behind.
 */
#include "quarvel_platform/hash/streamed_tree_hash.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"

namespace quarvel_platform::hash {
namespace {
namespace streamed_tree_hash_test {

namespace stdfs = std::filesystem;

std::string walk_hash(std::string_view prefix, const stdfs::path& root) {
  ContentHasher h;
  h.text(prefix);
  hash_tree_into(root, "", h);
  return h.finish(prefix);
}

// The span borrows the string's storage. A temporary argument lives to the end of the full
// statement, which is enough for write, while write_shared needs an owner that lives on.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A store-like tree: a large first file written in pieces, small files and a
// folder written after it.
TEST(StreamedTreeHash, EqualsTheWalkOfTheFinishedTree) {
  fs::TempDir dir = fs::TempDir::create("quarvel-streamed-hash-");
  const stdfs::path root = dir.path() / "store";
  fs::create_directories(root / "segy-export");
  std::string data(3 * HashFeed::kChunkBytes + 12345, '\0');
  // The shifted term changes every 8192 bytes; i * 7 alone would repeat every 256 bytes, and
  // chunks hashed in the wrong order could go unnoticed.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + (i >> 13));
  const std::size_t zero_at = HashFeed::kChunkBytes / 2, zero_len = 100000;
  std::fill_n(data.begin() + zero_at, zero_len, '\0');

  StreamedTreeHash streamed({"asset-data", "other"}, "amplitude.bin", data.size());
  streamed.write(0, as_bytes(data.substr(0, zero_at)));
  streamed.zeros(zero_at, zero_len);
  for (std::size_t at = zero_at + zero_len; at < data.size(); at += 999999)
    streamed.write(at, as_bytes(data.substr(at, 999999)));
  fs::write_file(root / "amplitude.bin", data);
  fs::write_file(root / "manifest.json", "{}");
  fs::write_file(root / "segy-export" / "headers.bin", "h");
  EXPECT_TRUE(streamed.streaming());
  const auto result = streamed.finish(root);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->hashes, (std::vector<std::string>{walk_hash("asset-data", root), walk_hash("other", root)}));
  // The 3 is two bytes of manifest.json plus one of headers.bin.
  EXPECT_EQ(result->byte_count, data.size() + 3);
}

// Anything but the whole file in order gives nothing: the caller hashes the
// tree from disk instead.
TEST(StreamedTreeHash, GivesUpOnAnythingButTheWholeFileInOrder) {
  fs::TempDir dir = fs::TempDir::create("quarvel-streamed-hash-");
  const stdfs::path root = dir.path() / "store";
  fs::create_directories(root);
  const std::string data(1000, 'x');
  fs::write_file(root / "amplitude.bin", data);
  struct Case {
    const char* name;
    void (*feed)(StreamedTreeHash&, const std::string&);
    const char* first_name;
  };
  // In "gap" offset 1 arrives where 0 is next, and in "overlap" offset 0 arrives where 1000 is
  // next, so accept refuses both at once. "short" feeds 999 bytes in order and is caught only when
  // finish compares them with the length of 1000.
  const Case cases[] = {
      {"gap", [](StreamedTreeHash& h, const std::string& d) { h.write(1, as_bytes(d.substr(1))); }, "amplitude.bin"},
      {"short", [](StreamedTreeHash& h, const std::string& d) { h.write(0, as_bytes(d.substr(1))); }, "amplitude.bin"},
      {"overlap",
       [](StreamedTreeHash& h, const std::string& d) {
         h.write(0, as_bytes(d));
         h.write(0, as_bytes(d.substr(0, 1)));
       },
       "amplitude.bin"},
      {"abandoned",
       [](StreamedTreeHash& h, const std::string& d) {
         h.write(0, as_bytes(d));
         h.abandon();
       },
       "amplitude.bin"},
      {"not the first entry", [](StreamedTreeHash& h, const std::string& d) { h.write(0, as_bytes(d)); }, "z.bin"},
  };
  for (const Case& c : cases) {
    StreamedTreeHash streamed({"asset-data"}, c.first_name, data.size());
    c.feed(streamed, data);
    // z.bin is streamed whole and exists with the right length, so only its place behind
    // amplitude.bin makes finish refuse it.
    if (std::string(c.first_name) != "amplitude.bin") fs::write_file(root / c.first_name, data);
    EXPECT_FALSE(streamed.finish(root)) << c.name;
    fs::remove_file(root / "z.bin");
  }
}

// Buffers handed over instead of copied, and a mirror written beside the
// hashers: the same hashes, a mirror that reads back as the file (the run of
// zeros included), and every buffer let go once the hash is finished.
TEST(StreamedTreeHash, HandedOverBuffersAndTheMirror) {
  fs::TempDir dir = fs::TempDir::create("quarvel-streamed-hash-");
  const stdfs::path root = dir.path() / "store";
  fs::create_directories(root);
  // Three pieces come to 49 to 51 bytes more than kChunkBytes, so piece borders drift against
  // chunk borders instead of lining up.
  const std::size_t piece = HashFeed::kChunkBytes / 3 + 17, pieces = 3 * HashFeed::kQueueSize;
  std::string data(piece * pieces, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + (i >> 11));
  const std::size_t zero_piece = 5;
  std::fill_n(data.begin() + zero_piece * piece, piece, '\0');
  const stdfs::path mirror = dir.path() / "mirror.bin";

  std::vector<std::shared_ptr<const std::string>> owners;
  {
    StreamedTreeHash streamed({"asset-data"}, "amplitude.bin", data.size(), &mirror);
    for (std::size_t k = 0; k < pieces; ++k) {
      if (k == zero_piece) {
        streamed.zeros(k * piece, piece);
        continue;
      }
      auto owner = std::make_shared<const std::string>(data.substr(k * piece, piece));
      // This reference is the one that remains at the end: a count above 1 there would mean the
      // feed still holds the buffer.
      owners.push_back(owner);
      streamed.write_shared(k * piece, owner, as_bytes(*owner));
    }
    fs::write_file(root / "amplitude.bin", data);
    const auto result = streamed.finish(root);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->hashes, std::vector<std::string>{walk_hash("asset-data", root)});
    EXPECT_TRUE(result->mirrored);
  }
  // Read after streamed is destroyed, which also shows that a completed mirror outlives the object
  // that wrote it.
  EXPECT_EQ(fs::read_file(mirror), data);
  for (const auto& owner : owners) EXPECT_EQ(owner.use_count(), 1);
}

TEST(StreamedTreeHash, MirrorIsNotCompleteWhenTheStreamIsNot) {
  fs::TempDir dir = fs::TempDir::create("quarvel-streamed-hash-");
  const stdfs::path root = dir.path() / "store";
  fs::create_directories(root);
  const std::string data(1000, 'x');
  fs::write_file(root / "amplitude.bin", data);
  const stdfs::path mirror = dir.path() / "mirror.bin";
  {
    // A file there already is never taken over.
    fs::write_file(mirror, "keep");
    // The exclusive create fails before anything is written, and a constructor that throws runs no
    // destructor of its own, so the unlink there cannot touch the old file.
    EXPECT_THROW(StreamedTreeHash({"asset-data"}, "amplitude.bin", data.size(), &mirror), std::system_error);
    EXPECT_EQ(fs::read_file(mirror), "keep");
    fs::remove_file(mirror);
  }
  StreamedTreeHash streamed({"asset-data"}, "amplitude.bin", data.size(), &mirror);
  streamed.write(0, as_bytes(data.substr(0, 500)));
  // 500 is next, so offset 600 breaks the stream, although the file on disk is complete and has
  // the declared length.
  streamed.write(600, as_bytes(data.substr(600)));
  EXPECT_FALSE(streamed.finish(root));
  // An incomplete mirror does not stay to take room.
  EXPECT_FALSE(stdfs::exists(mirror));
  // Without a mirror nothing is said to be mirrored.
  StreamedTreeHash plain({"asset-data"}, "amplitude.bin", data.size());
  plain.write(0, as_bytes(data));
  const auto result = plain.finish(root);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->mirrored);
}

}  // namespace streamed_tree_hash_test
}  // namespace
}  // namespace quarvel_platform::hash
