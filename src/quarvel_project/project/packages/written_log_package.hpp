#pragma once
// A new log package written once into a fresh folder (a version's staging
// folder): the same files, bytes and revision record as the package
// writer's overwriting write into an empty folder, with the curve file
// encoded in memory, hashed beside its one write and never read back, and
// the visible files given as second names of the revision's files instead of
// copies of them.

#include <cstdint>
#include <filesystem>
#include <string>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_package/metadata/package_metadata.hpp"
#include "quarvel_platform/parquet/parquet.hpp"

namespace quarvel_project::project::inline packages {

struct WrittenLogPackage {
  quarvel_package::metadata::PackageMetadata metadata;
  // "curves.parquet" as the project hashes a payload file ("asset-data").
  std::uint64_t curves_byte_count = 0;
  std::string curves_content_hash;
};

// The project's hash ("asset-data") of a payload that is one plain file of
// these bytes: the walk of a single file (its empty relative path, its kind,
// its bytes), as if the file were read back.
std::string asset_data_file_hash(const quarvel_platform::parquet::EncodedFile& bytes);

// `root` must exist; a folder that is not empty is written by the package
// writer (and its curve file hashed from disk), as a second write into an
// existing package must be.
WrittenLogPackage write_log_package_once(const quarvel_core::asset::LasFile& file, const std::filesystem::path& root);

}  // namespace quarvel_project::project::inline packages
