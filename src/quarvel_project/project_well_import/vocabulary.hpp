#pragma once
// The vocabulary every well source parser and preview shares: issues with
// their severity, the slice statuses, recognised but unused sources, the
// suggested binding, the coordinate reference candidates the metadata file
// points to, and the text helpers (path text, optional text, whole-file
// reads). The documents use camelCase keys and write every key; records of
// other subsystems embedded in them keep their own form. They are written,
// never read back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/text/lines.hpp"
#include "quarvel_seismic/contracts/coordinate_reference.hpp"

namespace quarvel_project::project_well_import {

namespace fs = std::filesystem;
using OptionalText = std::optional<std::string>;
using CoordinateReferenceDescriptor = quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor;

enum class WellFolderImportIssueSeverity { Info, Warning, Blocking };

constexpr auto json_enum(WellFolderImportIssueSeverity*) {
  return quarvel_platform::json::enum_names<WellFolderImportIssueSeverity>("WellFolderImportIssueSeverity",
                                                                           {"info", "warning", "blocking"});
}

enum class WellFolderImportStatus {
  NotPresent,
  Parsed,
  ParsedWithIssues,
  Unsupported,
  NotViableForCommit,
  ReadyForCommit
};

constexpr auto json_enum(WellFolderImportStatus*) {
  return quarvel_platform::json::enum_names<WellFolderImportStatus>(
      "WellFolderImportStatus",
      {"not_present", "parsed", "parsed_with_issues", "unsupported", "not_viable_for_commit", "ready_for_commit"});
}

struct WellFolderImportIssue {
  WellFolderImportIssueSeverity severity = WellFolderImportIssueSeverity::Warning;
  std::string code;
  std::string message;
  OptionalText slice;
  OptionalText source_path;
  friend bool operator==(const WellFolderImportIssue&, const WellFolderImportIssue&) = default;
};

constexpr auto json_record(WellFolderImportIssue*) {
  using namespace quarvel_platform::json;
  using R = WellFolderImportIssue;
  return record<R>("WellFolderImportIssue", field("severity", &R::severity), field("code", &R::code),
                   field("message", &R::message), optional("slice", &R::slice),
                   optional("sourcePath", &R::source_path));
}

// A recognised file the preview does not use.
struct WellFolderDetectedSource {
  std::string source_path;
  std::string file_name;
  WellFolderImportStatus status = WellFolderImportStatus::Unsupported;
  std::string reason;
  friend bool operator==(const WellFolderDetectedSource&, const WellFolderDetectedSource&) = default;
};

constexpr auto json_record(WellFolderDetectedSource*) {
  using namespace quarvel_platform::json;
  using R = WellFolderDetectedSource;
  return record<R>("WellFolderDetectedSource", field("sourcePath", &R::source_path), field("fileName", &R::file_name),
                   field("status", &R::status), field("reason", &R::reason));
}

struct WellFolderImportBindingDraft {
  std::string well_name;
  std::string wellbore_name;
  OptionalText uwi;
  OptionalText api;
  std::vector<std::string> operator_aliases;
  friend bool operator==(const WellFolderImportBindingDraft&, const WellFolderImportBindingDraft&) = default;
};

constexpr auto json_record(WellFolderImportBindingDraft*) {
  using namespace quarvel_platform::json;
  using R = WellFolderImportBindingDraft;
  return record<R>("WellFolderImportBindingDraft", field("wellName", &R::well_name),
                   field("wellboreName", &R::wellbore_name), optional("uwi", &R::uwi), optional("api", &R::api),
                   field("operatorAliases", &R::operator_aliases));
}

enum class WellFolderCoordinateReferenceCandidateConfidence { High, Medium, Low };

constexpr auto json_enum(WellFolderCoordinateReferenceCandidateConfidence*) {
  return quarvel_platform::json::enum_names<WellFolderCoordinateReferenceCandidateConfidence>(
      "WellFolderCoordinateReferenceCandidateConfidence", {"high", "medium", "low"});
}

// A coordinate reference the folder's content points to; its `id` identifies it.
struct WellFolderCoordinateReferenceCandidate {
  CoordinateReferenceDescriptor coordinate_reference;
  WellFolderCoordinateReferenceCandidateConfidence confidence = WellFolderCoordinateReferenceCandidateConfidence::Low;
  std::string evidence;
  std::string rationale;
  bool supports_geometry_commit = false;
  friend bool operator==(const WellFolderCoordinateReferenceCandidate&,
                         const WellFolderCoordinateReferenceCandidate&) = default;
};

constexpr auto json_record(WellFolderCoordinateReferenceCandidate*) {
  using namespace quarvel_platform::json;
  using R = WellFolderCoordinateReferenceCandidate;
  return record<R>("WellFolderCoordinateReferenceCandidate", field("coordinateReference", &R::coordinate_reference),
                   field("confidence", &R::confidence), field("evidence", &R::evidence),
                   field("rationale", &R::rationale), field("supportsGeometryCommit", &R::supports_geometry_commit));
}

// ---------------------------------------------------------------- helpers

// The path as text, invalid UTF-8 replaced by U+FFFD.
std::string path_string(const fs::path& path);
// The last component as text; the whole path text when it has none.
std::string file_name_string(const fs::path& path);

WellFolderImportIssue issue(WellFolderImportIssueSeverity severity, std::string code, std::string message,
                            OptionalText slice, OptionalText source_path);
// A warning about one file of a slice, the shape of nearly every issue.
WellFolderImportIssue warning(std::string code, std::string message, std::string_view slice, const fs::path& source);

// Trimmed; absent when empty or "n/a" or "null" in any ASCII letter case.
OptionalText normalize_optional_text(std::string_view text);
OptionalText normalize_optional_text(const OptionalText& text);

// A text source read whole: an unreadable file is the I/O kind with the
// system's text, bytes that are not UTF-8 the I/O kind with "stream did not
// contain valid UTF-8".
std::string read_source_text(const fs::path& path);

// At most `limit` fields of a line split at every tab, each trimmed; empty
// fields count.
std::vector<std::string_view> split_tab_fields(std::string_view line, std::size_t limit);

// Lines split at line feeds, a carriage return before the line feed removed.
using quarvel_platform::text::for_each_line;

}  // namespace quarvel_project::project_well_import
