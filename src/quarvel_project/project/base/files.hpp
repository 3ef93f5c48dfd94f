#pragma once
// The path rules of the project side (names, temporary siblings, paths read
// from stored documents) and its file steps: the shared file layer with
// LasError failures (quarvel_core/files.hpp), whose rules for links and
// syncing hold here.

#include <filesystem>
#include <string>
#include <string_view>

#include "quarvel_core/files.hpp"

namespace quarvel_project::project::inline base {

namespace fs = std::filesystem;
namespace files = quarvel_core::files;
// Hooks a test sets to make a chosen copy or rename fail.
namespace test_hooks = quarvel_platform::fs::test_hooks;

// A path as text: its bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string path_text(const fs::path& p);

// Checks a "/"-separated relative path read from a stored document before it
// is joined to a folder: no absolute path, no "..", no empty segment, no NUL.
// Failure: the Validation kind naming the path and `what` it came from.
fs::path checked_relative_path(std::string_view text, std::string_view what);

// `path` with the whole leading components of `base` removed, or false when
// `path` does not begin with `base`.
bool strip_path_prefix(const fs::path& path, const fs::path& base, fs::path* rest);

}  // namespace quarvel_project::project::inline base
