#pragma once
// LasError: the one error of the well-log side, the project side and the
// front end. Operations throw it where a failure is found; only the front end
// (and the few places that recover on purpose) catch it.

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include "quarvel_platform/json/value.hpp"

namespace quarvel_core {

enum class LasErrorKind { Io, Parse, Unsupported, Storage, Validation, Serialization };

class LasError : public std::exception {
 public:
  LasError(LasErrorKind kind, std::string message);

  static LasError io(std::string message) { return {LasErrorKind::Io, std::move(message)}; }
  // An operating-system error: "{strerror} (os error {errno})".
  static LasError os(int err);
  static LasError os(const std::error_code& ec);
  static LasError parse(std::string m) { return {LasErrorKind::Parse, std::move(m)}; }
  static LasError unsupported(std::string m) { return {LasErrorKind::Unsupported, std::move(m)}; }
  static LasError storage(std::string m) { return {LasErrorKind::Storage, std::move(m)}; }
  static LasError validation(std::string m) { return {LasErrorKind::Validation, std::move(m)}; }
  static LasError serialization(std::string m) { return {LasErrorKind::Serialization, std::move(m)}; }
  // A JSON reading or writing failure, with its position.
  static LasError json(const quarvel_platform::json::Error& e) { return {LasErrorKind::Serialization, e.what()}; }

  LasErrorKind kind() const { return kind_; }
  // The payload's own text, without the kind prefix.
  const std::string& message() const { return message_; }
  // The display text: kind prefix and message.
  const char* what() const noexcept override { return display_.c_str(); }
  const std::string& display() const { return display_; }
  // Kind name and quoted payload, for diagnostics only.
  std::string debug() const;

 private:
  LasErrorKind kind_;
  std::string message_;
  std::string display_;
};

std::string_view kind_prefix(LasErrorKind kind);
std::string_view kind_name(LasErrorKind kind);

// The operating system's text for an errno value, as "{text} (os error {n})".
std::string os_error_text(int err);

}  // namespace quarvel_core
