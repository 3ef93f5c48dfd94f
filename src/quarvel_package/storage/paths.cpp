/*
 * Builds the fixed locations inside a package folder and offers a few text operations on paths.
 * The name helpers work on the native string with '/' as separator and share last_component, which
 * also reports where the name starts so that with_extension can keep the part before it.
 */
#include "quarvel_package/storage/paths.hpp"

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_package::storage {

fs::path metadata_path(const fs::path& root) { return root / "metadata.json"; }
fs::path curves_path(const fs::path& root) { return root / "curves.parquet"; }
fs::path package_history_root(const fs::path& root) { return root / ".quarvel"; }
fs::path package_history_head_path(const fs::path& root) { return package_history_root(root) / "head.json"; }
fs::path package_history_staging_dir(const fs::path& root) { return package_history_root(root) / "staging"; }
fs::path package_history_revisions_dir(const fs::path& root) { return package_history_root(root) / "revisions"; }

namespace {

// The last component, ignoring trailing separators and "." components; empty
// when there is none or it is "..".
std::string_view last_component(std::string_view s, std::size_t& start) {
  std::size_t end = s.size();
  // Walks back from the end. For "a/b/./" the slash goes, "." is found at 4 and dropped, and the
  // next pass returns "b" with start 2.
  for (;;) {
    while (end > 0 && s[end - 1] == '/') --end;
    std::size_t b = s.rfind('/', end == 0 ? 0 : end - 1);
    b = (b == std::string_view::npos || end == 0) ? 0 : b + 1;
    if (end == 0) {
      start = 0;
      return {};
    }
    std::string_view c = s.substr(b, end - b);
    if (c == "." && b > 0) {
      end = b;
      continue;
    }
    start = b;
    // A "." gets here when nothing precedes it.
    if (c == ".." || c == ".") return {};
    return c;
  }
}

}  // namespace

fs::path with_extension(const fs::path& path, std::string_view ext) {
  const std::string& s = path.native();
  std::size_t start = 0;
  std::string_view name = last_component(s, start);
  if (name.empty()) return path;
  std::size_t dot = name.rfind('.');
  // A leading dot belongs to the stem: with "json", ".las" becomes ".las.json" but "a.b.las"
  // becomes "a.b.json".
  std::string_view stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
  // Whatever followed the name is dropped, so "d/x.las/" gives "d/x.json". An empty extension just
  // removes the old one.
  std::string out = s.substr(0, start);
  out.append(stem);
  if (!ext.empty()) {
    out.push_back('.');
    out.append(ext);
  }
  return fs::path(out);
}

std::string display_text(const fs::path& path) { return quarvel_platform::text::lossy_utf8(path.native()); }

std::string file_name_text(const fs::path& path, std::string_view fallback) {
  std::size_t start = 0;
  std::string_view name = last_component(path.native(), start);
  if (name.empty()) return std::string(fallback);
  return quarvel_platform::text::lossy_utf8(name);
}

}  // namespace quarvel_package::storage
