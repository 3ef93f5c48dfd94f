#include "quarvel_platform/hash/streamed_tree_hash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "quarvel_platform/fs/files.hpp"

namespace quarvel_platform::hash {

// Writes the stream at its offsets into a file sized to the whole length up
// front, so a skipped run of zeros stays a hole that reads as zeros.
class StreamedTreeHash::MirrorSink final : public HashFeed::Sink {
 public:
  MirrorSink(const std::filesystem::path& path, std::uint64_t length) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "create " + path.string());
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      const int err = errno;
      ::close(fd_);
      ::unlink(path.c_str());
      throw std::system_error(err, std::generic_category(), "size " + path.string());
    }
  }
  // A mirror that is not complete is removed at once: it may hold much of
  // a full disk.
  ~MirrorSink() override {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }

  void write(const char* data, std::size_t n) override {
    while (n > 0 && error_ == 0) {
      const ssize_t k = ::pwrite(fd_, data, n, static_cast<off_t>(offset_));
      if (k < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      data += k;
      n -= static_cast<std::size_t>(k);
      offset_ += static_cast<std::uint64_t>(k);
    }
  }
  void skip(std::uint64_t n) override { offset_ += n; }

  // Once the feed is drained: every byte in place and the file closed.
  bool complete(std::uint64_t length) {
    if (error_ == 0 && ::close(fd_) != 0) error_ = errno;
    fd_ = -1;
    kept_ = error_ == 0 && offset_ == length;
    return kept_;
  }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
  int fd_ = -1;
  int error_ = 0;
  std::uint64_t offset_ = 0;
};

StreamedTreeHash::StreamedTreeHash(std::vector<std::string> prefixes, std::string first_name, std::uint64_t length,
                                   const std::filesystem::path* mirror)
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
  if (mirror) mirror_ = std::make_unique<MirrorSink>(*mirror, length_);
  feed_ = std::make_unique<HashFeed>(hashers_, mirror_.get());
}

StreamedTreeHash::~StreamedTreeHash() {
  // The feed's threads use the mirror: they stop first.
  feed_.reset();
}

bool StreamedTreeHash::accept(std::uint64_t offset, std::uint64_t n) {
  if (broken_ || n == 0) return false;
  if (offset != next_ || n > length_ - next_) {
    broken_ = true;
    return false;
  }
  next_ += n;
  return true;
}

void StreamedTreeHash::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (accept(offset, bytes.size())) feed_->feed(bytes.data(), bytes.size());
}

void StreamedTreeHash::write_shared(std::uint64_t offset, std::shared_ptr<const void> owner,
                                    std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (accept(offset, bytes.size())) feed_->feed_shared(std::move(owner), bytes.data(), bytes.size());
}

void StreamedTreeHash::zeros(std::uint64_t offset, std::uint64_t n) {
  std::lock_guard lock(mutex_);
  if (accept(offset, n)) feed_->feed_zeros(n);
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
  if (broken_ || next_ != length_) {
    broken_ = true;
    feed_.reset();
    mirror_.reset();
    return std::nullopt;
  }
  feed_->drain();
  feed_.reset();
  broken_ = true;  // the hashers move on past the file: finish once
  const bool mirrored = mirror_ && mirror_->complete(length_);
  if (!mirrored) mirror_.reset();
  const std::vector<std::string> names = fs::sorted_entry_names(root);
  struct stat st {};
  if (names.empty() || names.front() != first_name_ || ::lstat((root / first_name_).c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != length_)
    return std::nullopt;
  Result out;
  out.byte_count = length_;
  out.mirrored = mirrored;
  for (const ContentHasher& h : hashers_) out.first.push_back(FirstFileState{first_name_, length_, h.state()});
  for (std::size_t k = 1; k < names.size(); ++k) {
    for (ContentHasher& h : hashers_) hash_folder_entry_into(root, names[k], h);
    struct stat entry {};
    if (::lstat((root / names[k]).c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) continue;
    fs::walk_tree(root / names[k], [&](const fs::WalkEntry& e) {
      if (e.kind == fs::EntryKind::File) out.byte_count += e.size;
    });
  }
  for (std::size_t i = 0; i < prefixes_.size(); ++i) out.hashes.push_back(hashers_[i].finish(prefixes_[i]));
  return out;
}

}  // namespace quarvel_platform::hash
