#pragma once
// A regular grid with missing traces, imported as the full grid: every bin
// that received a trace holds it, the others the policy's fill value, and an
// occupancy byte per bin tells them apart. The streamed import writes the
// store tile by tile (ingest/segy_tiles.hpp), so the volume is never held in
// memory; the in-memory variant builds the same content.

#include <bit>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "quarvel_platform/fs/mmap.hpp"
#include "quarvel_seismic_runtime/ingest/header_pass.hpp"
#include "quarvel_seismic_runtime/ingest/segy.hpp"
#include "quarvel_seismic_runtime/ingest/segy_io.hpp"
#include "quarvel_seismic_runtime/storage/tile_geometry.hpp"

namespace quarvel_seismic_runtime::ingest {

// Samples go into the mapped store as the host's floats, which are the
// store's little-endian floats.
static_assert(std::endian::native == std::endian::little, "mapped qmvol samples are written in place");

store::StoreHandle ingest_sparse_regular_poststack_to_qmvol(const std::filesystem::path& path,
                                                            const std::filesystem::path& store_root,
                                                            const FileSummary& summary, const SegyReader& reader,
                                                            const GeometryReport& report, const IngestOptions& options);
// The same with the file's header pass already made.
store::StoreHandle ingest_sparse_regular_poststack_to_qmvol_with_headers(
    const std::filesystem::path& path, const std::filesystem::path& store_root, const FileSummary& summary,
    const SegyReader& reader, const GeometryReport& report, const IngestOptions& options, SurveyHeaders headers);

SourceVolume regularize_sparse_regular_poststack(const std::filesystem::path& path, const FileSummary& summary,
                                                 const SegyReader& reader, const GeometryReport& report,
                                                 const IngestOptions& options);

// The whole map as f32 values; a Message when its length or start is not
// f32-aligned.
std::span<float> amplitude_map_as_f32_slice(quarvel_platform::fs::WritableMapping& map);

// Where the bin at grid position (ii, xi) lives in the store files.
struct TracePlacement {
  storage::TileCoord tile;
  std::uint64_t tile_trace = 0;        // (ii mod ti) x tx + (xi mod tx)
  std::uint64_t amplitude_offset = 0;  // in f32 values from the start of amplitude.bin
  std::uint64_t occupancy_offset = 0;  // in bytes from the start of occupancy.bin
};
TracePlacement trace_placement(const storage::TileGeometry& geometry, std::uint64_t inline_index,
                               std::uint64_t crossline_index);

// Free space of the file system that will hold `store_root` (its nearest
// existing ancestor), in bytes.
std::uint64_t available_bytes_for(const std::filesystem::path& store_root);

}  // namespace quarvel_seismic_runtime::ingest
