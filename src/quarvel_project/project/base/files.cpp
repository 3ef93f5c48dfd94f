/*
 * Works on paths purely as text and components, without touching the file system, so links are not
 * resolved. One function turns untrusted-shape text into a relative path or throws a validation
 * error; another tests whether one path lies under another and gives the remainder.
 */
#include "quarvel_project/project/base/files.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project::inline base {

using quarvel_core::LasError;

std::string path_text(const fs::path& p) { return quarvel_platform::text::lossy_utf8(p.native()); }

fs::path checked_relative_path(std::string_view text, std::string_view what) {
  auto refuse = [&] {
    return LasError::validation(
        fmt::format("{} path '{}' must be relative to its folder, without '..', empty segments or NUL", what,
                    quarvel_platform::text::lossy_utf8(text)));
  };
  if (text.empty() || text.find('\0') != std::string_view::npos) throw refuse();
  fs::path out;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    std::string_view segment = text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
    // An empty segment covers a leading slash, a trailing slash and a doubled one: "a//b" gives
    // "a", then "", and is refused. A single "." passes.
    if (segment.empty() || segment == "..") throw refuse();
    out /= std::string(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

namespace {
// Path components with empty and inner "." components dropped, as a
// component-wise comparison sees them.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  bool first = true;
  for (const auto& c : p) {
    const std::string& s = c.native();
    if (s.empty() || (s == "." && !first)) continue;
    out.push_back(s);
    first = false;
  }
  return out;
}
}  // namespace

// Compares whole components, so "/a/bc" is not under "/a/b". Equal paths match with an empty rest.
// The rest pointer may be null and is written only on success.
bool strip_path_prefix(const fs::path& path, const fs::path& base, fs::path* rest) {
  auto pc = components(path);
  auto bc = components(base);
  if (bc.size() > pc.size()) return false;
  for (std::size_t i = 0; i < bc.size(); ++i)
    if (pc[i] != bc[i]) return false;
  fs::path out;
  for (std::size_t i = bc.size(); i < pc.size(); ++i) out /= pc[i];
  if (rest) *rest = out;
  return true;
}

}  // namespace quarvel_project::project::inline base
