#include "quarvel_core/asset/provenance.hpp"

#include <vector>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_core::asset {

std::optional<std::string> path_file_name(std::string_view path) {
  // Components as a path walker sees them: empty parts and "." vanish, so
  // "a/b/" and "a/b/." both end in "b"; a final ".." has no name.
  std::string_view last;
  bool have = false;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") {
      last = part;
      have = true;
    }
    i = j + 1;
  }
  if (!have || last == "..") return std::nullopt;
  return quarvel_platform::text::lossy_utf8(last);
}

Provenance Provenance::from_path(const std::filesystem::path& path, std::string fingerprint,
                                 std::uint64_t imported_at_unix_seconds) {
  const std::string& raw = path.native();
  Provenance p;
  p.source_path = quarvel_platform::text::lossy_utf8(raw);
  p.original_filename = path_file_name(raw).value_or("unknown.las");
  p.source_fingerprint = std::move(fingerprint);
  p.imported_at_unix_seconds = imported_at_unix_seconds;
  return p;
}

}  // namespace quarvel_core::asset
