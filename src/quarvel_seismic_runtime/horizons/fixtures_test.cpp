// The end-to-end tests run on small stores committed under
// tests/fixtures/horizons/stores; they are the store writer's own output.
// QUARVEL_REGENERATE_FIXTURES=1 rewrites them from the writer.

#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_seismic_runtime/horizons/horizon_test_support.hpp"

namespace quarvel_seismic_runtime::horizons {
namespace {

namespace fs = std::filesystem;

// Keyed by file name, because directory_iterator gives entries in no specified order and two equal
// folders must compare equal.
std::map<std::string, std::string> files_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(root))
    out[e.path().filename().native()] = quarvel_platform::fs::read_file(e.path());
  return out;
}

TEST(HorizonFixtures, CommittedStoresAreTheWritersOutput) {
  const fs::path committed = fs::path(QUARVEL_TEST_FIXTURES) / "horizons" / "stores";
  testing::ScratchDir dir;
  const std::pair<std::string, testing::StoreSpec> stores[] = {
      {"survey.qmvol", {}},
      {"no-grid.qmvol", {.grid = std::nullopt, .crs_id = std::nullopt}},
  };
  // Presence alone counts, so setting the variable to any value, even an empty one, rewrites the
  // stores.
  const bool regenerate = std::getenv("QUARVEL_REGENERATE_FIXTURES") != nullptr;
  for (const auto& [name, spec] : stores) {
    auto fresh = testing::write_horizon_test_store(dir / name, spec);
    if (regenerate) {
      fs::create_directories(committed);
      // The old store goes first, so files the writer no longer produces cannot linger in the
      // committed copy.
      quarvel_platform::fs::remove_tree(committed / name);
      quarvel_platform::fs::copy_tree(fresh, committed / name);
    }
    // Also runs after a rewrite, where it checks the copy; the map comparison catches missing and
    // extra files as well as changed bytes.
    EXPECT_EQ(files_of(fresh), files_of(committed / name)) << name;
  }
}

}  // namespace
}  // namespace quarvel_seismic_runtime::horizons
