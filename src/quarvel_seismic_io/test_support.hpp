#pragma once
// Test helpers: the generated SEG-Y fixtures (tests/fixtures/segy/
// make_fixtures.py, run once per test process into a temporary folder) and
// the reference dumps written beside them.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarvel_platform/fs/tree.hpp"

namespace quarvel_seismic_io::testing {

inline const std::filesystem::path& fixture_dir() {
  static const quarvel_platform::fs::TempDir dir = [] {
    auto d = quarvel_platform::fs::TempDir::create("quarvel-segy-fixtures-");
    std::string cmd = std::string("/usr/bin/python3 '") + QUARVEL_TEST_FIXTURES + "/segy/make_fixtures.py' '" +
                      d.path().string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("the SEG-Y fixture generator failed: " + cmd);
    return d;
  }();
  return dir.path();
}

inline std::filesystem::path fixture(const std::string& name) { return fixture_dir() / (name + ".sgy"); }

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A little-endian dump of T values written by the generator.
template <typename T>
std::vector<T> read_dump(const std::string& name, const std::string& suffix) {
  std::string bytes = read_bytes(fixture_dir() / (name + suffix));
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A private copy of a fixture, for tests that change the file.
struct ScratchCopy {
  quarvel_platform::fs::TempDir dir = quarvel_platform::fs::TempDir::create("quarvel-segy-scratch-");
  std::filesystem::path path;
  explicit ScratchCopy(const std::string& name) : path(dir.path() / (name + ".sgy")) {
    std::filesystem::copy_file(fixture(name), path);
  }
};

// The message of the exception `f` throws, or "no error".
template <typename E, typename F>
std::string error_text(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace quarvel_seismic_io::testing
