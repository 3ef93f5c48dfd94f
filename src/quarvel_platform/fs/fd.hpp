#pragma once
// The errno failure and the folder listing shared by the file layer's
// sources; nothing outside quarvel_platform/fs includes this.

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "quarvel_platform/fs/owned_fd.hpp"

namespace quarvel_platform::fs::detail {

[[noreturn]] inline void fail(int err, const std::filesystem::path& path, const char* what) {
  throw std::system_error(err, std::system_category(), std::string(what) + " " + path.native());
}

using Fd = OwnedFd;

// Copies the bytes of `in` into `out` from the start: a shared-extent clone,
// else in-kernel copy, else a read and write loop.
void copy_content(int in, int out, const std::filesystem::path& shown);

// Writes every byte at the file position (EINTR retried).
void write_all(int fd, std::string_view bytes, const std::filesystem::path& shown);

// The entry names of an open folder, "." and ".." left out, in the order the
// file system lists them (closes nothing of the caller's).
std::vector<std::string> entry_names(int dir_fd, const std::filesystem::path& shown);

}  // namespace quarvel_platform::fs::detail
