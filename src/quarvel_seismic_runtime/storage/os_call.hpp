#pragma once
// How the store writers and readers turn operating-system failures into
// store errors (the Io kind, with the OS code).

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::storage {

[[noreturn]] inline void throw_os(int err) { throw SeismicStoreError::io(err); }

// f(), with a std::system_error it throws rethrown as a store error.
template <typename F>
decltype(auto) os_call(F&& f) {
  try {
    return f();
  } catch (const std::system_error& e) {
    throw SeismicStoreError::io(e);
  }
}

// Whether anything (a dangling link too) stands at `p`; other failures throw.
inline bool path_exists(const std::filesystem::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw_os(errno);
}

}  // namespace quarvel_seismic_runtime::storage
