#pragma once
// Fixtures of the seismic asset tests: a temporary project, qmvol stores
// from our writer, qmgath stores from the Python peer, SEG-Y files from
// python3-segyio, and snapshots of folder trees.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarvel_core/files.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/seismic/seismic_assets.hpp"
#include "quarvel_seismic_runtime/processing/driver_test_support.hpp"

namespace quarvel_project::project::testing {

// A qmvol store of [ni, nx, ns] (inlines 100.., crosslines 200, 202, ..,
// samples every 4 ms from 0), one tile per store.
inline void write_volume_store(const fs::path& root, std::uint64_t ni, std::uint64_t nx, std::uint64_t ns) {
  quarvel_seismic_runtime::processing::testing::write_source_store(root, {ni, nx, ns}, {ni, nx, ns}, false, 7);
}

inline int run_shell(const std::string& command) { return std::system(command.c_str()); }

// A qmgath store of [ni, nx] gathers of nt offsets and ns samples (the peer's values).
inline void write_gather_store(const fs::path& root, int ni, int nx, int nt, int ns) {
  ASSERT_EQ(run_shell(fmt::format("/usr/bin/python3 '{}/seismic/qmgath_peer.py' write '{}' {} {} {} {}",
                                  QUARVEL_TEST_FIXTURES, root.string(), ni, nx, nt, ns)),
            0);
}

// A post-stack SEG-Y survey of [ni, nx, ns] written by python3-segyio.
inline void write_segy(const fs::path& path, int ni, int nx, int ns) {
  ASSERT_EQ(run_shell(fmt::format("/usr/bin/python3 '{}/seismic/make_survey_segy.py' '{}' {} {} {}",
                                  QUARVEL_TEST_FIXTURES, path.string(), ni, nx, ns)),
            0);
}

// Every entry below `root` with its bytes (folders as "/", links as "-> target").
inline std::map<std::string, std::string> snapshot_tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  quarvel_platform::fs::walk_tree(root, [&](const quarvel_platform::fs::WalkEntry& e) {
    using quarvel_platform::fs::EntryKind;
    if (e.kind == EntryKind::File) out[e.relative_path] = quarvel_core::files::read_bytes(e.path);
    else if (e.kind == EntryKind::Folder) out[e.relative_path] = "/";
    else out[e.relative_path] = "-> " + e.link_target;
  });
  return out;
}

inline AssetBindingInput well_binding(const std::string& well = "Well A", const std::string& wellbore = "WB A") {
  AssetBindingInput b;
  b.well_name = well;
  b.wellbore_name = wellbore;
  return b;
}

inline std::int64_t project_rows(QuarvelProject& project) {
  return count_rows(project, "SELECT (SELECT count(*) FROM wells) + (SELECT count(*) FROM wellbores) + "
                             "(SELECT count(*) FROM asset_collections) + (SELECT count(*) FROM assets) + "
                             "(SELECT count(*) FROM asset_revisions)");
}

}  // namespace quarvel_project::project::testing
