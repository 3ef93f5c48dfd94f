#pragma once
// Failures injected into the project's file steps (copies and renames, by
// the file name of their target), for the tests of the replace protocol and
// of whole publications.

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"

namespace quarvel_project::project::testing {

namespace fs = std::filesystem;

inline std::string g_fail_rename_to;  // file name of the rename target that fails
inline std::string g_fail_copy_to;    // file name of the copy target that fails
inline int g_rename_count = 0;

inline void failing_rename(const fs::path&, const fs::path& to) {
  ++g_rename_count;
  if (!g_fail_rename_to.empty() && to.filename() == g_fail_rename_to) throw quarvel_core::LasError::os(EIO);
}
inline void failing_copy(const fs::path&, const fs::path& to) {
  if (!g_fail_copy_to.empty() && to.filename() == g_fail_copy_to) throw quarvel_core::LasError::os(ENOSPC);
}

// Installs the failing hooks for its lifetime.
class Injection {
 public:
  Injection() {
    test_hooks::before_rename = failing_rename;
    test_hooks::before_copy = failing_copy;
  }
  ~Injection() {
    test_hooks::before_rename = nullptr;
    test_hooks::before_copy = nullptr;
    g_fail_rename_to.clear();
    g_fail_copy_to.clear();
    g_rename_count = 0;
  }
  Injection(const Injection&) = delete;
  Injection& operator=(const Injection&) = delete;
};

inline quarvel_core::LasError error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const quarvel_core::LasError& e) {
    return e;
  }
  return quarvel_core::LasError::io("no error");
}

// Entries below `root` whose path holds ".next" (temporary paths left behind).
inline std::vector<std::string> leftovers_named_next(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : list_tree(root))
    if (e.find(".next") != std::string::npos) out.push_back(e);
  return out;
}

}  // namespace quarvel_project::project::testing
