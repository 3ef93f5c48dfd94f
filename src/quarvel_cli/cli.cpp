/*
 * Moves whole texts between the process and its descriptors: answers go out through write_all,
 * request documents come in through read_json_argument. System failures leave as LasError built
 * from errno.
 */
#include "quarvel_cli/cli.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_cli {

using quarvel_core::LasError;

// Writes all bytes to a descriptor; a failure is an I/O error.
void write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      // A signal before any byte moved is no failure; the same range is tried again.
      if (errno == EINTR) continue;
      throw LasError::os(errno);
    }
    // A write may take only part of the range, so the next one starts after it.
    done += static_cast<std::size_t>(n);
  }
}

void StdoutSink::write(std::string_view bytes) { write_all(1, bytes); }

std::string read_json_argument(std::string_view operand) {
  std::string text;
  if (operand == "-") {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw LasError::os(errno);
      }
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
  } else {
    std::FILE* f = std::fopen(std::string(operand).c_str(), "rb");
    if (!f) throw LasError::os(errno);
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    bool failed = std::ferror(f);
    // Saved before fclose, which may change errno.
    int err = errno;
    std::fclose(f);
    if (failed) throw LasError::os(err == 0 ? EIO : err);
  }
  // Checked on the joined text, since a block boundary can split a multi-byte character.
  if (!quarvel_platform::text::is_valid_utf8(text)) throw LasError::io("stream did not contain valid UTF-8");
  return text;
}

}  // namespace quarvel_cli
