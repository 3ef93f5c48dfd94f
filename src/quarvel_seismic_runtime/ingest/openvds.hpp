#pragma once
// OpenVDS inputs are recognised so that the import can name them, and
// refused: nothing is read and nothing is created.

#include <filesystem>

#include "quarvel_seismic_runtime/ingest/options.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_seismic_runtime::ingest {

// The extension "vds", in any ASCII case.
bool looks_like_openvds_path(const std::filesystem::path& path);

// Always a Message naming the path.
[[noreturn]] store::StoreHandle ingest_openvds_store(const std::filesystem::path& path,
                                                     const std::filesystem::path& store_root, IngestOptions options);

}  // namespace quarvel_seismic_runtime::ingest
