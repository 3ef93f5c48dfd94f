/*
 * Walks an input folder for LAS files and writes one log package for each under the same relative
 * path in an output folder. The walk first gathers all matches, carrying the real path and the
 * path relative to the input root side by side, then sorts them, so results do not depend on the
 * order in which the system lists a folder. Conversion runs one file at a time, and the first
 * error ends the run, leaving earlier packages in place. The command arm wraps the same function
 * and renders the paths as a document.
 */
#include "quarvel_cli/fixtures.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "quarvel_cli/arms.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_package/storage/files.hpp"
#include "quarvel_package/storage/paths.hpp"
#include "quarvel_package/storage/writer.hpp"
#include "quarvel_parser/parser/reader.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_cli {

namespace fs = std::filesystem;
namespace files = quarvel_package::storage::files;
using quarvel_core::LasError;

namespace {

// Splits a path at slashes, treating runs of slashes as one and dropping "." except at the very
// start. For example "/a//b/./c/" gives "/", "a", "b", "c", while "./a" keeps its leading ".".
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  const std::string& s = p.native();
  std::size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    out.emplace_back("/");
    while (i < s.size() && s[i] == '/') ++i;
  }
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string c = s.substr(i, j - i);
    if (c != "." || out.empty()) out.push_back(std::move(c));
    i = j;
    while (i < s.size() && s[i] == '/') ++i;
  }
  return out;
}

// The extension as Path semantics give it: none for ".las" or "las".
std::string_view extension_of(std::string_view name) {
  // A dot at position 0 marks a hidden name, not an extension. "b.Las" gives "Las".
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Looks only at the first component below the input root, so "3.0/x.las" is left out but
// "wells/3.0/x.las" is kept.
bool excluded(const fs::path& relative) {
  auto first = components(relative);
  if (first.empty()) return false;
  const std::string& c = first.front();
  if (!quarvel_platform::text::is_valid_utf8(c)) return false;
  return c == "packages" || c == "3.0";
}

// The path opens the file; the relative part decides exclusion and where the package goes.
struct Entry {
  fs::path path;
  fs::path relative;
};

std::vector<Entry> list_dir(const Entry& dir) {
  DIR* d = ::opendir(dir.path.c_str());
  if (!d) throw LasError::os(errno);
  std::vector<Entry> out;
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // must be zero before each call.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    out.push_back({dir.path / std::string(n), dir.relative / std::string(n)});
    // Building the paths may have changed errno, which would make a normal end look like a
    // failure.
    errno = 0;
  }
  // Saved before closedir, which can set errno itself.
  int err = errno;
  ::closedir(d);
  if (err != 0) throw LasError::os(err);
  return out;
}

}  // namespace

// The separator never takes part in the comparison, so "a/b.las" comes before "a-b.las" although
// "-" is a smaller byte than "/".
bool path_order_less(const fs::path& a, const fs::path& b) {
  auto ca = components(a), cb = components(b);
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end(),
                                      [](const std::string& x, const std::string& y) { return x.compare(y) < 0; });
}

std::vector<fs::path> generate_fixture_packages(const fs::path& input_root, const fs::path& output_root) {
  files::create_dirs(output_root);

  std::vector<Entry> found;
  std::vector<Entry> stack{{input_root, fs::path()}};
  // Folders already entered, by device and inode: a link back up the tree
  // must not walk forever.
  std::set<std::pair<dev_t, ino_t>> entered;
  while (!stack.empty()) {
    Entry dir = std::move(stack.back());
    stack.pop_back();
    struct stat st {};
    // If stat fails the folder is still passed to list_dir, whose opendir reports the error.
    if (::stat(dir.path.c_str(), &st) == 0 && !entered.insert({st.st_dev, st.st_ino}).second) continue;
    for (auto& e : list_dir(dir)) {
      if (excluded(e.relative)) continue;
      struct stat es {};
      // stat follows links, so a linked folder is walked too, and a folder named "x.las" is
      // entered, not imported.
      if (::stat(e.path.c_str(), &es) == 0 && S_ISDIR(es.st_mode)) {
        stack.push_back(std::move(e));
        continue;
      }
      std::string name = e.path.filename().string();
      if (quarvel_platform::text::eq_ignore_ascii_case(extension_of(name), "las")) found.push_back(std::move(e));
    }
  }
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return path_order_less(a.path, b.path); });

  std::vector<fs::path> written;
  for (const auto& f : found) {
    // Only the extension changes: "wells/a.las" becomes "wells/a.laspkg". Names that differ only
    // in the extension's case therefore meet at one package.
    fs::path package = quarvel_package::storage::with_extension(output_root / f.relative, "laspkg");
    files::create_dirs(package.parent_path());
    auto document = quarvel_parser::parser::import_las_file(f.path);
    quarvel_package::storage::write_bundle(document, package);
    written.push_back(std::move(package));
  }
  // The new extension can change the order: "a.las" sorts before "a.las.las", but "a.laspkg" sorts
  // after "a.las.laspkg".
  std::sort(written.begin(), written.end(), path_order_less);
  return written;
}

namespace arms {

std::string generate_fixture_packages(const Args& args) {
  FixtureGenerationDocument doc;
  // The lossy text is for the printed document only; the walk below receives the arguments
  // unchanged.
  doc.input_root = quarvel_platform::text::lossy_utf8(args[2]);
  doc.output_root = quarvel_platform::text::lossy_utf8(args[3]);
  for (const auto& p : quarvel_cli::generate_fixture_packages(args[2], args[3]))
    doc.generated_packages.push_back(quarvel_package::storage::display_text(p));
  return render(doc);
}

}  // namespace arms

}  // namespace quarvel_cli
