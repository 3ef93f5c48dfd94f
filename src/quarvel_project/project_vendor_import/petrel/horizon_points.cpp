/*
 * Turns horizon point exports into files of plain x, y and z rows that the survey import can read.
 * The list function makes one private folder and passes each source to the single-file function,
 * which streams lines through a filter into a buffered output file. A file is complete only once
 * the output has been finished; if anything fails before that, the partial file is removed and the
 * error passed on. Lines that do not yield three numbers are skipped, but a source that yields no
 * row at all is an error.
 */
#include "quarvel_project/project_vendor_import/petrel/horizon_points.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/number.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project_vendor_import/common/line_stream.hpp"
#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"

namespace quarvel_project::project_vendor_import::petrel {

using quarvel_core::LasError;
namespace text = quarvel_platform::text;

namespace {

// The parts of a horizon line between ASCII white space, commas and semicolons.
std::size_t split_horizon_parts(std::string_view line, std::string_view (&parts)[5]) {
  // Runs of separators count as one, so "1,,2" gives two parts and no empty one. Scanning stops at
  // five parts and ignores the rest of the line. The parts are views into the line and are valid
  // only as long as it is.
  std::size_t n = 0, i = 0;
  while (i < line.size() && n < 5) {
    while (i < line.size() &&
           (line[i] == ',' || line[i] == ';' || line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r')))
      ++i;
    std::size_t start = i;
    while (i < line.size() &&
           !(line[i] == ',' || line[i] == ';' || line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r')))
      ++i;
    if (i > start) parts[n++] = line.substr(start, i - start);
  }
  return n;
}

// Buffered writes to a descriptor; failures are the I/O kind.
class OutputFile {
 public:
  // O_EXCL makes creation fail if the name exists in any form, and the mode keeps the file
  // readable by its owner alone. An open interrupted by a signal is tried again.
  explicit OutputFile(const fs::path& path) : path_(path) {
    do {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw LasError::os(errno);
  }
  // Only closes the descriptor when finish was not reached. Rows still in the buffer are not
  // written, so a caller that wants the file must call finish.
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string& buffer() { return buffer_; }
  void maybe_flush() {
    if (buffer_.size() >= kFlush) flush();
  }
  void finish() {
    flush();
    int fd = fd_;
    // Cleared before the close so that the destructor does not close the same descriptor number
    // again when close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) throw LasError::os(errno);
  }

 private:
  // 1 << 20 is 1,048,576 bytes. The size is tested after a whole row has been added, so the buffer
  // can go slightly over before it is written.
  static constexpr std::size_t kFlush = 1 << 20;
  void flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      // A write may take fewer bytes than asked, so the loop goes on from the count already done.
      // The buffer is cleared only after all of it is out.
      ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw LasError::os(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }
  fs::path path_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace

std::uint64_t system_clock_nanoseconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

fs::path normalize_petrel_horizon_source_path(const fs::path& source, const fs::path& folder) {
  const auto name = quarvel_platform::paths::file_name(source.native());
  // Only the extension changes: "Top Chalk.dat" becomes "Top Chalk.xyz". Sources that differ just
  // in folder or extension share a target name, and exclusive creation then refuses the second
  // one.
  const fs::path target =
      folder / quarvel_platform::paths::with_extension(name ? *name : std::string_view("petrel_horizon"), "xyz");
  // Created before the try block on purpose of order: if creation fails because the name is taken,
  // the handler must not run, as it would delete a file this call did not make.
  OutputFile out(target);
  std::uint64_t rows = 0;
  try {
    std::string_view parts[5];
    for_each_utf8_file_line(source, [&](std::string_view raw) {
      std::string_view line = text::trim(raw);
      if (line.empty() || line.starts_with('#') || line.starts_with("//")) return;
      std::size_t n = split_horizon_parts(line, parts);
      std::size_t first;
      // Five or more parts put the coordinates in the third to fifth, so 10,20,30,40,50 gives 30
      // 40 50. Three or four parts use the first three.
      if (n >= 5) first = 2;
      else if (n >= 3) first = 0;
      else return;
      auto x = text::read_f64(parts[first]);
      auto y = text::read_f64(parts[first + 1]);
      auto z = text::read_f64(parts[first + 2]);
      if (!x || !y || !z) return;
      std::string& buf = out.buffer();
      quarvel_platform::json::append_plain_decimal(buf, *x);
      buf.push_back(' ');
      quarvel_platform::json::append_plain_decimal(buf, *y);
      buf.push_back(' ');
      quarvel_platform::json::append_plain_decimal(buf, *z);
      buf.push_back('\n');
      out.maybe_flush();
      ++rows;
    });
    // Tested before finish, and both stay inside the try block, so an empty result or a failed
    // last write also removes the file.
    if (rows == 0)
      throw LasError::parse(
          fmt::format("Petrel horizon export `{}` did not contain any importable x/y/z rows.", path_string(source)));
    out.finish();
  } catch (...) {
    ::unlink(target.c_str());
    throw;
  }
  return target;
}

std::vector<fs::path> normalize_petrel_horizon_source_paths(const std::vector<fs::path>& sources,
                                                            const NanosecondClock& clock) {
  if (sources.empty()) throw LasError::validation("Petrel horizon import requires at least one source path.");
  const fs::path temp = fs::temp_directory_path();
  quarvel_core::files::create_dirs(temp);
  fs::path folder;
  // Ends at the first name that can be created, and only a taken name leads to another try. A
  // clock passed in must therefore move on between calls; one that kept returning a taken value
  // would never leave the loop.
  for (;;) {
    folder = temp / fmt::format("quarvel-petrel-horizon-{}", clock());
    // mkdir never follows a link or reuses an entry: a taken name is EEXIST.
    if (::mkdir(folder.c_str(), 0700) == 0) break;
    if (errno != EEXIST) throw LasError::os(errno);
  }
  std::vector<fs::path> written;
  for (const auto& source : sources) written.push_back(normalize_petrel_horizon_source_path(source, folder));
  return written;
}

}  // namespace quarvel_project::project_vendor_import::petrel
