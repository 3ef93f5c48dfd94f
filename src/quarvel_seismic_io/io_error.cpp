/*
 * Builds each IoError so that its kind, code and text agree, with from sorting system errors into
 * os or other.
 */
#include "quarvel_seismic_io/io_error.hpp"

#include "quarvel_core/error.hpp"

namespace quarvel_seismic_io {

IoError IoError::os(int err) { return {IoErrorKind::Os, err, quarvel_core::os_error_text(err)}; }

IoError IoError::from(const std::system_error& e) {
  const auto& cat = e.code().category();
  // Both categories carry errno values on POSIX; another category's number would be misread as
  // one, so only its text is kept.
  if (cat == std::system_category() || cat == std::generic_category()) return os(e.code().value());
  return other(e.what());
}

IoError IoError::unexpected_eof() { return {IoErrorKind::UnexpectedEof, 0, "failed to fill whole buffer"}; }

IoError IoError::other(std::string text) { return {IoErrorKind::Other, 0, std::move(text)}; }

}  // namespace quarvel_seismic_io
