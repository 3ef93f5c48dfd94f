#pragma once
// Horizon point exports rewritten as plain "x y z" lines, the form the survey
// horizon import reads: comment lines dropped, parts split at white space,
// commas and semicolons, each number in its shortest plain decimal form.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace quarvel_project::project_vendor_import::petrel {

namespace fs = std::filesystem;

// Nanoseconds since the Unix epoch (0 before it); tests give their own.
using NanosecondClock = std::function<std::uint64_t()>;
std::uint64_t system_clock_nanoseconds();

// The xyz files written for `sources`, in order, inside a new folder
// "quarvel-petrel-horizon-{ns}" of the system temporary folder. The folder is
// created exclusively (0700); a name already taken, by a folder, a file or a
// link, takes the clock's next reading. It is left in place afterwards.
std::vector<fs::path> normalize_petrel_horizon_source_paths(const std::vector<fs::path>& sources,
                                                            const NanosecondClock& clock = system_clock_nanoseconds);
// One source rewritten into `folder`, streamed line by line; the file is
// created exclusively, never through a link.
fs::path normalize_petrel_horizon_source_path(const fs::path& source, const fs::path& folder);

}  // namespace quarvel_project::project_vendor_import::petrel
