#pragma once
// The fixed layout of a log package folder, and the small path rules the
// writer relies on.

#include <filesystem>
#include <string>
#include <string_view>

namespace quarvel_package::storage {

namespace fs = std::filesystem;

fs::path metadata_path(const fs::path& root);                  // metadata.json
fs::path curves_path(const fs::path& root);                    // curves.parquet
fs::path package_history_root(const fs::path& root);           // .quarvel
fs::path package_history_head_path(const fs::path& root);      // .quarvel/head.json
fs::path package_history_staging_dir(const fs::path& root);    // .quarvel/staging
fs::path package_history_revisions_dir(const fs::path& root);  // .quarvel/revisions

// The path with its last component's extension replaced by `ext` (added when
// it has none; ".bashrc" has none). A path without a last component, or one
// ending in "..", is returned unchanged.
fs::path with_extension(const fs::path& path, std::string_view ext);

// A path as text: its bytes, invalid UTF-8 sequences replaced by U+FFFD.
std::string display_text(const fs::path& path);

// The last component as text, or none for an empty path, a root or "..".
std::string file_name_text(const fs::path& path, std::string_view fallback);

}  // namespace quarvel_package::storage
