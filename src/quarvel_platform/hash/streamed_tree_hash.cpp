#include "quarvel_platform/hash/streamed_tree_hash.hpp"

#include <sys/stat.h>

#include "quarvel_platform/fs/files.hpp"

namespace quarvel_platform::hash {

StreamedTreeHash::StreamedTreeHash(std::vector<std::string> prefixes, std::string first_name, std::uint64_t length)
    : prefixes_(std::move(prefixes)), first_name_(std::move(first_name)), length_(length) {
  hashers_.resize(prefixes_.size());
  // The walk up to the first file's content: the root ("" and "dir"), then
  // the file's name, kind and length.
  for (std::size_t i = 0; i < prefixes_.size(); ++i) {
    ContentHasher& h = hashers_[i];
    h.text(prefixes_[i]);
    h.text("");
    h.text("dir");
    h.text(relative_hash_text(first_name_));
    h.text("file");
    h.bytes_header(length_);
  }
  feed_ = std::make_unique<HashFeed>(hashers_);
}

StreamedTreeHash::~StreamedTreeHash() = default;

void StreamedTreeHash::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (broken_ || bytes.empty()) return;
  if (offset != next_ || bytes.size() > length_ - next_) {
    broken_ = true;
    return;
  }
  feed_->feed(bytes.data(), bytes.size());
  next_ += bytes.size();
}

void StreamedTreeHash::zeros(std::uint64_t offset, std::uint64_t n) {
  std::lock_guard lock(mutex_);
  if (broken_ || n == 0) return;
  if (offset != next_ || n > length_ - next_) {
    broken_ = true;
    return;
  }
  feed_->feed_zeros(n);
  next_ += n;
}

void StreamedTreeHash::abandon() {
  std::lock_guard lock(mutex_);
  broken_ = true;
}

bool StreamedTreeHash::streaming() const {
  std::lock_guard lock(mutex_);
  return !broken_;
}

std::optional<StreamedTreeHash::Result> StreamedTreeHash::finish(const std::filesystem::path& root) {
  std::lock_guard lock(mutex_);
  if (broken_ || next_ != length_) return std::nullopt;
  feed_->drain();
  feed_.reset();
  broken_ = true;  // the hashers move on past the file: finish once
  const std::vector<std::string> names = fs::sorted_entry_names(root);
  struct stat st {};
  if (names.empty() || names.front() != first_name_ || ::lstat((root / first_name_).c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != length_)
    return std::nullopt;
  Result out;
  out.byte_count = length_;
  for (std::size_t k = 1; k < names.size(); ++k) {
    const std::filesystem::path entry = root / names[k];
    for (ContentHasher& h : hashers_) hash_tree_into(entry, names[k], h);
    fs::walk_tree(entry, [&](const fs::WalkEntry& e) {
      if (e.kind == fs::EntryKind::File) out.byte_count += e.size;
    });
  }
  for (std::size_t i = 0; i < prefixes_.size(); ++i) out.hashes.push_back(hashers_[i].finish(prefixes_[i]));
  return out;
}

}  // namespace quarvel_platform::hash
