#pragma once
// The I/O failure carried by the SEG-Y layer's errors: an operating-system
// error, a read that ended before the bytes it needed, or a failure of the
// reader's own machinery (the prefetch thread), each with its display text.

#include <string>
#include <system_error>

namespace quarvel_seismic_io {

enum class IoErrorKind { Os, UnexpectedEof, Other };

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  int os_code = 0;  // errno for Os, else 0
  std::string text;

  // "{strerror} (os error {errno})".
  static IoError os(int err);
  static IoError from(const std::system_error& e);
  static IoError unexpected_eof();
  static IoError other(std::string text);

  friend bool operator==(const IoError&, const IoError&) = default;
};

}  // namespace quarvel_seismic_io
