#pragma once
// Supporting source files of an import: their fingerprints, their media
// types, their references in the asset manifest and their copies under
// "sources/" in a package.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project_assets/asset_manifest.hpp"

namespace quarvel_project::project::inline packages {

using project_assets::BulkDataDescriptor;
using project_assets::SourceArtifactRef;

// The content hash behind a fingerprint: h = h * 16777619 + byte, wrapping,
// from 0 (not FNV-1a).
std::uint64_t source_content_hash(std::string_view bytes);
// "source-{16 hex}": the stable token over "{length}:{hash}".
std::string source_fingerprint(std::string_view bytes);

// The media type named by the file name's extension (ASCII case ignored);
// "application/octet-stream" for anything unknown or no extension.
std::string supporting_source_media_type(const std::filesystem::path& path);

// The name a supporting source goes by: the last normal component of the
// path as text, "source" when it has none (so "a/.." or "/" never names a
// folder outside "sources/").
std::string supporting_source_name(const std::filesystem::path& path);

// References of the paths that exist, ordered by path text, each path once.
// Failure: the Io kind when an existing path cannot be read as a file.
std::vector<SourceArtifactRef> source_artifact_refs_for_paths(const std::vector<std::filesystem::path>& paths);

// Copies every existing path to "sources/{name}" below `target`, a later
// source of a name already taken getting "sources/{n}-{name}" with the
// smallest counter that names no earlier copy. Inside a copied folder a
// symbolic link is followed only to a file within that folder, and the target
// folder itself is never copied into itself. Descriptors in input order.
std::vector<BulkDataDescriptor> copy_supporting_source_artifacts(const std::filesystem::path& target,
                                                                 const std::vector<std::filesystem::path>& paths);

}  // namespace quarvel_project::project::inline packages
