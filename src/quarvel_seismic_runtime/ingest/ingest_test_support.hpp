#pragma once
// Fixtures of the import tests: the SEG-Y files of
// tests/fixtures/segy/make_ingest_fixtures.py (written once per test process
// into a temporary folder) with what they must give, and store readers.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"
#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::testing {

inline const std::filesystem::path& ingest_fixture_dir() {
  static const quarvel_platform::fs::TempDir dir = [] {
    auto d = quarvel_platform::fs::TempDir::create("quarvel-ingest-fixtures-");
    auto r = quarvel_platform::testing::run_program(
        {"/usr/bin/python3", std::string(QUARVEL_TEST_FIXTURES) + "/segy/make_ingest_fixtures.py", d.path().string()});
    if (r.status != 0) throw std::runtime_error("make_ingest_fixtures.py failed (python3-segyio installed?)");
    return d;
  }();
  return dir.path();
}

inline std::filesystem::path segy_fixture(const std::string& name) { return ingest_fixture_dir() / (name + ".sgy"); }

// One of the expectation files the generator wrote beside NAME.sgy.
inline std::string expected_bytes(const std::string& name, const std::string& suffix) {
  return quarvel_platform::fs::read_file(ingest_fixture_dir() / (name + suffix));
}

template <typename T>
std::vector<T> as_values(const std::string& bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

// The store error `f` throws.
template <typename F>
SeismicStoreError store_error(F&& f) {
  try {
    f();
  } catch (const SeismicStoreError& e) {
    return e;
  }
  throw std::runtime_error("no SeismicStoreError was thrown");
}

}  // namespace quarvel_seismic_runtime::testing
