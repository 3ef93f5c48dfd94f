#pragma once
// Where a document came from, and the non-fatal problems met while reading it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_core::asset {

enum class IssueSeverity { Warning, Error };

constexpr auto json_enum(IssueSeverity*) {
  return quarvel_platform::json::enum_names<IssueSeverity>("IssueSeverity", {"Warning", "Error"});
}

struct Provenance {
  // The path as the caller gave it (not made absolute), as text.
  std::string source_path;
  // Its last component; "unknown.las" when it has none.
  std::string original_filename;
  std::string source_fingerprint;
  std::uint64_t imported_at_unix_seconds = 0;

  // Touches no file: the caller has read the source and fingerprinted it.
  static Provenance from_path(const std::filesystem::path& path, std::string fingerprint,
                              std::uint64_t imported_at_unix_seconds);

  friend bool operator==(const Provenance&, const Provenance&) = default;
};

constexpr auto json_record(Provenance*) {
  using namespace quarvel_platform::json;
  return record<Provenance>("Provenance", field("source_path", &Provenance::source_path),
                            field("original_filename", &Provenance::original_filename),
                            field("source_fingerprint", &Provenance::source_fingerprint),
                            field("imported_at_unix_seconds", &Provenance::imported_at_unix_seconds));
}

// Built directly from its four fields by the reader that reports it.
struct IngestIssue {
  IssueSeverity severity = IssueSeverity::Warning;
  std::string code;
  std::string message;
  std::optional<std::uint64_t> line;

  friend bool operator==(const IngestIssue&, const IngestIssue&) = default;
};

constexpr auto json_record(IngestIssue*) {
  using namespace quarvel_platform::json;
  return record<IngestIssue>("IngestIssue", field("severity", &IngestIssue::severity),
                             field("code", &IngestIssue::code), field("message", &IngestIssue::message),
                             optional("line", &IngestIssue::line));
}

// The last component of a path as text (lossy UTF-8); none for an empty path,
// a root, or a path ending in "..".
std::optional<std::string> path_file_name(std::string_view path_bytes);

}  // namespace quarvel_core::asset
