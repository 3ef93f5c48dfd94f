#pragma once
// The path rules the documents name, each written once. Paths are byte
// strings (pass `std::filesystem::path::native()`); the rules follow the
// component model of a Unix path: a leading "/" is the root, empty and "."
// pieces after the first are ignored, ".." is the parent marker.
//
// std::filesystem::path does not follow this model: `root / "/x"` drops the
// root, and its stem/extension disagree on ".bashrc", "a.tar.gz" and a
// trailing slash. Use these helpers instead.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel_platform::paths {

enum class ComponentKind { RootDir, CurDir, ParentDir, Normal };

struct Component {
  ComponentKind kind;
  std::string_view text;  // a view into the parsed path
  std::size_t offset;     // where `text` starts in the path
};

// The components in order: "/a/./b//c/" gives root, a, b, c; "./a" gives
// cur-dir, a; "a/.." gives a, parent-dir.
std::vector<Component> components(std::string_view path);

// The last component when it is a normal name: "a/b.txt" gives b.txt,
// "a/b/" and "a/b/." give b; "/", "..", "a/.." and "" have none.
std::optional<std::string_view> file_name(std::string_view path);

// Name split at its last dot: "a.tar.gz" has stem "a.tar" and extension
// "gz"; ".bashrc" has stem ".bashrc" and no extension; "a." has stem "a"
// and the empty extension; ".." is its own stem.
std::string_view name_stem(std::string_view name);
std::optional<std::string_view> name_extension(std::string_view name);

std::optional<std::string_view> file_stem(std::string_view path);
std::optional<std::string_view> extension(std::string_view path);

// The path with the extension of its file name replaced by `ext` (added when
// it has none; removed when `ext` is empty). Whatever follows the file name
// (a trailing "/" or "/.") is dropped. A path without a file name comes back
// unchanged: "a/metadata.json" + "next" gives "a/metadata.next", "a/store"
// gives "a/store.next", "gathers.qmgath" + "qmgath.tmp" gives
// "gathers.qmgath.tmp".
std::string with_extension(std::string_view path, std::string_view ext);

// The path without its last component: "a/b" gives "a", "a" gives "", "/a"
// gives "/"; "/" and "" have no parent.
std::optional<std::string_view> parent(std::string_view path);

// `base` followed by `rel`, with one "/" between them. An absolute `rel`
// replaces `base` (the platform's join rule); documents' paths go through
// `safe_join` instead.
std::string join(std::string_view base, std::string_view rel);

// The display text of a path: its bytes as UTF-8, each invalid sequence
// replaced by U+FFFD.
std::string display(std::string_view path);

// The file name as display text, or none.
std::optional<std::string> file_name_text(std::string_view path);

// Why a relative path read from a document may not join a folder, or none
// when it may: it must be non-empty, not absolute, and hold no ".." piece,
// no empty piece and no NUL byte.
std::optional<std::string> relative_path_problem(std::string_view rel);

// `base` joined with `rel` once `rel` passes `relative_path_problem`; else
// throws make_error(problem text) with the error kind the caller uses for
// bad documents.
template <typename MakeError>
std::string safe_join(std::string_view base, std::string_view rel, MakeError&& make_error) {
  if (auto problem = relative_path_problem(rel)) throw make_error(*problem);
  return join(base, rel);
}

// The leaf name of a path text: split at every '/' and every '\', the last
// non-empty piece; the whole text when there is none. The text is the
// path's display text.
std::string text_leaf_name(std::string_view path);

// A leaf without its last extension: the part before the last '.' when that
// dot is not the first character; "." and ".." stay as they are.
std::string_view without_last_extension(std::string_view leaf);

}  // namespace quarvel_platform::paths
