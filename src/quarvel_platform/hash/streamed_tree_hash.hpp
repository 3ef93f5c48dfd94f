#pragma once
// The content hash of a folder tree whose first entry (in byte order) is one
// large file written front to back, computed while it is written: the file's
// bytes are hashed on threads of their own as the writer hands them over,
// and the rest of the tree (small files written later) is read once the tree
// is complete. A writer that leaves a gap or writes out of order only costs
// the streaming: `finish` then gives nothing and the caller hashes the tree
// from disk.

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

namespace quarvel_platform::hash {

class StreamedTreeHash {
 public:
  // One hash per prefix of the tree whose first entry is the file
  // `first_name`, `length` bytes long once written.
  StreamedTreeHash(std::vector<std::string> prefixes, std::string first_name, std::uint64_t length);
  StreamedTreeHash(const StreamedTreeHash&) = delete;
  StreamedTreeHash& operator=(const StreamedTreeHash&) = delete;
  ~StreamedTreeHash();

  const std::string& first_name() const { return first_name_; }
  std::uint64_t length() const { return length_; }

  // The bytes at `offset` of the file. Bytes that continue the file in
  // order are hashed; anything else gives up the streaming.
  void write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // `n` zero bytes at `offset` (a range left as the file was created).
  void zeros(std::uint64_t offset, std::uint64_t n);
  // Gives up the streaming (the file was changed some other way).
  void abandon();
  bool streaming() const;

  struct Result {
    std::vector<std::string> hashes;  // one per prefix, in order
    std::uint64_t byte_count = 0;     // the sizes of every file of the tree, summed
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
  std::unique_ptr<HashFeed> feed_;
};

}  // namespace quarvel_platform::hash
