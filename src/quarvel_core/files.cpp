/*
 * Forwards file operations to the platform layer and rethrows their std::system_error as the Io
 * kind of LasError. Operations that can fail run through mapped, while the existence, directory
 * and canonical-path queries call the platform directly and get no translation. Reading text and
 * copying a file each add a check of their own.
 */
#include "quarvel_core/files.hpp"

#include <sys/stat.h>

#include <system_error>
#include <utility>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_core::files {

namespace pfs = quarvel_platform::fs;

namespace {

// Runs one platform step; its errno becomes the Io kind with the system's text.
template <typename F>
decltype(auto) mapped(F&& step) {
  // Only std::system_error is translated, which includes std::filesystem::filesystem_error.
  // Anything else, such as std::bad_alloc or a LasError thrown inside the step, passes through
  // unchanged. The decltype(auto) return lets steps that return nothing share this wrapper.
  try {
    return std::forward<F>(step)();
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

}  // namespace

std::string read_bytes(const fs::path& path) {
  return mapped([&] { return pfs::read_file(path); });
}

std::uint64_t read_blocks(const fs::path& path, const std::function<void(std::uint64_t size)>& begin,
                          const std::function<void(std::string_view block)>& block) {
  // The callbacks run inside the wrapped step, so a std::system_error that escapes from one of
  // them is reported as Io too.
  return mapped([&] { return pfs::read_file_blocks(path, begin, block); });
}

std::string read_utf8_text(const fs::path& path) {
  std::string text = read_bytes(path);
  // The check needs the whole content, so nothing is returned from a partly valid file. No errno
  // is involved, hence no "(os error n)" in the message.
  if (!quarvel_platform::text::is_valid_utf8(text)) throw LasError::io("stream did not contain valid UTF-8");
  return text;
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  mapped([&] { pfs::write_file(path, bytes); });
}

void write_file_atomic(const fs::path& path, std::string_view bytes) {
  mapped([&] { pfs::write_file_atomic(path, bytes); });
}

void create_dirs(const fs::path& path) {
  mapped([&] { pfs::create_directories(path); });
}

void copy_file(const fs::path& from, const fs::path& to) {
  struct stat st {};
  // stat follows links, so a link to a regular file is accepted here while a folder, pipe or
  // device is refused. When stat fails, the copy is still tried, so that its own error is the one
  // reported.
  if (::stat(from.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw LasError::io("the source is not a regular file");
  mapped([&] { pfs::copy_file(from, to); });
}

void copy_path(const fs::path& from, const fs::path& to) {
  mapped([&] { pfs::copy_path(from, to); });
}

void rename_over(const fs::path& from, const fs::path& to) {
  mapped([&] { pfs::rename_path(from, to); });
}

void remove_tree(const fs::path& path) {
  mapped([&] { pfs::remove_tree(path); });
}

void remove_file(const fs::path& path) {
  mapped([&] { pfs::remove_file(path); });
}

void sync_directory(const fs::path& path) {
  mapped([&] { pfs::sync_directory(path); });
}

void sync_tree(const fs::path& path) {
  mapped([&] { pfs::sync_tree(path); });
}

bool exists_no_follow(const fs::path& path) { return pfs::exists_no_follow(path); }
bool exists(const fs::path& path) { return pfs::exists(path); }
bool is_directory(const fs::path& path) { return pfs::is_directory(path); }

FileStat stat_file(const fs::path& path) {
  return mapped([&] { return pfs::stat_file(path); });
}

std::optional<fs::path> canonical(const fs::path& path) { return pfs::canonical(path); }

std::vector<std::string> sorted_entry_names(const fs::path& dir) {
  return mapped([&] { return pfs::sorted_entry_names(dir); });
}

}  // namespace quarvel_core::files
