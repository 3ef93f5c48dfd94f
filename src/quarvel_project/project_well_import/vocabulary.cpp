/*
 * Turns paths, metadata values, whole files and tab-separated lines into text for well folder
 * parsers, and builds the issues reported about them. Path text may lose bytes in conversion so
 * that it can still be shown, whereas file content must be valid UTF-8 or the read throws. The
 * functions share no state and need no order of calls.
 */
#include "quarvel_project/project_well_import/vocabulary.hpp"

#include <system_error>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project_well_import {

namespace paths = quarvel_platform::paths;
namespace text = quarvel_platform::text;
using quarvel_core::LasError;

std::string path_string(const fs::path& path) { return text::lossy_utf8(path.native()); }

std::string file_name_string(const fs::path& path) {
  if (auto name = paths::file_name(path.native())) return text::lossy_utf8(*name);
  return path_string(path);
}

WellFolderImportIssue issue(WellFolderImportIssueSeverity severity, std::string code, std::string message,
                            OptionalText slice, OptionalText source_path) {
  return {severity, std::move(code), std::move(message), std::move(slice), std::move(source_path)};
}

WellFolderImportIssue warning(std::string code, std::string message, std::string_view slice, const fs::path& source) {
  return issue(WellFolderImportIssueSeverity::Warning, std::move(code), std::move(message), std::string(slice),
               path_string(source));
}

OptionalText normalize_optional_text(std::string_view value) {
  std::string_view t = text::trim(value);
  // The trim above comes first, so " N/A " is absent too, while "n/a yet" is kept as text.
  if (t.empty() || text::eq_ignore_ascii_case(t, "n/a") || text::eq_ignore_ascii_case(t, "null")) return std::nullopt;
  return std::string(t);
}

OptionalText normalize_optional_text(const OptionalText& value) {
  if (!value) return std::nullopt;
  return normalize_optional_text(std::string_view(*value));
}

std::string read_source_text(const fs::path& path) {
  std::string bytes;
  try {
    bytes = quarvel_platform::fs::read_file(path);
  } catch (const std::system_error& e) {
    // Only the error code is carried over, not the path, so a caller that wants the file named
    // must add it.
    throw LasError::os(e.code());
  }
  if (!text::is_valid_utf8(bytes)) throw LasError::io("stream did not contain valid UTF-8");
  return bytes;
}

// The fields are views into the caller's buffer, which must outlive them. With limit 2, "a\t\tb"
// gives "a" and "", and "b" is dropped.
std::vector<std::string_view> split_tab_fields(std::string_view line, std::size_t limit) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (fields.size() < limit) {
    std::size_t tab = line.find('\t', start);
    // Without a further tab the count is npos, which takes the rest of the line. A tab at the end
    // leaves start at the line's length, giving one last empty field.
    fields.push_back(text::trim(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

}  // namespace quarvel_project::project_well_import
