#pragma once
// What the file layer's tests share: a scratch folder per test, and the
// errno a failed call threw.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/tree.hpp"

namespace quarvel_platform::testing {

// A fresh folder "{prefix}XXXXXX" in the system temporary folder for each test.
class ScratchFolderTest : public ::testing::Test {
 protected:
  explicit ScratchFolderTest(std::string_view prefix) : prefix_(prefix) {}
  void SetUp() override { root_ = fs::TempDir::create(prefix_); }
  std::filesystem::path at(const std::string& rel) const { return root_.path() / rel; }
  fs::TempDir root_;

 private:
  std::string prefix_;
};

// The errno of the std::system_error `f` throws, 0 when it throws none.
template <typename F>
int error_of(F&& f) {
  try {
    f();
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  return 0;
}

}  // namespace quarvel_platform::testing
