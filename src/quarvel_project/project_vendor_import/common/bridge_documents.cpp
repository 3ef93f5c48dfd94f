/*
 * Supplies the printable names of the bridge enums and turns a path into an artifact record by
 * asking the file system once.
 */
#include "quarvel_project/project_vendor_import/common/bridge_documents.hpp"

#include <sys/stat.h>

namespace quarvel_project::project_vendor_import {

std::string_view display_name(VendorProjectBridgeKind) { return "OpendtectCbvsVolumeExport"; }

std::string_view display_name(VendorProjectBridgeFormat format) {
  switch (format) {
    case VendorProjectBridgeFormat::Segy: return "Segy";
    case VendorProjectBridgeFormat::ZarrStore: return "ZarrStore";
    case VendorProjectBridgeFormat::QmvolStore: return "QmvolStore";
    case VendorProjectBridgeFormat::OpenVdsStore: return "OpenVdsStore";
  }
  // Reached only by a value outside the four enumerators.
  return "Segy";
}

VendorProjectBridgeArtifact bridge_artifact(VendorProjectBridgeArtifactKind kind, const fs::path& path) {
  VendorProjectBridgeArtifact artifact{kind, path_string(path), false, std::nullopt};
  struct stat st {};
  // A failed stat, whatever its cause, leaves exists false and the size empty. stat follows
  // symbolic links, and a directory also counts as existing.
  if (::stat(path.c_str(), &st) == 0) {
    artifact.exists = true;
    artifact.size_bytes = static_cast<std::uint64_t>(st.st_size);
  }
  return artifact;
}

}  // namespace quarvel_project::project_vendor_import
