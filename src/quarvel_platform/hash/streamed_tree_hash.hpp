#pragma once
// The content hash of a folder tree whose first entry (in byte order) is one
// large file written front to back, computed while it is written: the file's
// bytes are hashed on threads of their own as the writer hands them over,
// and the rest of the tree (small files written later) is read once the tree
// is complete. A writer that leaves a gap or writes out of order only costs
// the streaming: `finish` then gives nothing and the caller hashes the tree
// from disk.
//
// The same stream can also be written into a mirror: a second file of the
// same bytes, written on a thread of its own beside the hashers, for a copy
// of the tree that would otherwise be made after it (a file system without
// shared extents copies every byte again).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarvel_platform/hash/content_hash.hpp"
#include "quarvel_platform/hash/hash_feed.hpp"
#include "quarvel_platform/hash/resumable_tree_hash.hpp"

namespace quarvel_platform::hash {

class StreamedTreeHash {
 public:
  // One hash per prefix of the tree whose first entry is the file
  // `first_name`, `length` bytes long once written.
  // With `mirror`, that file is created (it must not exist; mode 0600) and
  // receives the same bytes; throws std::system_error when it cannot be made.
  // It stays only when `finish` reports it complete; otherwise it is removed
  // as soon as that is known (or with this object).
  StreamedTreeHash(std::vector<std::string> prefixes, std::string first_name, std::uint64_t length,
                   const std::filesystem::path* mirror = nullptr);
  StreamedTreeHash(const StreamedTreeHash&) = delete;
  StreamedTreeHash& operator=(const StreamedTreeHash&) = delete;
  ~StreamedTreeHash();

  const std::string& first_name() const { return first_name_; }
  std::uint64_t length() const { return length_; }

  // The bytes at `offset` of the file. Bytes that continue the file in
  // order are hashed; anything else gives up the streaming.
  void write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // The same without a copy: `owner` keeps `bytes` alive and unchanged
  // until the hashers (and the mirror) have taken them.
  void write_shared(std::uint64_t offset, std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);
  // `n` zero bytes at `offset` (a range left as the file was created).
  void zeros(std::uint64_t offset, std::uint64_t n);
  // Gives up the streaming (the file was changed some other way).
  void abandon();
  bool streaming() const;

  struct Result {
    std::vector<std::string> hashes;  // one per prefix, in order
    std::uint64_t byte_count = 0;     // the sizes of every file of the tree, summed
    // The mirror holds exactly the first file's bytes (every byte written,
    // nothing failed); false without a mirror.
    bool mirrored = false;
    // Per prefix, the state after the first file (resumable_tree_hash.hpp).
    std::vector<FirstFileState> first;
  };
  // The hashes of the tree at `root`, the same as a walk of it from disk, or
  // nothing when the file was not streamed whole or is not the tree's first
  // entry with its length. Failures reading the rest throw as hash_tree_into.
  std::optional<Result> finish(const std::filesystem::path& root);

 private:
  std::vector<std::string> prefixes_;
  std::string first_name_;
  std::uint64_t length_ = 0;
  mutable std::mutex mutex_;
  std::uint64_t next_ = 0;
  bool broken_ = false;
  std::vector<ContentHasher> hashers_;
  class MirrorSink;
  std::unique_ptr<MirrorSink> mirror_;
  std::unique_ptr<HashFeed> feed_;
  bool accept(std::uint64_t offset, std::uint64_t n);
};

}  // namespace quarvel_platform::hash
