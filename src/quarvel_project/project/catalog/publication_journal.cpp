// Journals of in-place publications: written and locked by their live run,
// taken over once that run is dead.

#include "quarvel_project/project/catalog/publication_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quarvel_platform/hash/blake3.hpp"
#include "quarvel_platform/hash/uuid.hpp"

namespace quarvel_project::project::inline catalog {

namespace {

[[noreturn]] void fail(int err, const fs::path& path, const char* what) {
  throw std::system_error(err, std::system_category(), fmt::format("{} {}", what, path.native()));
}

// Two locks on one journal (open file description locks, which die with
// their process): byte 0 is its live writer's, or its settler's; byte 1 is
// taken by whoever looks at a journal to settle it, so that only one looks
// at a time and a reader can tell a journal being settled (byte 1 held)
// from one a live run is writing (byte 0 only).
constexpr off_t kWriterByte = 0;
constexpr off_t kSettlerByte = 1;

bool lock_byte(int fd, off_t byte, bool wait) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = byte;
  l.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw std::system_error(errno, std::system_category(), "lock journal");
  }
}

void write_line(int fd, std::string_view line, const fs::path& shown) {
  std::string text(line);
  text += '\n';
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, shown, "write");
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

PublicationJournal PublicationJournal::start(const fs::path& folder, const std::string& name,
                                             std::string_view first_line) {
  PublicationJournal j;
  j.path_ = folder / (name + std::string(kJournalSuffix));
  // Unnamed until it is locked and holds its first line, then linked under
  // its name: a repair running beside it never meets it unlocked.
  j.fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0644);
  if (j.fd_ >= 0) {
    try {
      if (!lock_byte(j.fd_, kWriterByte, false)) fail(EWOULDBLOCK, j.path_, "lock");
      write_line(j.fd_, first_line, j.path_);
      const std::string self = fmt::format("/proc/self/fd/{}", j.fd_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, j.path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) fail(errno, j.path_, "create");
        if (::linkat(j.fd_, "", AT_FDCWD, j.path_.c_str(), AT_EMPTY_PATH) != 0) fail(errno, j.path_, "create");
      }
    } catch (...) {
      ::close(std::exchange(j.fd_, -1));
      throw;
    }
    return j;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(errno, folder, "create journal in");
  // No unnamed files here: a named temporary, locked as soon as it exists.
  const auto tag = quarvel_platform::hash::uuid_v4_bytes();
  const fs::path temp = folder / ("." + name + std::string(kJournalSuffix) + "-" +
                                  quarvel_platform::hash::to_hex(tag.data(), 6));
  j.fd_ = ::open(temp.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (j.fd_ < 0) fail(errno, temp, "create");
  try {
    if (!lock_byte(j.fd_, kWriterByte, false)) fail(EWOULDBLOCK, temp, "lock");
    write_line(j.fd_, first_line, temp);
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, j.path_.c_str(), RENAME_NOREPLACE) != 0)
      fail(errno, j.path_, "create");
  } catch (...) {
    ::unlink(temp.c_str());
    ::close(std::exchange(j.fd_, -1));
    throw;
  }
  return j;
}

PublicationJournal::PublicationJournal(PublicationJournal&& o) noexcept
    : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)) {}

PublicationJournal& PublicationJournal::operator=(PublicationJournal&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(o.path_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

PublicationJournal::~PublicationJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void PublicationJournal::append(std::string_view line) {
  if (fd_ < 0) return;
  write_line(fd_, line, path_);
}

void PublicationJournal::finish() {
  if (fd_ < 0) return;
  // Gone before it is unlocked: nobody takes a settled journal over.
  ::unlink(path_.c_str());
  ::close(std::exchange(fd_, -1));
}

// ---------------------------------------------------------------- abandoned journals

bool AbandonedJournal::take(const fs::path& journal, AbandonedJournal& out, int wait_ms) {
  const int fd = ::open(journal.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  auto give_up = [&] {
    ::close(fd);
    return false;
  };
  // One looker at a time; a settler at work is waited for.
  bool looking = lock_byte(fd, kSettlerByte, false);
  for (int waited = 0; !looking && waited < wait_ms; waited += 10) {
    ::usleep(10000);
    looking = lock_byte(fd, kSettlerByte, false);
  }
  if (!looking) return give_up();
  // Its writer (or a settler that finished meanwhile) holds the first byte.
  if (!lock_byte(fd, kWriterByte, false)) return give_up();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return give_up();
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up();
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  AbandonedJournal j;
  j.path_ = journal;
  j.fd_ = fd;
  // A line cut short by the kill was never acted on.
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
    j.lines_.push_back(text.substr(begin, end - begin));
  out = std::move(j);
  return true;
}

AbandonedJournal::AbandonedJournal(AbandonedJournal&& o) noexcept
    : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)), lines_(std::move(o.lines_)) {}

AbandonedJournal& AbandonedJournal::operator=(AbandonedJournal&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(o.path_);
    fd_ = std::exchange(o.fd_, -1);
    lines_ = std::move(o.lines_);
  }
  return *this;
}

AbandonedJournal::~AbandonedJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void AbandonedJournal::finish() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(std::exchange(fd_, -1));
}

}  // namespace quarvel_project::project::inline catalog
