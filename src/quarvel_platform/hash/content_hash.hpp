#pragma once
// The stable content hash of the project side: SipHash-1-3 with zero keys
// over framed pieces (a text is its bytes and 0xFF, a byte string its 8-byte
// little-endian length and its bytes), printed "{prefix}-{16 hex}". A file
// tree is fed as a walk: each entry's relative path, its kind ("dir", "file"
// with its content, "link" with its target), entries in ascending byte order,
// parents first, links never followed.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quarvel_platform/hash/siphash.hpp"

namespace quarvel_platform::hash {

class ContentHasher {
 public:
  void text(std::string_view s);
  void bytes(std::string_view b);
  // Feeds the 8-byte length; the caller then feeds exactly that many bytes.
  void bytes_header(std::uint64_t length);
  void raw(const void* data, std::size_t n) { hasher_.update(data, n); }
  std::string finish(std::string_view prefix) const;
  // The running state, and a hasher continuing from one (see SipHasher13).
  SipHasher13::State state() const { return hasher_.state(); }
  static ContentHasher resume(const SipHasher13::State& state) {
    ContentHasher h;
    h.hasher_ = SipHasher13::resume(state);
    return h;
  }

 private:
  SipHasher13 hasher_;
};

// A file whose size changed between its stat and the end of its read.
class ChangedWhileHashed : public std::runtime_error {
 public:
  explicit ChangedWhileHashed(std::filesystem::path p);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A relative path as the walk hashes it: lossy UTF-8, "/" separators.
std::string relative_hash_text(std::string_view rel);

// Feeds the walk of `path` into `hasher`, the root's own relative path being
// `root_rel` (entries below get "{root_rel}/{rel}", or "{rel}" when it is
// empty). Failures throw std::system_error or ChangedWhileHashed.
void hash_tree_into(const std::filesystem::path& path, std::string_view root_rel, ContentHasher& hasher);

// The walk of the entry `name` of the folder `folder`, as the walk of the
// folder feeds it (a link is fed as a link, never followed); returns the
// sizes of its files, summed.
std::uint64_t hash_folder_entry_into(const std::filesystem::path& folder, const std::string& name,
                                     ContentHasher& hasher);

// A file's content as the walk feeds it: its length, then its bytes.
void hash_file_content(const std::filesystem::path& path, ContentHasher& hasher);

}  // namespace quarvel_platform::hash
