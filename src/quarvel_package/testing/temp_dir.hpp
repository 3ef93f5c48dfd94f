#pragma once
// A fresh private folder per test, removed afterwards without following links.

#include "quarvel_platform/fs/tree.hpp"

namespace quarvel_package::testing {

inline quarvel_platform::fs::TempDir temp_dir() {
  return quarvel_platform::fs::TempDir::create("quarvel-package-test-");
}

}  // namespace quarvel_package::testing
