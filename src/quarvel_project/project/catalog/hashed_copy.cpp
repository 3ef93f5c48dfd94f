/*
 * Copies a file or directory tree and computes its content hashes in the same pass, so file data
 * is read once for both. copy_path_hashed creates the root of the copy, and copy_below walks the
 * entries in name order, giving one hasher per prefix each entry's path, kind and content. File
 * bytes pass through one shared feed to the hashers and are written from the same buffers to the
 * target. The result also carries a stamp built from file metadata, which tree_stamp can compute
 * again later for comparison. An error leaves what was already copied in place.
 */
#include "quarvel_project/project/catalog/hashed_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/owned_fd.hpp"
#include "quarvel_platform/hash/hash_feed.hpp"
#include "quarvel_platform/hash/streamed_tree_hash.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"

namespace quarvel_project::project::inline catalog {

using quarvel_core::LasError;
namespace pfs = quarvel_platform::fs;
using pfs::OwnedFd;

namespace {

constexpr std::size_t kChunkBytes = quarvel_platform::hash::HashFeed::kChunkBytes;
using ParallelFeed = quarvel_platform::hash::HashFeed;

[[noreturn]] void fail_os() { throw LasError::os(errno); }

// A write may take fewer bytes than asked: with 10 to write and 4 taken, the next round writes the
// remaining 6.
void write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail_os();
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Fills `buf` as far as the file allows; the bytes read.
std::size_t read_chunk(int fd, char* buf, std::size_t capacity) {
  // Short reads are joined, so a count below `capacity` means the end of the file was reached, and
  // 0 means nothing was left.
  std::size_t got = 0;
  while (got < capacity) {
    const ssize_t r = ::read(fd, buf + got, capacity - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail_os();
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// Holds the hashers and the feed that fills them with file bytes. Code that touches the hashers
// directly drains the feed first, so that path, kind and size enter the hash in order with the
// content around them.
class TreeCopier {
 public:
  explicit TreeCopier(std::span<const std::string_view> prefixes) {
    hashers_.resize(prefixes.size());
    for (std::size_t i = 0; i < prefixes.size(); ++i) hashers_[i].text(prefixes[i]);
    try {
      feed_ = std::make_unique<ParallelFeed>(hashers_);
    } catch (const std::system_error& e) {
      throw LasError::os(e.code());
    }
  }

  void text(std::string_view s) {
    feed_->drain();
    for (auto& h : hashers_) h.text(s);
  }

  // A streamed tree hash that also gets the content of the file about to be copied.
  void also_stream_to(quarvel_platform::hash::StreamedTreeHash* sink) { sink_ = sink; }

  void copy_file(const fs::path& from, const fs::path& to) {
    if (pfs::test_hooks::before_copy) pfs::test_hooks::before_copy(from, to);
    OwnedFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) fail_os();
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) fail_os();
    // O_EXCL makes an existing target an error instead of overwriting it. The source's permission
    // bits are still subject to the umask.
    OwnedFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777));
    if (out.get() < 0) fail_os();
    const auto expected = static_cast<std::uint64_t>(st.st_size);
    feed_->drain();
    // The size is hashed ahead of the bytes, so the file must deliver exactly that many. With 10
    // expected, a file grown to 12 stops the loop before the excess chunk is published, and one
    // cut to 6 ends early; both throw below.
    for (auto& h : hashers_) h.bytes_header(expected);
    std::uint64_t seen = 0;
    for (;;) {
      char* buf = feed_->next_buffer();
      const std::size_t n = read_chunk(in.get(), buf, kChunkBytes);
      if (n == 0) break;
      seen += n;
      if (seen > expected) break;
      feed_->publish(n);
      write_all(out.get(), buf, n);
      // `seen` already includes this chunk, so its offset is `seen - n`: after chunks of 8 and 4
      // bytes, the second starts at 8.
      if (sink_) sink_->write(seen - n, {reinterpret_cast<const std::uint8_t*>(buf), n});
    }
    if (sink_ && seen != sink_->length()) sink_->abandon();
    // The sink serves one file only; the next copy_file must not stream into it.
    sink_ = nullptr;
    if (seen != expected)
      throw LasError::io(fmt::format("file '{}' changed size while it was hashed", path_text(from)));
    // Closed explicitly because a write error may surface only at close.
    if (const int err = out.close()) throw LasError::os(err);
    byte_count_ += expected;
  }

  HashedCopy finish(const fs::path& to) {
    feed_->drain();
    HashedCopy out;
    out.byte_count = byte_count_;
    // Taken after the last write, since adding entries changes a directory's times.
    out.stamp = tree_stamp(to);
    return out;
  }

  std::vector<ProjectContentHasher>& hashers() { return hashers_; }

 private:
  std::vector<ProjectContentHasher> hashers_;
  // Declared after `hashers_` so that it is destroyed before the hashers it feeds.
  std::unique_ptr<ParallelFeed> feed_;
  std::uint64_t byte_count_ = 0;
  quarvel_platform::hash::StreamedTreeHash* sink_ = nullptr;
};

std::string join_relative(const std::string& rel, const std::string& name) {
  return rel.empty() ? name : rel + "/" + name;
}

std::string link_target(const fs::path& path, const struct stat& st) {
  std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
  // readlink adds no terminator, so the length comes from its result: a 5-byte target gets a
  // 6-byte buffer, cut back to 5.
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) fail_os();
  target.resize(static_cast<std::size_t>(n));
  return target;
}

std::vector<std::string> entry_names(const fs::path& dir) {
  try {
    return pfs::sorted_entry_names(dir);
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

// Entries in ascending byte order, parents first, as the content hash walks them.
void copy_below(TreeCopier& copier, const fs::path& from, const fs::path& to, const std::string& rel,
                quarvel_platform::hash::StreamedTreeHash* first_file) {
  for (const std::string& name : entry_names(from)) {
    const fs::path src = from / name;
    const fs::path dst = to / name;
    const std::string entry_rel = join_relative(rel, name);
    struct stat st {};
    // lstat keeps links as links: their target text is copied and hashed, not what they point to.
    if (::lstat(src.c_str(), &st) != 0) fail_os();
    if (S_ISLNK(st.st_mode)) {
      const std::string target = link_target(src, st);
      if (::symlink(target.c_str(), dst.c_str()) != 0) fail_os();
      copier.text(project_hash_relative_text(entry_rel));
      copier.text("link");
      copier.text(target);
    } else if (S_ISDIR(st.st_mode)) {
      if (::mkdir(dst.c_str(), 0777) != 0) fail_os();
      copier.text(project_hash_relative_text(entry_rel));
      copier.text("dir");
      // Passes no `first_file`, as only a file directly below the root can match it.
      copy_below(copier, src, dst, entry_rel, nullptr);
    } else if (S_ISREG(st.st_mode)) {
      copier.text(project_hash_relative_text(entry_rel));
      copier.text("file");
      if (first_file && rel.empty() && name == first_file->first_name()) copier.also_stream_to(first_file);
      copier.copy_file(src, dst);
    } else {
      throw LasError::os(ENOTSUP);
    }
  }
}

void stamp_into(std::string& out, const std::string& rel, const struct stat& st) {
  // Inode and change time are included, so a file replaced by one of equal size and modification
  // time still alters the stamp.
  out += fmt::format("{}\n{:o} {} {} {} {}.{} {}.{}\n", rel, st.st_mode, st.st_dev, st.st_ino, st.st_size,
                     st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
}

void stamp_below(std::string& out, const fs::path& dir, const std::string& rel) {
  for (const std::string& name : entry_names(dir)) {
    const fs::path child = dir / name;
    const std::string entry_rel = join_relative(rel, name);
    struct stat st {};
    if (::lstat(child.c_str(), &st) != 0) fail_os();
    stamp_into(out, entry_rel, st);
    if (S_ISDIR(st.st_mode)) stamp_below(out, child, entry_rel);
  }
}

}  // namespace

HashedCopy copy_path_hashed(const fs::path& from, const fs::path& to, std::span<const std::string_view> prefixes,
                            quarvel_platform::hash::StreamedTreeHash* first_file) {
  struct stat st {};
  // Unlike the entries below it, a root that is a link is followed. A missing source fails here,
  // before any folder is created.
  if (::stat(from.c_str(), &st) != 0) fail_os();
  if (to.has_parent_path()) files::create_dirs(to.parent_path());
  TreeCopier copier(prefixes);
  // The root is hashed with an empty path, then its kind, in the same shape as the entries.
  copier.text("");
  if (S_ISDIR(st.st_mode)) {
    if (::mkdir(to.c_str(), 0777) != 0) fail_os();
    copier.text("dir");
    copy_below(copier, from, to, "", first_file);
  } else if (S_ISREG(st.st_mode)) {
    copier.text("file");
    copier.copy_file(from, to);
  } else {
    throw LasError::os(ENOTSUP);
  }
  HashedCopy out = copier.finish(to);
  // finish() has drained the feed, so the hashers are complete; hashes come out in the order of
  // `prefixes`.
  for (std::size_t i = 0; i < prefixes.size(); ++i) out.hashes.push_back(copier.hashers()[i].finish(prefixes[i]));
  return out;
}

std::string tree_stamp(const fs::path& path) {
  std::string out;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) fail_os();
  stamp_into(out, "", st);
  if (S_ISDIR(st.st_mode)) stamp_below(out, path, "");
  return out;
}

}  // namespace quarvel_project::project::inline catalog
