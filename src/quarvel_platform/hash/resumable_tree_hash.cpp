/*
 * Hashes a folder tree so that the hasher's state after a leading regular file can be kept and
 * reused. The full walk feeds the prefix, the root folder's own records and then the sorted
 * entries, saving the state after the first. A resumed walk restores that state and feeds only the
 * later entries, while the byte check rebuilds the same opening sequence and compares states. All
 * three must feed identical records in the same order, or their results stop matching.
 */
#include "quarvel_platform/hash/resumable_tree_hash.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/hash/content_hash.hpp"

namespace quarvel_platform::hash {

namespace {

bool is_folder(const std::filesystem::path& root) {
  // Follows links, so a root that is a link to a folder counts as a folder.
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), "stat " + root.string());
  return S_ISDIR(st.st_mode);
}

// The first entry of a folder when it is a regular file: its size.
std::optional<std::uint64_t> regular_size(const std::filesystem::path& file) {
  struct stat st {};
  // Does not follow links: a link as first entry gives no size, and so no kept state.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// Entries `from` onwards of the folder, as its walk feeds them.
std::uint64_t feed_entries(const std::filesystem::path& root, const std::vector<std::string>& names, std::size_t from,
                           ContentHasher& h) {
  std::uint64_t bytes = 0;
  for (std::size_t k = from; k < names.size(); ++k) bytes += hash_folder_entry_into(root, names[k], h);
  return bytes;
}

}  // namespace

TreeHashResult hash_tree_keeping_first(const std::filesystem::path& root, std::string_view prefix) {
  ContentHasher h;
  h.text(prefix);
  TreeHashResult out;
  if (!is_folder(root)) {
    hash_tree_into(root, "", h);
    out.byte_count = fs::stat_file(root).size;
    out.hash = h.finish(prefix);
    return out;
  }
  h.text("");
  h.text("dir");
  const std::vector<std::string> names = fs::sorted_entry_names(root);
  if (!names.empty()) {
    const bool file_first = regular_size(root / names.front()).has_value();
    out.byte_count = hash_folder_entry_into(root, names.front(), h);
    if (file_first) out.first = FirstFileState{names.front(), out.byte_count, h.state()};
  }
  // Entry 0 is already in the hash; for an empty folder the loop runs zero times.
  out.byte_count += feed_entries(root, names, 1, h);
  out.hash = h.finish(prefix);
  return out;
}

std::optional<TreeHashResult> resume_tree_hash(const std::filesystem::path& root, std::string_view prefix,
                                               const FirstFileState& first) {
  if (!is_folder(root)) return std::nullopt;
  const std::vector<std::string> names = fs::sorted_entry_names(root);
  // A missing or non-regular file gives an empty optional, which differs from every size and is
  // refused too.
  if (names.empty() || names.front() != first.name || regular_size(root / first.name) != first.size)
    return std::nullopt;
  ContentHasher h;
  try {
    h = ContentHasher::resume(first.state);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
  TreeHashResult out;
  out.first = first;
  out.byte_count = first.size + feed_entries(root, names, 1, h);
  // The prefix is already mixed into the kept state, so it must be the one that state was made
  // with.
  out.hash = h.finish(prefix);
  return out;
}

bool holds_first_file(const std::filesystem::path& folder, std::string_view prefix, const FirstFileState& first) {
  if (regular_size(folder / first.name) != first.size) return false;
  ContentHasher h;
  h.text(prefix);
  h.text("");
  h.text("dir");
  // Compares the count from the feeding itself, as the file may have changed size since the check
  // above.
  if (hash_folder_entry_into(folder, first.name, h) != first.size) return false;
  return h.state() == first.state;
}

}  // namespace quarvel_platform::hash
