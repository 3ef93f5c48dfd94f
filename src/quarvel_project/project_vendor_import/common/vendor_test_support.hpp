#pragma once
// Small Petrel bundles written by hand for the plan and commit tests, and
// the helpers the vendor tests share.

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/testing/env_guard.hpp"
#include "quarvel_project/project/catalog/project_test_support.hpp"

namespace quarvel_project::project_vendor_import::testing {

namespace fs = std::filesystem;
using project::testing::write_text;

inline const char* kLas =
    "~VERSION INFORMATION\n VERS. 2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0\n WRAP. NO : ONE LINE PER DEPTH STEP\n"
    "~WELL INFORMATION\n STRT.M 1000.0 : START\n STOP.M 1000.5 : STOP\n STEP.M 0.25 : STEP\n NULL. -999.25 : NULL\n"
    " WELL. A1 : WELL\n~CURVE INFORMATION\n DEPT.M : DEPTH\n GR  .GAPI : GAMMA RAY\n"
    "~A\n 1000.00 64.2\n 1000.25 71.9\n 1000.50 68.5\n";

// Wells A1 (header, trajectory, LAS, tops, check-shots) and B2 (tops,
// check-shots), one horizon file; with `crs` a root file names ED50.
inline void write_bundle(const fs::path& root, bool crs = true) {
  write_text(root / "Wells/Wellheader", "Name X Y\nA1 450000 6780000.5\n");
  write_text(root / "Wells/A1.dev",
             "MD X Y Z TVD DX DY AZIM INCL DLS\n0 0 0 0 0 0 0 0 0 0\n500 0 0 0 499 10 20 26 3 0\n");
  write_text(root / "Wells/A1.las", kLas);
  write_text(root / "well tops.txt",
             "Well Surface MD Source\nA1 Top 1012.5 Petrel tops\nA1 Base 1350 Petrel\nB2 Top 1100 P\n");
  write_text(root / "well_tops_type.prn", "A1 Top 1012.5 Petrel\n");
  write_text(root / "CheckShots1.txt", "-1200 -1500 A1\n-800 -1000 A1\n-800 -1000 A1\n-900 -1100 B2\n");
  write_text(root / "Seismic Interpretation (time)/H1.dat", "# x\n1 2 3\n4,5,6\n");
  if (crs) write_text(root / "info.txt", "!     COORDINATE REFERENCE SYSTEM: ED50 / UTM zone 31N\n");
}

using quarvel_platform::testing::EnvGuard;

// A file with mode 0755.
inline void write_executable(const fs::path& path, const std::string& body) {
  write_text(path, body);
  ::chmod(path.c_str(), 0755);
}

inline constexpr auto failure = project::testing::error_text;

}  // namespace quarvel_project::project_vendor_import::testing
