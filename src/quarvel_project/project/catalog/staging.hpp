#pragma once
// Staging entries under ".quarvel/staging": held by the live run that made
// them, swept once their run is dead (what a dead run's entry means and how
// it is settled: publication.hpp); and the crash tests' kill step.

#include <filesystem>
#include <functional>
#include <string_view>

namespace quarvel_project::project::inline catalog {

namespace fs = std::filesystem;

// How long a run waits for a staging entry another live run holds (only an
// in-place update of the same asset holds one that another run asks for):
// as long as the catalog's writers wait for each other, since the holder is
// alive and the waiter reads the asset only once it holds the entry.
inline constexpr int kStagingEntryWaitMs = 15 * 60 * 1000;

// The temporary folders of seismic imports in the system temporary folder:
// "{prefix}_{…}", each held (quarvel_platform/fs/transaction.hpp) by the
// live import that made it.
inline constexpr std::string_view kSeismicVolumeImportPrefix = "seismic-volume-import";
inline constexpr std::string_view kSeismicStoreImportPrefix = "seismic-store-import";

// Staging entries (".quarvel/staging/{asset}") are held by the live run that
// made them: `create` makes or finds the entry while the staging folder is
// share-locked, then the entry is locked exclusively until released (or the
// process ends), so that the next command's sweep settles only what dead
// runs left.
fs::path hold_staging_entry(const fs::path& staging, const std::function<fs::path()>& create);
void release_staging_entry(const fs::path& entry);
// The last release of an entry also removes it when empty, while it is
// still locked, so that a run waiting for it never takes a folder that is
// about to go (two runs would then build on the same asset at once).
void release_and_remove_staging_entry(const fs::path& entry);

// Before a publication writes its payload: the staging folders of dead runs
// that never built a revision or a package (a failed or killed write, whose
// bytes may be what fills the disk), and the backup folders an earlier build
// left. The others keep their folder for the settling sweep; nothing here
// fails.
void sweep_dead_staging(const fs::path& project_root);

// The seismic import temporary folders that no live import holds: what a
// killed import left, often twice the size of its source. Nothing here fails.
void sweep_dead_import_temporaries();

// Every staging entry no live run holds, each handed to `before_remove`
// (while it is locked) before it goes; one for which it throws stays.
void sweep_unheld_staging(const fs::path& project_root, const std::function<void(const fs::path&)>& before_remove);

// One step of a publication: kills the process at the step the
// QUARVEL_FAULT_KILL_AT_STEP environment variable counts to (crash tests).
void fault_step();

}  // namespace quarvel_project::project::inline catalog
