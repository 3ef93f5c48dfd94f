// The seismic asset package: describing a store and reading its metadata.

#include "quarvel_project/project/packages/seismic_asset_metadata.hpp"

#include <system_error>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_seismic/contracts/descriptor_conversion.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/prestack_store/handle.hpp"
#include "quarvel_seismic_runtime/prestack_store/qmgath.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_project::project::inline packages {

using quarvel_core::LasError;
namespace json = quarvel_platform::json;
namespace domain = quarvel_seismic::contracts::domain;

void json_write(json::Writer& w, const SeismicStoreManifest& m) {
  // Writes the held alternative through its own codec and adds nothing that names the kind, so
  // json_read has to find the kind again from the keys.
  std::visit([&](const auto& inner) { json::Codec<std::decay_t<decltype(inner)>>::write(w, inner); }, m.value);
}

SeismicStoreManifest json_read(const json::Value& v, SeismicStoreManifest*) {
  // By keys alone: whatever carries the volume keys is a volume manifest.
  try {
    // The order of the attempts decides the kind: an object that satisfies both readers becomes a
    // volume because this one returns first. Only JSON errors lead on to the next attempt.
    return SeismicStoreManifest::Volume(json::Codec<SeismicStoreManifest::QmvolManifest>::read(v));
  } catch (const json::Error&) {
  }
  try {
    return SeismicStoreManifest::Prestack(json::Codec<SeismicStoreManifest::QmgathManifest>::read(v));
  } catch (const json::Error&) {
  }
  // The details of both failed attempts are dropped, so {"format":"qmvol","version":2} gets this
  // general message and not the name of a missing key.
  throw json::Error("data did not match any variant of untagged enum SeismicStoreManifest");
}

quarvel_seismic::SeismicAssetFamily seismic_asset_family_for_descriptor(const domain::VolumeDescriptor& descriptor) {
  return quarvel_seismic::seismic_asset_family_for_layout(descriptor.geometry.summary.layout);
}

AssetExtent seismic_asset_extent(const SeismicAssetMetadata& metadata) {
  const auto& d = metadata.descriptor;
  AssetExtent extent;
  extent.index_kind = quarvel_core::asset::IndexKind::Time;
  extent.start = static_cast<double>(d.geometry.summary.sample_axis.first);
  extent.stop = static_cast<double>(d.geometry.summary.sample_axis.last);
  // Wraps only for shapes no store can hold; the store layer checks its sizes.
  extent.row_count = d.shape[0] * d.shape[1];
  return extent;
}

std::string seismic_store_media_type(const SeismicStoreManifest& manifest) {
  return manifest.is_prestack() ? kQmgathMediaType : kQmvolMediaType;
}

namespace {

SeismicAssetMetadata metadata_of(domain::VolumeDescriptor descriptor, SeismicStoreManifest store) {
  SeismicAssetMetadata m;
  // The family and the trace data are derived from the descriptor, so both must be computed before
  // it is moved into the result.
  m.family = seismic_asset_family_for_descriptor(descriptor);
  m.trace_data_descriptor = quarvel_seismic::trace_data_descriptor_from(descriptor);
  m.descriptor = std::move(descriptor);
  m.store = std::move(store);
  return m;
}

// The text of a store failure; anything else propagates.
template <typename F>
bool try_store(F&& f, std::string& error) {
  // On success the error text is left untouched. File system exceptions derive from
  // std::system_error, so they are caught here too and take the wording LasError gives to
  // operating system errors.
  try {
    f();
    return true;
  } catch (const quarvel_seismic_runtime::SeismicStoreError& e) {
    error = e.what();
  } catch (const json::Error& e) {
    error = e.what();
  } catch (const std::system_error& e) {
    error = LasError::os(e.code()).message();
  }
  return false;
}

// Tries the volume store first and the prestack store second, and the first success wins. The
// may_write flag affects only the volume attempt; the prestack store is opened the same way in
// both modes.
SeismicAssetMetadata describe(const fs::path& store, bool may_write) {
  namespace rt = quarvel_seismic_runtime;
  SeismicAssetMetadata out;
  std::string volume_error;
  if (try_store(
          [&] {
            auto handle = may_write ? rt::store::open_store(store) : rt::store::inspect_store(store);
            // Taken in a statement of its own because the next line moves the manifest out of the
            // handle. Inside one call the order of evaluating the arguments would not be fixed.
            auto descriptor = handle.volume_descriptor();
            out = metadata_of(std::move(descriptor), SeismicStoreManifest::Volume(std::move(handle.manifest)));
          },
          volume_error))
    return out;
  std::string prestack_error;
  if (try_store(
          [&] {
            auto handle = rt::prestack_store::open_prestack_store(store);
            auto descriptor = handle.volume_descriptor();
            out = metadata_of(std::move(descriptor), SeismicStoreManifest::Prestack(std::move(handle.manifest)));
          },
          prestack_error))
    return out;
  // Both messages are kept, since at this point nothing tells which kind of store the folder was
  // meant to be.
  throw LasError::storage(fmt::format("failed to describe seismic store '{}': volume error: {}; prestack error: {}",
                                      path_text(store), volume_error, prestack_error));
}

}  // namespace

SeismicAssetMetadata describe_project_seismic_store(const fs::path& store) { return describe(store, true); }

SeismicAssetMetadata inspect_project_seismic_store(const fs::path& store) { return describe(store, false); }

void check_project_seismic_store(const fs::path& store, const SeismicAssetMetadata& metadata, const fs::path& shown) {
  namespace rt = quarvel_seismic_runtime;
  std::string error;
  if (!try_store(
          [&] {
            // Opening is the whole check and the reader is dropped at once. The kind comes from
            // the metadata and is not probed again, so a folder holding the other kind is not
            // tried as such.
            if (metadata.store.is_prestack()) (void)rt::prestack_store::QmgathReader::open(store);
            else (void)rt::storage::qmvol::QmvolReader::open(store);
          },
          error))
    throw LasError::storage(fmt::format("failed to open seismic store '{}': {}", path_text(shown), error));
}

SeismicAssetMetadata read_seismic_asset_metadata(const fs::path& package) {
  const fs::path path = package / kSeismicMetadataFile;
  std::string text;
  try {
    text = files::read_bytes(path);
  } catch (const LasError& e) {
    // Uses message(), which carries no kind prefix, so the final text has "Storage error" once and
    // not twice.
    throw LasError::storage(
        fmt::format("failed to read seismic asset metadata '{}': {}", path_text(path), e.message()));
  }
  try {
    // Volume documents can be read directly from the text. A gather document is declined by the
    // direct reader and goes through the JSON tree, with the same result type.
    return json::from_str_fast<SeismicAssetMetadata>(text);
  } catch (const json::Error& e) {
    throw LasError::storage(fmt::format("failed to parse seismic asset metadata '{}': {}", path_text(path), e.what()));
  }
}

void write_seismic_asset_metadata(const fs::path& folder, const SeismicAssetMetadata& metadata) {
  // Writing again into the same folder replaces the earlier document.
  files::write_bytes(folder / kSeismicMetadataFile, quarvel_core::pretty_json(metadata));
}

}  // namespace quarvel_project::project::inline packages
