#pragma once
// The package of a seismic asset: the whole store as "store", the
// "metadata.json" document that says what the store is, and the asset
// manifest. Every project operation on a seismic asset reads the metadata
// document instead of opening the store.

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/json/fast_read.hpp"
#include "quarvel_project/project/base/asset_manifest.hpp"
#include "quarvel_seismic/contracts/trace_data.hpp"
#include "quarvel_seismic/contracts/volume_descriptor.hpp"
#include "quarvel_seismic_runtime/prestack_store/qmgath.hpp"
#include "quarvel_seismic_runtime/storage/qmvol_manifest.hpp"

namespace quarvel_project::project::inline packages {

namespace fs = std::filesystem;

inline constexpr const char* kSeismicStoreFolder = "store";
inline constexpr const char* kSeismicMetadataFile = "metadata.json";
inline constexpr const char* kQmvolMediaType = "application/vnd.quarvel.qmvol";
inline constexpr const char* kQmgathMediaType = "application/vnd.quarvel.qmgath";
inline constexpr const char* kSeismicStoreRole = "seismic_store";

// The store's own manifest, written without a tag. Read by its keys: a
// volume manifest first (its tile keys are required), then a gather manifest.
struct SeismicStoreManifest {
  using QmvolManifest = quarvel_seismic_runtime::storage::qmvol::QmvolManifest;
  using QmgathManifest = quarvel_seismic_runtime::prestack_store::QmgathManifest;
  std::variant<QmvolManifest, QmgathManifest> value;

  static SeismicStoreManifest Volume(QmvolManifest m) { return {std::move(m)}; }
  static SeismicStoreManifest Prestack(QmgathManifest m) { return {std::move(m)}; }
  bool is_prestack() const { return value.index() == 1; }
  friend bool operator==(const SeismicStoreManifest&, const SeismicStoreManifest&) = default;
};

void json_write(quarvel_platform::json::Writer& w, const SeismicStoreManifest& m);
SeismicStoreManifest json_read(const quarvel_platform::json::Value& v, SeismicStoreManifest*);

}  // namespace quarvel_project::project::inline packages

// Read straight from the text: a volume manifest that the direct reader
// takes is what the tree, which tries a volume manifest first, gives. A
// gather manifest, or anything the direct reader declines, is left to the
// tree.
template <>
struct quarvel_platform::json::fast::Codec<quarvel_project::project::packages::SeismicStoreManifest> {
  using M = quarvel_project::project::packages::SeismicStoreManifest;
  static M read(Scanner& s, int depth) { return M::Volume(Codec<M::QmvolManifest>::read(s, depth)); }
};

namespace quarvel_project::project::inline packages {

struct SeismicAssetMetadata {
  quarvel_seismic::SeismicAssetFamily family = quarvel_seismic::SeismicAssetFamily::Volume;
  quarvel_seismic::contracts::domain::VolumeDescriptor descriptor;
  quarvel_seismic::SeismicTraceDataDescriptor trace_data_descriptor;
  SeismicStoreManifest store;
  friend bool operator==(const SeismicAssetMetadata&, const SeismicAssetMetadata&) = default;
};

constexpr auto json_record(SeismicAssetMetadata*) {
  using namespace quarvel_platform::json;
  using M = SeismicAssetMetadata;
  return record<M>("SeismicAssetMetadata", field("family", &M::family), field("descriptor", &M::descriptor),
                   field("trace_data_descriptor", &M::trace_data_descriptor), field("store", &M::store));
}

// "Volume" without a layout or with a post-stack one, "TraceSet" otherwise.
quarvel_seismic::SeismicAssetFamily seismic_asset_family_for_descriptor(
    const quarvel_seismic::contracts::domain::VolumeDescriptor& descriptor);
// Index kind "Time", the sample axis' first and last value, inlines times crosslines.
AssetExtent seismic_asset_extent(const SeismicAssetMetadata& metadata);
std::string seismic_store_media_type(const SeismicStoreManifest& manifest);

// Describes the store folder: opened as a qmvol store (which brings an older
// manifest up to date on disk), else as a qmgath store. Storage kind
// "failed to describe seismic store '{}': volume error: {}; prestack error: {}".
SeismicAssetMetadata describe_project_seismic_store(const fs::path& store);
// The same description without writing anything: an older manifest is
// upgraded in memory only. For stores that belong to the caller.
SeismicAssetMetadata inspect_project_seismic_store(const fs::path& store);

// Opens the described store as its readers will: its manifest validated,
// shapes and tile shapes with checked products, every data file present
// with the size the manifest implies. Storage kind
// "failed to open seismic store '{shown}': {store error}".
void check_project_seismic_store(const fs::path& store, const SeismicAssetMetadata& metadata, const fs::path& shown);

// "metadata.json" of a package folder; nothing else is read or checked.
SeismicAssetMetadata read_seismic_asset_metadata(const fs::path& package);
// Writes the document pretty-printed into the folder.
void write_seismic_asset_metadata(const fs::path& folder, const SeismicAssetMetadata& metadata);

}  // namespace quarvel_project::project::inline packages
