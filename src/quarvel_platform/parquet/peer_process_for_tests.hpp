#pragma once
// Test helper: runs a node script of the test peers folder with an explicit
// argument list (no shell) and returns its standard output.

#include <filesystem>
#include <string>
#include <vector>

#include "quarvel_platform/testing/process_for_tests.hpp"

namespace quarvel_platform::parquet::testing {

inline std::filesystem::path peers_dir() { return QUARVEL_TEST_PEERS; }

// DuckDB, hyparquet, parquet-wasm and apache-arrow, as scripts/setup installs them.
inline bool peers_available() {
  auto m = peers_dir() / "node_modules";
  return std::filesystem::exists(m / "@duckdb" / "node-api") && std::filesystem::exists(m / "hyparquet") &&
         std::filesystem::exists(m / "parquet-wasm") && std::filesystem::exists(m / "apache-arrow");
}

using PeerResult = quarvel_platform::testing::ProcessResult;

inline PeerResult run_node(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"node", (peers_dir() / script).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return quarvel_platform::testing::run_program(std::move(argv));
}

}  // namespace quarvel_platform::parquet::testing
