/*
 * Splits byte-string paths at '/' into components and derives names, parents and extensions from
 * that list, so doubled slashes, inner dots and trailing separators are handled in one place. File
 * name, stem, extension and extension replacement start from the last component, while the parent
 * is cut after the one before it. Joining, checking a relative path and finding a display leaf
 * scan the text directly under rules of their own. Returned views point into the caller's string,
 * which must outlive them.
 */
#include "quarvel_platform/paths/paths.hpp"

#include <fmt/format.h>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::paths {

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back({ComponentKind::RootDir, path.substr(0, 1), 0});
    i = 1;
  }
  bool first = out.empty();
  // The bound includes path.size(), so "a/" gets a last pass at i == 2, where the piece is empty
  // and the break below ends the loop.
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(i, end - i);
    if (piece.empty()) {
      // doubled or trailing separator
    } else if (piece == ".") {
      // only a leading "." of a relative path counts
      if (first) out.push_back({ComponentKind::CurDir, piece, i});
    } else if (piece == "..") {
      out.push_back({ComponentKind::ParentDir, piece, i});
    } else {
      out.push_back({ComponentKind::Normal, piece, i});
    }
    // Cleared after one piece of whatever kind, so "./a" keeps its dot and "a/./b" drops it. An
    // absolute path starts with it false, so "/." is just the root.
    first = false;
    if (end == path.size()) break;
    i = end + 1;
  }
  return out;
}

namespace {
std::optional<Component> last_normal(std::string_view path) {
  auto comps = components(path);
  if (comps.empty() || comps.back().kind != ComponentKind::Normal) return std::nullopt;
  return comps.back();
}
}  // namespace

std::optional<std::string_view> file_name(std::string_view path) {
  if (auto c = last_normal(path)) return c->text;
  return std::nullopt;
}

std::string_view name_stem(std::string_view name) {
  // The last dot of ".." is at index 1, so without this test its stem would come out as ".".
  if (name == "..") return name;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string_view> name_extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string_view> file_stem(std::string_view path) {
  if (auto n = file_name(path)) return name_stem(*n);
  return std::nullopt;
}

std::optional<std::string_view> extension(std::string_view path) {
  if (auto n = file_name(path)) return name_extension(*n);
  return std::nullopt;
}

std::string with_extension(std::string_view path, std::string_view ext) {
  auto c = last_normal(path);
  if (!c) return std::string(path);
  // The offset refers to the original text: in "dir/name.txt/" the name starts at 4 and its stem
  // is 4 bytes long, so the first 8 bytes, "dir/name", are kept.
  std::string out(path.substr(0, c->offset + name_stem(c->text).size()));
  if (!ext.empty()) {
    out.push_back('.');
    out.append(ext);
  }
  return out;
}

std::optional<std::string_view> parent(std::string_view path) {
  auto comps = components(path);
  if (comps.empty() || comps.back().kind == ComponentKind::RootDir) return std::nullopt;
  if (comps.size() == 1) return path.substr(0, 0);
  const Component& prev = comps[comps.size() - 2];
  // Ending at the previous component's last byte also drops the separators after it: "a//b" gives
  // "a".
  return path.substr(0, prev.offset + prev.text.size());
}

std::string join(std::string_view base, std::string_view rel) {
  if (!rel.empty() && rel[0] == '/') return std::string(rel);
  std::string out(base);
  // An empty base gets no separator, which would turn a relative path into an absolute one.
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(rel);
  return out;
}

std::string display(std::string_view path) { return text::lossy_utf8(path); }

std::optional<std::string> file_name_text(std::string_view path) {
  if (auto n = file_name(path)) return display(*n);
  return std::nullopt;
}

std::optional<std::string> relative_path_problem(std::string_view rel) {
  if (rel.empty()) return std::string("path is empty");
  if (rel.find('\0') != std::string_view::npos)
    return fmt::format("path `{}` contains a NUL byte", display(rel.substr(0, rel.find('\0'))));
  std::string shown = display(rel);
  // Tested before the loop, which would report the leading slash as an empty segment.
  if (rel[0] == '/') return fmt::format("path `{}` is absolute", shown);
  std::size_t i = 0;
  for (;;) {
    std::size_t end = rel.find('/', i);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view piece = rel.substr(i, end - i);
    if (piece.empty()) return fmt::format("path `{}` has an empty segment", shown);
    if (piece == "..") return fmt::format("path `{}` leaves its folder through `..`", shown);
    if (end == rel.size()) break;
    i = end + 1;
  }
  return std::nullopt;
}

std::string text_leaf_name(std::string_view path) {
  std::string text = display(path);
  std::size_t end = text.size();
  while (end > 0) {
    // The search starts at end - 1, which the loop condition keeps from wrapping. For "a//" end
    // steps from 3 to 2 to 1, then "a" is returned.
    std::size_t sep = text.find_last_of("/\\", end - 1);
    std::size_t start = sep == std::string::npos ? 0 : sep + 1;
    if (start < end) return text.substr(start, end - start);
    if (sep == std::string::npos) break;
    end = sep;
  }
  return text;
}

std::string_view without_last_extension(std::string_view leaf) { return name_stem(leaf); }

}  // namespace quarvel_platform::paths
