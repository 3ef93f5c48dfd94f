/*
 * Builds a stable 64-bit hash of texts, byte strings and file trees by feeding framed pieces into
 * one running SipHash state. For a tree, the walk's callback feeds each entry's path, then a kind
 * word, then the link target or the file content, so the order of these calls is part of the
 * result. After a throw the hasher has already taken in part of the tree, and its state stands for
 * no complete input.
 */
#include "quarvel_platform/hash/content_hash.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::hash {

void ContentHasher::text(std::string_view s) {
  hasher_.update(s);
  // 0xFF occurs nowhere in valid UTF-8, so for such text the end mark cannot be mistaken for
  // content: "ab", "c" and "a", "bc" feed different bytes.
  hasher_.update_byte(0xff);
}

void ContentHasher::bytes_header(std::uint64_t length) {
  unsigned char le[8];
  // Shifts give the same bytes whatever the host's byte order: a length of 258 becomes 02 01
  // followed by six zeros.
  for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(length >> (8 * i));
  hasher_.update(le, 8);
}

void ContentHasher::bytes(std::string_view b) {
  bytes_header(b.size());
  hasher_.update(b);
}

std::string ContentHasher::finish(std::string_view prefix) const {
  return fmt::format("{}-{:016x}", prefix, hasher_.finish());
}

ChangedWhileHashed::ChangedWhileHashed(std::filesystem::path p)
    : std::runtime_error("file changed size while it was hashed"), path_(std::move(p)) {}

std::string relative_hash_text(std::string_view rel) {
  std::string text = text::lossy_utf8(std::string(rel));
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

void hash_file_content(const std::filesystem::path& path, ContentHasher& h) {
  std::uint64_t expected = 0;
  // The length is fed ahead of the content and cannot be corrected later, so it is compared with
  // the count actually read: 10 announced and 12 read throws.
  const std::uint64_t seen = fs::read_file_blocks(
      path,
      [&](std::uint64_t size) {
        expected = size;
        h.bytes_header(size);
      },
      [&](std::string_view block) { h.raw(block.data(), block.size()); });
  if (seen != expected) throw ChangedWhileHashed(path);
}

std::uint64_t hash_folder_entry_into(const std::filesystem::path& folder, const std::string& name,
                                     ContentHasher& hasher) {
  const std::filesystem::path entry = folder / name;
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), "stat " + entry.string());
  // A link is fed here in the same three pieces as the walk's callback below uses, so both routes
  // give the same hash.
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(entry.c_str(), target.data(), target.size());
    if (n < 0) throw std::system_error(errno, std::generic_category(), "read link " + entry.string());
    // readlink writes no terminator and returns the length, so the buffer is cut to it before
    // hashing; otherwise the padding zeros would be hashed too.
    target.resize(static_cast<std::size_t>(n));
    hasher.text(relative_hash_text(name));
    hasher.text("link");
    hasher.text(target);
    return 0;
  }
  std::uint64_t bytes = 0;
  const std::string base(name);
  fs::walk_tree(entry, [&](const fs::WalkEntry& e) {
    // The entry itself has an empty relative path and takes the bare name; below "src", "a/b"
    // becomes "src/a/b".
    const std::string rel = e.relative_path.empty() ? base : base + "/" + e.relative_path;
    hasher.text(relative_hash_text(rel));
    switch (e.kind) {
      case fs::EntryKind::Folder: hasher.text("dir"); break;
      case fs::EntryKind::Link:
        hasher.text("link");
        hasher.text(e.link_target);
        break;
      case fs::EntryKind::File:
        hasher.text("file");
        hash_file_content(e.path, hasher);
        bytes += e.size;
        break;
    }
  });
  return bytes;
}

void hash_tree_into(const std::filesystem::path& path, std::string_view root_rel, ContentHasher& hasher) {
  const std::string base(root_rel);
  fs::walk_tree(path, [&](const fs::WalkEntry& e) {
    // An empty root must not add a leading slash: "a" stays "a", while under root "x" it becomes
    // "x/a".
    const std::string rel = e.relative_path.empty() ? base
                            : base.empty()          ? e.relative_path
                                                    : base + "/" + e.relative_path;
    hasher.text(relative_hash_text(rel));
    switch (e.kind) {
      case fs::EntryKind::Folder: hasher.text("dir"); break;
      case fs::EntryKind::Link:
        hasher.text("link");
        hasher.text(e.link_target);
        break;
      case fs::EntryKind::File:
        hasher.text("file");
        hash_file_content(e.path, hasher);
        break;
    }
  });
}

}  // namespace quarvel_platform::hash
