/*
 * Fingerprints the source files of an import and copies them into the package being written.
 * References and copies are made by two independent passes over the same kind of path list: one
 * reads and hashes each file, the other copies files or whole folders and returns descriptors.
 * Both skip paths that do not exist and name a source through the same helper. The folder copy
 * works on canonical paths, so that links and a package nested in its own source can be
 * recognised.
 */
#include "quarvel_project/project/packages/supporting_sources.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/base/files.hpp"

namespace quarvel_project::project::inline packages {

namespace fs = std::filesystem;
using quarvel_core::LasError;

std::uint64_t source_content_hash(std::string_view bytes) {
  std::uint64_t h = 0;
  // Bytes are taken as unsigned so that values above 127 add the same amount on every platform.
  // For "ab" the hash is 97, then 97 * 16777619 + 98 = 1627429141; empty input gives 0.
  for (unsigned char b : bytes) h = h * 16777619ULL + b;
  return h;
}

std::string source_fingerprint(std::string_view bytes) {
  // The length is part of the token because leading zero bytes leave the hash at 0: one zero byte
  // and empty input would otherwise look alike.
  return quarvel_core::dto::revision_token_for_bytes("source",
                                                     fmt::format("{}:{}", bytes.size(), source_content_hash(bytes)))
      .text;
}

std::string supporting_source_media_type(const fs::path& path) {
  auto ext = quarvel_platform::paths::extension(path.native());
  if (!ext || !quarvel_platform::text::is_valid_utf8(*ext)) return "application/octet-stream";
  std::string lower = quarvel_platform::text::ascii_lower(*ext);
  if (lower == "txt" || lower == "asc" || lower == "nlog") return "text/plain";
  if (lower == "csv") return "text/csv";
  if (lower == "json") return "application/json";
  if (lower == "las") return "application/x-las";
  return "application/octet-stream";
}

std::string supporting_source_name(const fs::path& path) {
  auto name = quarvel_platform::paths::file_name_text(path.native());
  return name ? *name : std::string("source");
}

namespace {

bool is_within(const fs::path& candidate, const fs::path& root) {
  fs::path rest;
  return strip_path_prefix(candidate, root, &rest);
}

void copy_one_file(const fs::path& from, const fs::path& to) {
  files::create_dirs(to.parent_path());
  files::copy_file(from, to);
}

// Copies the entries of the folder `from` (whose canonical form is `root`)
// into `to`. Links are followed only to files inside `root`; the folder that
// receives the copies is skipped when it lies inside the source.
void copy_folder_entries(const fs::path& from, const fs::path& to, const fs::path& root,
                         const std::optional<fs::path>& target_canonical) {
  files::create_dirs(to);
  for (const auto& name : files::sorted_entry_names(from)) {
    const fs::path entry = from / name;
    const fs::path dest = to / name;
    struct stat lst;
    // lstat describes the link itself; stat would hide that an entry is a link and bypass the
    // checks below.
    if (::lstat(entry.c_str(), &lst) != 0) throw LasError::os(errno);
    if (S_ISLNK(lst.st_mode)) {
      auto resolved = files::canonical(entry);
      // A dangling link, or one that leads out of the source folder, is left out without an error.
      if (!resolved || !is_within(*resolved, root)) continue;
      struct stat st;
      // A link to a folder is not followed, even inside the root, which also keeps link cycles
      // from recursing forever.
      if (::stat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      copy_one_file(*resolved, dest);
    } else if (S_ISDIR(lst.st_mode)) {
      // The package being written lies inside the source: never copy it into itself.
      auto resolved = files::canonical(entry);
      // Without this stop the walk would enter the package and copy the files it has just written.
      if (target_canonical && resolved && *resolved == *target_canonical) continue;
      copy_folder_entries(entry, dest, root, target_canonical);
    } else if (S_ISREG(lst.st_mode)) {
      copy_one_file(entry, dest);
    }
  }
}

void copy_source(const fs::path& from, const fs::path& to, const fs::path& target) {
  struct stat st;
  // Unlike the entries inside a folder, a path named by the caller is followed when it is a link.
  if (::stat(from.c_str(), &st) != 0) throw LasError::os(errno);
  if (!S_ISDIR(st.st_mode)) {
    copy_one_file(from, to);
    return;
  }
  auto root = files::canonical(from);
  if (!root) throw LasError::os(errno ? errno : ENOENT);
  auto target_canonical = files::canonical(target);
  if (target_canonical && *root == *target_canonical) {
    throw LasError::io(fmt::format("cannot copy the package folder '{}' into itself", path_text(from)));
  }
  copy_folder_entries(from, to, *root, target_canonical);
}

}  // namespace

std::vector<SourceArtifactRef> source_artifact_refs_for_paths(const std::vector<fs::path>& paths) {
  std::vector<SourceArtifactRef> refs;
  for (const auto& p : paths) {
    if (!files::exists(p)) continue;
    std::string bytes = files::read_bytes(p);
    refs.push_back({path_text(p), supporting_source_name(p), source_fingerprint(bytes)});
  }
  // Sorting brings equal paths together for the pass below, and being stable it keeps the first
  // reference given for a path.
  std::stable_sort(refs.begin(), refs.end(), [](const SourceArtifactRef& a, const SourceArtifactRef& b) {
    return a.source_path < b.source_path;
  });
  std::vector<SourceArtifactRef> unique;
  for (auto& r : refs) {
    if (!unique.empty() && unique.back().source_path == r.source_path) continue;
    unique.push_back(std::move(r));
  }
  return unique;
}

std::vector<BulkDataDescriptor> copy_supporting_source_artifacts(const fs::path& target,
                                                                 const std::vector<fs::path>& paths) {
  std::map<std::string, std::uint64_t> counts;
  std::set<std::string> taken;
  std::vector<BulkDataDescriptor> out;
  for (const auto& p : paths) {
    if (!files::exists(p)) continue;
    const std::string name = supporting_source_name(p);
    // The counter belongs to the plain name, so a repeated path is copied again under a new number
    // instead of being merged.
    auto [slot, inserted] = counts.try_emplace(name, 0);
    if (!inserted) ++slot->second;
    std::string rel;
    for (;;) {
      // For a/x.txt, b/x.txt and c/1-x.txt the results are sources/x.txt, sources/1-x.txt and, as
      // that name is taken, sources/1-1-x.txt.
      std::uint64_t n = slot->second;
      rel = n == 0 ? fmt::format("sources/{}", name) : fmt::format("sources/{}-{}", n, name);
      if (taken.insert(rel).second) break;
      ++slot->second;  // an earlier source already holds this name
    }
    const fs::path dest = target / fs::path(rel);
    copy_source(p, dest, target);
    // A copied folder gets a single descriptor for its top path, not one for each file in it.
    out.push_back({rel, supporting_source_media_type(p), "source_artifact"});
  }
  return out;
}

}  // namespace quarvel_project::project::inline packages
