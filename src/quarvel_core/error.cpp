/*
 * Builds the texts of LasError and turns operating-system failures into its Io kind. The
 * constructor joins prefix and message once, so what() can hand out a stored string without
 * allocating.
 */
#include "quarvel_core/error.hpp"

#include <cstring>

#include <fmt/format.h>

namespace quarvel_core {

std::string_view kind_prefix(LasErrorKind kind) {
  switch (kind) {
    case LasErrorKind::Io: return "I/O error: ";
    case LasErrorKind::Parse: return "Parse error: ";
    case LasErrorKind::Unsupported: return "Unsupported LAS input: ";
    case LasErrorKind::Storage: return "Storage error: ";
    case LasErrorKind::Validation: return "Validation error: ";
    case LasErrorKind::Serialization: return "Serialization error: ";
  }
  return "";
}

std::string_view kind_name(LasErrorKind kind) {
  switch (kind) {
    case LasErrorKind::Io: return "Io";
    case LasErrorKind::Parse: return "Parse";
    case LasErrorKind::Unsupported: return "Unsupported";
    case LasErrorKind::Storage: return "Storage";
    case LasErrorKind::Validation: return "Validation";
    case LasErrorKind::Serialization: return "Serialization";
  }
  return "";
}

std::string os_error_text(int err) {
  char buf[256];
  // This is the GNU form of strerror_r: it returns the text and may leave buf untouched, so the
  // returned pointer must be used and not buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, err);
}

LasError::LasError(LasErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {
  // The argument has been moved from by now, so the text is taken from the member.
  display_ = std::string(kind_prefix(kind_)) + message_;
}

LasError LasError::os(int err) { return io(os_error_text(err)); }

LasError LasError::os(const std::error_code& ec) {
  // Values of these two categories are read as errno numbers, so 2 gives "No such file or
  // directory (os error 2)". Another category numbers its errors its own way, so only its message
  // is kept.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) return os(ec.value());
  return io(ec.message());
}

std::string LasError::debug() const {
  std::string quoted = "\"";
  for (char c : message_) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return fmt::format("{}({})", kind_name(kind_), quoted);
}

}  // namespace quarvel_core
