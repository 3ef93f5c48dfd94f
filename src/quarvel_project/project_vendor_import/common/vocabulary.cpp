/*
 * Implements the small path, text and folder helpers behind the vendor import documents. Path
 * helpers work on the native bytes and check for UTF-8 before treating them as text, so an odd
 * file name leads to a non-match, a replaced character or a validation error, depending on the
 * helper. VendorFolderWalk::enter adds a memory of visited folders on top of read_dir_sorted,
 * which has none.
 */
#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project_vendor_import {

using quarvel_core::LasError;
namespace paths = quarvel_platform::paths;
namespace text = quarvel_platform::text;

std::string_view display_name(VendorProjectImportVendor vendor) {
  return vendor == VendorProjectImportVendor::Opendtect ? "Opendtect" : "Petrel";
}

VendorProjectImportIssue vendor_issue(VendorProjectImportIssueSeverity severity, std::string code, std::string message,
                                      OptionalText source_path, OptionalText vendor_object_id) {
  return {severity, std::move(code), std::move(message), std::move(source_path), std::move(vendor_object_id)};
}

std::string path_string(const fs::path& path) { return paths::display(path.native()); }

bool default_true() { return true; }

// No extension and an empty one differ: `a.` matches an empty `extension`, while `noext` matches
// nothing.
bool extension_eq(const fs::path& path, std::string_view extension) {
  auto ext = paths::extension(path.native());
  return ext && text::is_valid_utf8(*ext) && text::eq_ignore_ascii_case(*ext, extension);
}

std::vector<fs::path> read_dir_sorted(const fs::path& dir) {
  // Checked first so that a file or a missing path gives an empty list instead of a listing error.
  if (!quarvel_core::files::is_directory(dir)) return {};
  std::vector<fs::path> out;
  for (const auto& name : quarvel_core::files::sorted_entry_names(dir)) out.push_back(dir / name);
  return out;
}

std::string file_stem_string(const fs::path& path) {
  auto stem = paths::file_stem(path.native());
  if (!stem || !text::is_valid_utf8(*stem))
    throw LasError::validation(fmt::format("Could not determine a UTF-8 file stem for `{}`.", path_string(path)));
  return std::string(*stem);
}

OptionalText non_empty_string(std::string_view value) {
  // Trimming needs valid UTF-8; other bytes are kept exactly as they came, surrounding blanks
  // included.
  std::string_view trimmed = text::is_valid_utf8(value) ? text::trim(value) : value;
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Different inputs can give the same key: `Well A` and `Well_A` both become `Well_A`.
std::string sanitize_vendor_object_key(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == ' ') c = '_';
  return out;
}

project::CoordinateReference project_coordinate_reference_from_descriptor(
    const CoordinateReferenceDescriptor& descriptor) {
  // Only these three members are carried over; anything else in the descriptor is dropped.
  return {descriptor.id, descriptor.name, descriptor.geodetic_datum};
}

std::vector<fs::path> VendorFolderWalk::enter(const fs::path& dir) {
  // stat follows links, so a link reports the device and inode of its target.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    // A missing path or a dangling link counts as nothing to list; other failures, such as a
    // denied permission, are raised.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    throw LasError::os(errno);
  }
  if (!S_ISDIR(st.st_mode)) return {};
  // The folder is recorded before it is listed, so a second call gives nothing even if the first
  // listing threw.
  if (!entered_.emplace(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)).second) return {};
  return read_dir_sorted(dir);
}

}  // namespace quarvel_project::project_vendor_import
