// Holding and sweeping staging entries, and the crash tests' kill step.

#include "quarvel_project/project/catalog/staging.hpp"

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"
#include "quarvel_project/project/catalog/visible_files.hpp"

namespace quarvel_project::project::inline catalog {

using quarvel_core::LasError;

fs::path hold_staging_entry(const fs::path& staging, const std::function<fs::path()>& create) {
  try {
    return quarvel_platform::fs::hold_entry(staging, create, kStagingEntryWaitMs);
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

void release_staging_entry(const fs::path& entry) { quarvel_platform::fs::release_entry(entry); }

void release_and_remove_staging_entry(const fs::path& entry) { quarvel_platform::fs::release_and_remove_entry(entry); }

void sweep_dead_staging(const fs::path& project_root) {
  const fs::path revisions = project_root / kHiddenFolder / kRevisionsFolder;
  auto pure_staging = [&](std::string_view name) {
    if (name.starts_with("project-materialize-backup")) return true;
    const std::string id(name);
    if (files::exists_no_follow(revisions / id)) return false;
    for (AssetKind kind : kAllAssetKinds)
      if (files::exists_no_follow(project_root / asset_package_rel_path(kind, AssetId(id)))) return false;
    return true;
  };
  try {
    quarvel_platform::fs::sweep_unheld(project_root / kHiddenFolder / kStagingFolder, pure_staging);
  } catch (const std::system_error&) {
    // What will not go now is left for the publication's sweep.
  }
}

void sweep_dead_import_temporaries() {
  std::error_code ec;
  const fs::path parent = fs::temp_directory_path(ec);
  if (ec) return;
  auto dead_import = [](std::string_view name) {
    for (std::string_view prefix : {kSeismicVolumeImportPrefix, kSeismicStoreImportPrefix})
      if (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '_') return true;
    return false;
  };
  try {
    quarvel_platform::fs::sweep_unheld(parent, dead_import);
  } catch (const std::system_error&) {
    // Someone else's leftover that will not go is no reason to fail.
  }
}

void sweep_unheld_staging(const fs::path& project_root, const std::function<void(const fs::path&)>& before_remove) {
  try {
    quarvel_platform::fs::sweep_unheld(
        project_root / kHiddenFolder / kStagingFolder, [](std::string_view) { return true; }, before_remove);
  } catch (const std::system_error& e) {
    throw LasError::os(e.code());
  }
}

namespace {

// A kill of the process at the N-th publication step (file copy, rename or
// catalog statement), for the crash tests: QUARVEL_FAULT_KILL_AT_STEP=N.
// Read once; without it every step is a no-op.
long& fault_steps_left() {
  static long left = [] {
    const char* text = std::getenv("QUARVEL_FAULT_KILL_AT_STEP");
    long n = text ? std::strtol(text, nullptr, 10) : 0;
    if (n > 0) {
      test_hooks::before_copy = [](const fs::path&, const fs::path&) { fault_step(); };
      test_hooks::before_rename = [](const fs::path&, const fs::path&) { fault_step(); };
    }
    return n;
  }();
  return left;
}

}  // namespace

void fault_step() {
  long& left = fault_steps_left();
  if (left > 0 && --left == 0) ::raise(SIGKILL);
}

}  // namespace quarvel_project::project::inline catalog
