/*
 * Builds the import preview of a well folder or of a chosen set of files. Both ways in settle a
 * root and a sorted file list, then share one routine that assigns files to parsers by name or
 * extension and collects the results, issues and unused sources; to_preview copies that into the
 * document handed out. Order matters: sorting decides which duplicate is kept, and the binding and
 * coordinate reference are derived last, from sources already parsed. Thrown errors end the
 * preview, while issues travel inside it.
 */
#include "quarvel_project/project_well_import/folder_preview.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project_well_import {

namespace paths = quarvel_platform::paths;
namespace text = quarvel_platform::text;
using quarvel_core::LasError;

// ---------------------------------------------------------------- paths

namespace {

// `path` begins with every component of `base` (whole components).
bool lies_below(const fs::path& path, const fs::path& base) {
  const auto p = paths::components(path.native());
  const auto b = paths::components(base.native());
  if (b.size() > p.size()) return false;
  // Comparing whole components keeps /w/ab from counting as below /w/a, which a plain string
  // prefix would accept. A path equal to the base passes.
  for (std::size_t i = 0; i < b.size(); ++i)
    if (p[i].kind != b[i].kind || p[i].text != b[i].text) return false;
  return true;
}

// Equality is taken from the sort order itself, so std::unique merges exactly the paths that the
// sort has placed side by side.
bool path_component_equal(const fs::path& a, const fs::path& b) {
  return !path_component_less(a, b) && !path_component_less(b, a);
}

// Expects normalized paths: a file chosen directly and again through a symbolic link then has one
// canonical path and is kept once, instead of being reported as a duplicate source.
void sort_and_dedupe(std::vector<fs::path>& files) {
  std::stable_sort(files.begin(), files.end(), path_component_less);
  files.erase(std::unique(files.begin(), files.end(), path_component_equal), files.end());
}

}  // namespace

bool path_component_less(const fs::path& a, const fs::path& b) {
  const auto ca = paths::components(a.native());
  const auto cb = paths::components(b.native());
  const std::size_t n = std::min(ca.size(), cb.size());
  // The first differing component decides. For root/a/x and root/a-b/x that is "a" against "a-b",
  // so the first path is smaller; comparing whole strings would set "/" against "-" and reverse
  // them.
  for (std::size_t i = 0; i < n; ++i) {
    if (ca[i].kind != cb[i].kind) return ca[i].kind < cb[i].kind;
    // std::string_view compares bytes as unsigned values.
    if (int c = ca[i].text.compare(cb[i].text); c != 0) return c < 0;
  }
  // With all shared components equal, the shorter path comes first, so a folder sorts before its
  // contents.
  return ca.size() < cb.size();
}

fs::path normalize_existing_path(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    throw LasError::validation(fmt::format("well folder '{}' does not exist", path_string(path)));
  // Given a null buffer, realpath allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return path;
  return fs::path(real.get());
}

fs::path normalize_existing_file_path(const fs::path& path) {
  fs::path normalized = normalize_existing_path(path);
  struct stat st;
  // The check runs on the resolved path, so a link to a regular file is accepted and a folder is
  // refused. The message names the path as the caller gave it.
  if (::stat(normalized.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw LasError::validation(fmt::format("well import source '{}' is not a file", path_string(path)));
  return normalized;
}

namespace {
// Lets unique_ptr close the folder handle on each way out, including the throw in the middle of a
// listing.
struct CloseDir {
  void operator()(DIR* d) const { ::closedir(d); }
};
}  // namespace

std::vector<fs::path> collect_files(const fs::path& root) {
  // Each folder is entered once, known by device and inode, so a link back
  // to an ancestor (or two links to one folder) cannot repeat or loop the
  // walk. Entries are taken in byte order, so the walk reaches every folder
  // first under its smallest path.
  std::set<std::pair<dev_t, ino_t>> entered;
  std::vector<fs::path> files;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    struct stat st;
    // A failed stat does not skip the folder: the walk goes on to opendir, where a failure is
    // thrown.
    if (::stat(dir.c_str(), &st) == 0 && !entered.insert({st.st_dev, st.st_ino}).second) continue;

    std::unique_ptr<DIR, CloseDir> handle(::opendir(dir.c_str()));
    // One folder that cannot be opened ends the whole walk, so callers do not get a partial list.
    if (!handle) throw LasError::os(errno);
    std::vector<std::string> names;
    for (;;) {
      // readdir returns null both at the end and on failure, and only errno tells them apart, so
      // it must be cleared before each call.
      errno = 0;
      const dirent* entry = ::readdir(handle.get());
      if (!entry) {
        if (errno != 0) throw LasError::os(errno);
        break;
      }
      std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<fs::path> subfolders;
    for (const auto& name : names) {
      fs::path child = dir / name;
      // Links are followed; what cannot be followed (a broken link) is skipped.
      if (::stat(child.c_str(), &st) != 0) continue;
      // Entries that are neither folders nor regular files, such as sockets and pipes, are left
      // out.
      if (S_ISDIR(st.st_mode)) subfolders.push_back(std::move(child));
      else if (S_ISREG(st.st_mode)) files.push_back(std::move(child));
    }
    // The stack is popped from the back, so subfolders a, b, c are pushed as c, b, a and a is
    // walked first. Pushing them forwards would let a folder linked from two places be reached
    // under its larger path.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) stack.push_back(std::move(*it));
  }
  // The walk lists a folder's own files before those of its subfolders, for example root/z.las
  // before root/a/x.las; this sort puts root/a/x.las first.
  std::stable_sort(files.begin(), files.end(), path_component_less);
  return files;
}

// The file list must not be empty, since its first entry is the starting point. The files should
// be canonical, because the given root is made canonical before they are compared with it.
fs::path resolve_selected_source_root(const std::vector<fs::path>& files, const std::optional<fs::path>& source_root) {
  if (source_root) {
    fs::path root = normalize_existing_path(*source_root);
    // A root that does not hold every file is not an error; the common folder is worked out below
    // instead. A root that does not exist does throw.
    if (std::all_of(files.begin(), files.end(), [&](const fs::path& f) { return lies_below(f, root); })) return root;
  }
  const auto first_parent = paths::parent(files.front().native());
  if (!first_parent)
    throw LasError::validation("selected well import sources must live inside an accessible directory");
  const fs::path parent{std::string(*first_parent)};
  fs::path candidate = parent;
  // The candidate starts as the first file's folder and climbs until it holds the next file. With
  // /w/a/x.las and /w/b/y.las it goes from /w/a to /w. Climbing cannot lose earlier files, since a
  // parent holds all that its child holds.
  for (std::size_t i = 1; i < files.size(); ++i) {
    while (!lies_below(files[i], candidate)) {
      auto up = paths::parent(candidate.native());
      // When there is nothing left to climb to, the first file's own folder serves as the root.
      if (!up) return parent;
      candidate = fs::path(std::string(*up));
    }
  }
  return candidate;
}

// ---------------------------------------------------------------- recognition and parsing

namespace {

enum class SourceKind { Metadata, Tops, Trajectory, Las, Ascii, Dlis, Ignored };

// Three kinds need their exact file name and the others go by extension, both regardless of ASCII
// case. "Deviatie.TXT" is a trajectory, while "deviatie 2.txt" is ignored.
SourceKind recognise(const std::string& file_name) {
  const std::string name = text::ascii_lower(file_name);
  if (name == "basisgegevens.txt") return SourceKind::Metadata;
  if (name == "lithostratigrafie.txt") return SourceKind::Tops;
  if (name == "deviatie.txt") return SourceKind::Trajectory;
  const auto extension = paths::name_extension(name);
  if (extension == "las") return SourceKind::Las;
  if (extension == "asc") return SourceKind::Ascii;
  if (extension == "dlis") return SourceKind::Dlis;
  return SourceKind::Ignored;
}

// Also used for duplicates and for files that failed to parse, so the status is the same for all
// of them and only the reason tells them apart.
WellFolderDetectedSource unsupported(const fs::path& file, std::string reason) {
  return {path_string(file), file_name_string(file), WellFolderImportStatus::Unsupported, std::move(reason)};
}

// The texts for a kind of which one file is used: code, message and slice go into the warning,
// reason into the entry for the unused source.
struct SingleKind {
  const char* code;
  const char* message;
  const char* slice;
  const char* reason;
};

constexpr SingleKind kMetadataKind{"metadata.duplicate",
                                   "Multiple basisgegevens files were found. The first file will be used.", "metadata",
                                   "Duplicate metadata source"};
constexpr SingleKind kTopsKind{"tops.duplicate",
                               "Multiple lithostratigrafie files were found. The first file will be used.",
                               "tops_markers", "Duplicate tops source"};
constexpr SingleKind kTrajectoryKind{"trajectory.duplicate",
                                     "Multiple deviatie files were found. The first file will be used.", "trajectory",
                                     "Duplicate trajectory source"};

// Copies the issues instead of moving them, because to_preview later looks at each source's own
// list to choose the slice status.
template <typename Source>
void append_issues(std::vector<WellFolderImportIssue>& issues, const std::optional<Source>& source) {
  if (source) issues.insert(issues.end(), source->issues.begin(), source->issues.end());
}

}  // namespace

ParsedWellFolder parse_well_import_sources_from_files(const fs::path& root, const std::vector<fs::path>& files) {
  ParsedWellFolder folder;
  folder.root = root;
  std::optional<fs::path> metadata_file, tops_file, trajectory_file;
  std::vector<fs::path> las_files, ascii_files;
  // The first file in list order wins. With a sorted list /w/a/deviatie.txt is kept, and
  // /w/b/deviatie.txt gets both a warning and an entry among the unsupported sources.
  auto keep_first = [&](std::optional<fs::path>& kept, const fs::path& file, const SingleKind& kind) {
    if (!kept) {
      kept = file;
      return;
    }
    folder.issues.push_back(warning(kind.code, kind.message, kind.slice, file));
    folder.unsupported_sources.push_back(unsupported(file, kind.reason));
  };
  for (const auto& file : files) {
    switch (recognise(file_name_string(file))) {
      case SourceKind::Metadata: keep_first(metadata_file, file, kMetadataKind); break;
      case SourceKind::Tops: keep_first(tops_file, file, kTopsKind); break;
      case SourceKind::Trajectory: keep_first(trajectory_file, file, kTrajectoryKind); break;
      case SourceKind::Las: las_files.push_back(file); break;
      case SourceKind::Ascii: ascii_files.push_back(file); break;
      case SourceKind::Dlis:
        folder.unsupported_sources.push_back(unsupported(file, "Wave one does not support DLIS yet."));
        break;
      // An ignored file leaves no trace in the result, neither an issue nor an unsupported entry.
      case SourceKind::Ignored: break;
    }
  }
  // Fixes the log order whatever the order of the list; build_binding_draft depends on it, since
  // it takes a well name from the first log.
  std::stable_sort(las_files.begin(), las_files.end(), path_component_less);
  std::stable_sort(ascii_files.begin(), ascii_files.end(), path_component_less);

  // A metadata, tops or deviation file that cannot be read ends the preview.
  if (metadata_file) folder.metadata = parse_metadata_source(*metadata_file);
  append_issues(folder.issues, folder.metadata);
  if (tops_file) folder.tops = parse_tops_source(*tops_file);
  append_issues(folder.issues, folder.tops);
  if (trajectory_file) folder.deviation = parse_trajectory_source(*trajectory_file);
  append_issues(folder.issues, folder.deviation);

  // A LAS or ASCII file that cannot be read only warns.
  std::vector<WellFolderDetectedSource> failed;
  for (const auto& file : las_files) {
    // Only LasError is turned into a warning; another exception type would still end the preview.
    // A failed file does not enter folder.logs, so later steps see parsed logs only.
    try {
      folder.logs.push_back(parse_log_source(file));
    } catch (const LasError& e) {
      folder.issues.push_back(
          warning("logs.parse_failed", fmt::format("Failed to parse LAS file: {}", e.display()), "logs", file));
      failed.push_back(unsupported(file, fmt::format("LAS parse failed: {}", e.display())));
    }
  }
  // Takes the whole list of logs, so it has to wait until the loop above has finished.
  apply_log_default_selection_hints(folder.logs);
  for (const auto& file : ascii_files) {
    try {
      ParsedAsciiLogSource parsed = parse_ascii_log_source(file);
      // The table's issues are copied up to the folder before the move below gives the parsed
      // table away.
      folder.issues.insert(folder.issues.end(), parsed.issues.begin(), parsed.issues.end());
      folder.ascii_logs.push_back(std::move(parsed));
    } catch (const LasError& e) {
      folder.issues.push_back(warning("ascii_logs.parse_failed",
                                      fmt::format("Failed to parse NLOG ASCII table: {}", e.display()), "ascii_logs",
                                      file));
      failed.push_back(unsupported(file, fmt::format("NLOG ASCII parse failed: {}", e.display())));
    }
  }
  // Failures are held back until here so that they follow the duplicates and DLIS files, with LAS
  // failures ahead of ASCII ones.
  folder.unsupported_sources.insert(folder.unsupported_sources.end(), failed.begin(), failed.end());

  // The name is converted to valid UTF-8 because a file name may hold other bytes. A root without
  // a last name uses its whole path text.
  if (auto name = paths::file_name(root.native())) folder.folder_name = text::lossy_utf8(*name);
  else folder.folder_name = path_string(root);
  // Points into folder, or is null when no metadata file was found; both builders below take it in
  // that form.
  const ParsedMetadataSource* metadata = folder.metadata ? &*folder.metadata : nullptr;
  // Needs the folder name and the logs in place, since both are fallbacks for the well name.
  folder.binding = build_binding_draft(folder.folder_name, metadata, folder.logs);
  folder.coordinate_reference =
      build_source_coordinate_reference_preview(metadata, folder.deviation ? &*folder.deviation : nullptr);
  return folder;
}

// The well name comes from the metadata, else from the first log, else from the folder. Only the
// first log is asked: if it has no detected name, the folder name is used even when a second log
// has one.
WellFolderImportBindingDraft build_binding_draft(const std::string& folder_name, const ParsedMetadataSource* metadata,
                                                 const std::vector<ParsedLogSource>& logs) {
  WellFolderImportBindingDraft draft;
  if (metadata && metadata->well_name) draft.well_name = *metadata->well_name;
  else if (!logs.empty() && logs.front().preview.detected_well_name)
    draft.well_name = *logs.front().preview.detected_well_name;
  else draft.well_name = folder_name;
  // The wellbore starts out with the same name as the well, whichever source supplied it.
  draft.wellbore_name = draft.well_name;
  if (metadata) {
    draft.uwi = metadata->uwi;
    // History entries without an organisation name are skipped; repeated names are kept, in the
    // order of the history.
    for (const auto& entry : metadata->well_metadata.operator_history)
      if (entry.organisation_name) draft.operator_aliases.push_back(*entry.organisation_name);
  }
  return draft;
}

// ---------------------------------------------------------------- preview

ProjectWellFolderImportPreview ParsedWellFolder::to_preview() const {
  using Status = WellFolderImportStatus;
  // A slice whose source is absent keeps its defaults; without a deviation file the trajectory
  // stays NotPresent with commit disabled.
  ProjectWellFolderImportPreview p;
  p.folder_path = path_string(root);
  p.folder_name = folder_name;
  p.binding = binding;
  p.source_coordinate_reference = coordinate_reference;
  p.unsupported_sources = unsupported_sources;
  p.issues = issues;

  if (metadata) {
    auto& s = p.metadata;
    // Issues change the status but do not block the commit of metadata.
    s.status = metadata->issues.empty() ? Status::ReadyForCommit : Status::ParsedWithIssues;
    s.commit_enabled = true;
    s.source_path = path_string(metadata->source_path);
    s.well_metadata = metadata->well_metadata;
    s.wellbore_metadata = metadata->wellbore_metadata;
    s.detected_coordinate_references = metadata->detected_coordinate_references;
    s.notes = metadata->notes;
  }

  if (!logs.empty()) {
    auto& s = p.logs;
    s.commit_enabled = true;
    s.status = Status::ReadyForCommit;
    for (const auto& log : logs) {
      // One log with issues marks the whole slice, and a later log without issues does not set it
      // back.
      if (log.preview.status == Status::ParsedWithIssues) s.status = Status::ParsedWithIssues;
      s.files.push_back(log.preview);
    }
  }

  if (!ascii_logs.empty()) {
    auto& s = p.ascii_logs;
    s.status = Status::ReadyForCommit;
    for (const auto& table : ascii_logs) {
      if (table.preview.status != Status::ReadyForCommit) s.status = Status::ParsedWithIssues;
      // One table with both a depth column and at least one value column enables the slice, even
      // if the other tables lack them.
      if (table.preview.default_depth_column && !table.preview.default_value_columns.empty()) s.commit_enabled = true;
      s.files.push_back(table.preview);
    }
  }

  if (tops) {
    auto& s = p.tops_markers;
    s.source_path = path_string(tops->source_path);
    s.row_count = tops->rows.size();
    s.committable_row_count = static_cast<std::uint64_t>(
        std::count_if(tops->rows.begin(), tops->rows.end(), [](const ParsedTopRow& r) { return r.complete(); }));
    // One complete row is enough. With ten rows of which three are complete, the counts are 10 and
    // 3 and commit is enabled.
    s.commit_enabled = s.committable_row_count > 0;
    s.status = !s.commit_enabled       ? Status::NotViableForCommit
               : !tops->issues.empty() ? Status::ParsedWithIssues
                                       : Status::ReadyForCommit;
    s.preferred_depth_reference = "md";
    s.source_name = tops->source_name;
    // Incomplete rows are listed as well, so the rows shown match row_count and not the
    // committable count.
    for (const auto& row : tops->rows) s.rows.push_back(top_draft_row(row));
  }

  if (deviation) {
    auto& s = p.trajectory;
    s.status = !deviation->committable      ? Status::NotViableForCommit
               : !deviation->issues.empty() ? Status::ParsedWithIssues
                                            : Status::ReadyForCommit;
    s.commit_enabled = deviation->committable;
    s.source_path = path_string(deviation->source_path);
    s.row_count = deviation->rows.size();
    // Counts rows with a measured depth, which is a different test from the commit rule: three
    // rows holding only depths give 3 here while commit stays disabled.
    s.committable_row_count = static_cast<std::uint64_t>(
        std::count_if(deviation->rows.begin(), deviation->rows.end(),
                      [](const WellFolderTrajectoryDraftRow& r) { return r.measured_depth.has_value(); }));
    s.non_empty_column_count = deviation->non_empty_column_count;
    s.draft_rows = deviation->rows;
    // Takes the first five rows at most; the minimum keeps the end iterator in range, so three
    // rows give three and twelve give five.
    s.sample_rows.assign(
        deviation->rows.begin(),
        deviation->rows.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, deviation->rows.size())));
  }
  return p;
}

// ---------------------------------------------------------------- entry points

ParsedWellFolder parse_well_folder(const fs::path& folder) {
  // The walk builds its paths by appending to the root, so resolving the root first gives files
  // that start with the same root the result records.
  const fs::path root = normalize_existing_path(folder);
  return parse_well_import_sources_from_files(root, collect_files(root));
}

ParsedWellFolder parse_selected_well_sources(const std::vector<fs::path>& source_paths,
                                             const std::optional<fs::path>& source_root) {
  // Refused here because resolve_selected_source_root reads the first file without checking.
  if (source_paths.empty()) throw LasError::validation("well import requires at least one selected source file");
  std::vector<fs::path> files;
  files.reserve(source_paths.size());
  // One missing path or non-file throws and refuses the whole selection.
  for (const auto& path : source_paths) files.push_back(normalize_existing_file_path(path));
  // Has to follow the normalization, which is what makes two spellings of one file comparable.
  sort_and_dedupe(files);
  const fs::path root = resolve_selected_source_root(files, source_root);
  return parse_well_import_sources_from_files(root, files);
}

ProjectWellFolderImportPreview preview_well_folder_import(const fs::path& folder) {
  return parse_well_folder(folder).to_preview();
}

ProjectWellFolderImportPreview preview_well_import_sources(const std::vector<fs::path>& source_paths,
                                                           const std::optional<fs::path>& source_root) {
  return parse_selected_well_sources(source_paths, source_root).to_preview();
}

ProjectWellSourceImportPreview preview_well_source_import_sources(const std::vector<fs::path>& source_paths,
                                                                  const std::optional<fs::path>& source_root) {
  ProjectWellSourceImportPreview result;
  result.parsed = preview_well_import_sources(source_paths, source_root);
  // The suggested draft is derived from the finished preview, so result.parsed must be filled
  // first.
  result.suggested_draft = build_suggested_well_source_import_draft(result.parsed);
  return result;
}

}  // namespace quarvel_project::project_well_import
