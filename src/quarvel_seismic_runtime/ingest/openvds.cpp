/*
 * Decides by extension alone whether a path is an OpenVDS one, and answers an import of it by
 * throwing a Message with the path in it, before the store root or the options are looked at.
 */
#include "quarvel_seismic_runtime/ingest/openvds.hpp"

#include <fmt/format.h>

#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_seismic_runtime::ingest {

bool looks_like_openvds_path(const std::filesystem::path& path) {
  const auto ext = quarvel_platform::paths::extension(path.native());
  // A path without an extension gives false, because the empty result is tested before it is
  // dereferenced.
  return ext && quarvel_platform::text::eq_ignore_ascii_case(*ext, "vds");
}

store::StoreHandle ingest_openvds_store(const std::filesystem::path& path, const std::filesystem::path& /*store_root*/,
                                        IngestOptions /*options*/) {
  throw SeismicStoreError::message(fmt::format(
      "OpenVDS import is not wired into this build yet: {}. The format boundary is reserved so the next adapter can "
      "map OpenVDS metadata and samples into qmvol without changing the import surface.",
      quarvel_platform::paths::display(path.native())));
}

}  // namespace quarvel_seismic_runtime::ingest
