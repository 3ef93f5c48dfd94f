/*
 * Reads and writes the manifest by handing the header's record description to the JSON codec, and
 * projects a manifest onto the volume metadata members, which leaves behind the version, chunk
 * shape, array paths, derivation and storage layout.
 */
#include "quarvel_seismic_runtime/metadata/store_manifest.hpp"

namespace quarvel_seismic_runtime::metadata {

StoreManifest read_store_manifest(std::string_view text) {
  return quarvel_platform::json::from_str<StoreManifest>(text);
}

std::string store_manifest_text(const StoreManifest& manifest) { return quarvel_platform::json::to_pretty(manifest); }

VolumeMetadata volume_metadata_from_store_manifest(const StoreManifest& m) {
  VolumeMetadata v;
  v.kind = m.kind;
  v.store_id = m.store_id;
  v.source = m.source;
  v.shape = m.shape;
  v.axes = m.axes;
  v.segy_export = m.segy_export;
  v.coordinate_reference_binding = m.coordinate_reference_binding;
  v.spatial = m.spatial;
  v.created_by = m.created_by;
  v.processing_lineage = m.processing_lineage;
  return v;
}

}  // namespace quarvel_seismic_runtime::metadata
