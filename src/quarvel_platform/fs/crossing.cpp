#include "quarvel_platform/fs/crossing.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "quarvel_platform/fs/fd.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"

namespace quarvel_platform::fs {

namespace {

using detail::fail;
using detail::Fd;

// A block copied to every destination before the next is read: for a
// mirror, the second copy reads pages the first has just brought in.
constexpr std::uint64_t kKernelBlock = std::uint64_t{64} << 20;
constexpr std::size_t kBufferBlock = std::size_t{8} << 20;

// How bytes move; a way the kernel refuses for these two files falls back
// to the next, for the rest of the copy.
enum class Way { CopyFileRange, Sendfile, Buffers };

bool refused(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EPERM || err == ENOTSUP;
}

class FileCopier {
 public:
  FileCopier(int in, const std::vector<int>& outs, const std::filesystem::path& shown)
      : in_(in), outs_(outs), shown_(shown) {}

  // Bytes [at, at + n) of the source to the same place of every destination.
  void copy(std::uint64_t at, std::uint64_t n) {
    while (n > 0) {
      const std::uint64_t block = std::min(n, way_ == Way::Buffers ? std::uint64_t{kBufferBlock} : kKernelBlock);
      for (std::size_t k = 0; k < outs_.size(); ++k) {
        if (way_ == Way::Buffers) {
          // From one read to this destination and every later one.
          buffered(std::span(outs_).subspan(k), at, static_cast<std::size_t>(block));
          break;
        }
        in_kernel(outs_[k], at, block);
        if (way_ == Way::Buffers) {
          // Refused half way: this destination and the later ones by buffers.
          buffered(std::span(outs_).subspan(k), at, static_cast<std::size_t>(block));
          break;
        }
      }
      at += block;
      n -= block;
    }
  }

 private:
  // One destination in the kernel, falling back to sendfile on a refusal;
  // a refusal of that too leaves the block to the buffers.
  void in_kernel(int out, std::uint64_t at, std::uint64_t n) {
    while (way_ != Way::Buffers) {
      const int err = way_ == Way::CopyFileRange ? by_copy_file_range(out, at, n) : by_sendfile(out, at, n);
      if (err == 0) return;
      if (!refused(err)) fail(err, shown_, "copy");
      way_ = way_ == Way::CopyFileRange ? Way::Sendfile : Way::Buffers;
    }
  }

  int by_copy_file_range(int out, std::uint64_t at, std::uint64_t n) {
    loff_t off_in = static_cast<loff_t>(at), off_out = static_cast<loff_t>(at);
    while (n > 0) {
      const ssize_t k = ::copy_file_range(in_, &off_in, out, &off_out,
                                          static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 30)), 0);
      if (k < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (k == 0) return EIO;  // the source ended early
      n -= static_cast<std::uint64_t>(k);
    }
    return 0;
  }

  int by_sendfile(int out, std::uint64_t at, std::uint64_t n) {
    // sendfile writes at the destination's position.
    if (::lseek(out, static_cast<off_t>(at), SEEK_SET) < 0) return errno;
    off_t off_in = static_cast<off_t>(at);
    while (n > 0) {
      const ssize_t k = ::sendfile(out, in_, &off_in, static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 30)));
      if (k < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (k == 0) return EIO;
      n -= static_cast<std::uint64_t>(k);
    }
    return 0;
  }

  // One read of each piece, then a write of it to every one of `outs`.
  void buffered(std::span<const int> outs, std::uint64_t at, std::size_t n) {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBlock);
    while (n > 0) {
      const std::size_t want = std::min(n, kBufferBlock);
      std::size_t got = 0;
      while (got < want) {
        const ssize_t k = ::pread(in_, buffer_.get() + got, want - got, static_cast<off_t>(at + got));
        if (k < 0) {
          if (errno == EINTR) continue;
          fail(errno, shown_, "read");
        }
        if (k == 0) fail(EIO, shown_, "read");
        got += static_cast<std::size_t>(k);
      }
      for (int out : outs) {
        for (std::size_t done = 0; done < got;) {
          const ssize_t k = ::pwrite(out, buffer_.get() + done, got - done, static_cast<off_t>(at + done));
          if (k < 0) {
            if (errno == EINTR) continue;
            fail(errno, shown_, "write");
          }
          if (k == 0) fail(EIO, shown_, "write");
          done += static_cast<std::size_t>(k);
        }
      }
      at += got;
      n -= got;
    }
  }

  int in_;
  const std::vector<int>& outs_;
  const std::filesystem::path& shown_;
  Way way_ = Way::CopyFileRange;
  std::unique_ptr<char[]> buffer_;
};

// Every byte of `in` (`size` long) to each of `outs`, holes left as holes.
void copy_extents(int in, std::uint64_t size, const std::vector<int>& outs, const std::filesystem::path& shown) {
  FileCopier copier(in, outs, shown);
  std::uint64_t at = 0;
  while (at < size) {
    off_t data = ::lseek(in, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      if (errno != EINVAL && errno != EOPNOTSUPP) fail(errno, shown, "seek");
      copier.copy(at, size - at);  // no holes to tell: all of it
      break;
    }
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0) fail(errno, shown, "seek");
    const auto begin = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), size);
    const auto end = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
    if (end > begin) copier.copy(begin, end - begin);
    at = std::max(end, begin + 1);
  }
  for (int out : outs)
    if (::ftruncate(out, static_cast<off_t>(size)) != 0) fail(errno, shown, "resize");
}

struct Copy {
  std::span<const CrossingMirror> mirrors;
  std::vector<std::filesystem::path> made;  // mirrors created so far
  bool created_root = false;

  const CrossingMirror* mirror_for(const std::string& rel) const {
    for (const CrossingMirror& m : mirrors)
      if (m.relative_path == rel) return &m;
    return nullptr;
  }

  void file(int from_dir, int to_dir, const std::string& name, const struct stat& st,
            const std::filesystem::path& shown, const std::string& rel) {
    Fd in(::openat(from_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) fail(errno, shown, "open");
    Fd out(::openat(to_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) fail(errno, shown, "create");
    Fd second;
    std::vector<int> outs{out.get()};
    if (const CrossingMirror* m = mirror_for(rel)) {
      second = Fd(::open(m->file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (second.get() < 0) fail(errno, m->file, "create");
      made.push_back(m->file);
      outs.push_back(second.get());
    }
    copy_extents(in.get(), static_cast<std::uint64_t>(st.st_size), outs, shown);
    for (int fd : outs)
      if (::fchmod(fd, st.st_mode & 07777) != 0) fail(errno, shown, "chmod");
    if (int err = out.close()) fail(err, shown, "close");
    if (int err = second.close()) fail(err, shown, "close");
  }

  void tree(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) fail(errno, from, "stat");
    if (exists_no_follow(to)) fail(EEXIST, to, "copy");
    if (S_ISREG(st.st_mode)) {
      // The file itself, by the name it has (a link at `from` followed).
      Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
      if (in.get() < 0) fail(errno, from, "open");
      Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (out.get() < 0) fail(errno, to, "create");
      created_root = true;
      copy_extents(in.get(), static_cast<std::uint64_t>(st.st_size), {out.get()}, to);
      if (::fchmod(out.get(), st.st_mode & 07777) != 0) fail(errno, to, "chmod");
      if (int err = out.close()) fail(err, to, "close");
      return;
    }
    if (!S_ISDIR(st.st_mode)) fail(ENOTSUP, from, "copy");
    if (::mkdir(to.c_str(), 0700) != 0) fail(errno, to, "create folder");
    created_root = true;
    Fd from_dir(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (from_dir.get() < 0) fail(errno, from, "open");
    Fd to_dir(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to_dir.get() < 0) fail(errno, to, "open");
    detail::copy_entries_at(from_dir.get(), to_dir.get(), to, "",
                            [this](int from_fd, int to_fd, const std::string& name, const struct stat& file_st,
                                   const std::filesystem::path& shown,
                                   const std::string& rel) { file(from_fd, to_fd, name, file_st, shown, rel); });
    if (::fchmod(to_dir.get(), st.st_mode & 07777) != 0) fail(errno, to, "chmod");
  }
};

}  // namespace

void copy_tree_across(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::span<const CrossingMirror> mirrors) {
  Copy copy{mirrors, {}};
  try {
    copy.tree(from, to);
  } catch (...) {
    // What this copy made goes, nothing else.
    try {
      if (copy.created_root) remove_tree(to);
    } catch (...) {
    }
    for (const auto& m : copy.made) ::unlink(m.c_str());
    throw;
  }
}

bool move_tree_across(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::span<const CrossingMirror> mirrors) {
  if (exists_no_follow(to)) fail(EEXIST, to, "move");
  if (test_hooks::before_rename) test_hooks::before_rename(from, to);
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) fail(errno, to, "move");
  copy_tree_across(from, to, mirrors);
  remove_tree(from);
  return false;
}

}  // namespace quarvel_platform::fs
