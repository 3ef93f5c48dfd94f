#pragma once
// A trace-local pipeline over a whole qmvol store into a derived store of the
// same geometry: the source tiles are processed in store order on the compute
// pool and written to the same place, the derived metadata names the source
// and the pipeline, and the source's SEG-Y export bundle is copied. Nothing
// exists at the output path until the store is complete; a failure before
// that leaves only the writer's temporary folder. Every failure is a
// SeismicStoreError.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarvel_seismic/contracts/processing/pipeline_spec.hpp"
#include "quarvel_seismic_runtime/execution/artifact.hpp"
#include "quarvel_seismic_runtime/metadata/volume_metadata.hpp"
#include "quarvel_seismic_runtime/processing/secondary_stores.hpp"
#include "quarvel_seismic_runtime/processing/validation.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_seismic_runtime::processing {

using execution::TraceLocalChunkPlanRecommendation;
using metadata::VolumeMetadata;
using quarvel_seismic::contracts::processing::ProcessingPipelineSpec;
using storage::Shape3;
using storage::TileCoord;
using storage::TileGeometry;
using storage::qmvol::QmvolReader;
using storage::qmvol::QmvolWriter;

// The options of every volume materialization of the engine. Only options
// the system's own callers never set switch the tile-group mode on.
struct MaterializeOptions {
  // Byte budget of one tile group; turns the tile-group mode on.
  std::optional<std::size_t> target_tile_group_bytes;
  // Tile groups run at the same time.
  std::optional<std::size_t> max_active_partitions;
  // A ready plan; when present it decides the tile-group mode.
  std::optional<TraceLocalChunkPlanRecommendation> chunk_plan_recommendation;
  std::string created_by = metadata::kRuntimeVersion;
  // Tile shape of the new store; all zeros picks the recommended one.
  Shape3 chunk_shape{0, 0, 0};
  // When given, the new store is hashed as it is written.
  storage::qmvol::StoreContentHashSlot* content_hash = nullptr;
};

struct PartitionProgress {
  std::size_t completed_partitions = 0;
  std::size_t total_partitions = 0;
  std::size_t active_partitions = 0;
  std::size_t peak_active_partitions = 0;
  // Always 0 here.
  std::size_t reserved = 0;
  friend bool operator==(const PartitionProgress&, const PartitionProgress&) = default;
};

// Shared with the neighbourhood section preview, which combines the records
// by maximum and logical or.
struct PreviewSectionPrefixReuse {
  std::size_t reused_section_count = 0;
  bool prefix_reused = false;
  friend bool operator==(const PreviewSectionPrefixReuse&, const PreviewSectionPrefixReuse&) = default;
};

// One processed tile held until it is written: the full tile, padding traces
// included, and the source's occupancy bytes of the tile as read.
struct ProcessedTileOutput {
  TileCoord tile;
  std::vector<float> amplitudes;
  std::optional<std::vector<std::uint8_t>> occupancy;
};

// A callback fails the run by throwing; the run ends with that failure.
using TileProgressCallback = std::function<void(std::size_t completed_tiles, std::size_t total_tiles)>;
using PartitionProgressCallback = std::function<void(const PartitionProgress&)>;

store::StoreHandle materialize_processing_volume(const std::filesystem::path& input_store,
                                                 const std::filesystem::path& output_store,
                                                 const TraceLocalProcessingPipeline& pipeline,
                                                 const MaterializeOptions& options);
store::StoreHandle materialize_processing_volume_with_progress(const std::filesystem::path& input_store,
                                                               const std::filesystem::path& output_store,
                                                               const TraceLocalProcessingPipeline& pipeline,
                                                               const MaterializeOptions& options,
                                                               const TileProgressCallback& on_progress);
store::StoreHandle materialize_processing_volume_with_partition_progress(
    const std::filesystem::path& input_store, const std::filesystem::path& output_store,
    const TraceLocalProcessingPipeline& pipeline, const MaterializeOptions& options,
    const TileProgressCallback& on_progress, const PartitionProgressCallback& on_partition_progress);

// Takes the freshly created writer over and finalizes it; on failure it is
// dropped unfinalized.
void materialize_from_qmvol_reader_writer_with_progress(
    const QmvolReader& reader, QmvolWriter writer, OperationList operations, const SecondaryReaders& secondary,
    std::optional<std::size_t> target_tile_group_bytes, std::optional<std::size_t> max_active_partitions,
    const std::optional<TraceLocalChunkPlanRecommendation>& chunk_plan_recommendation,
    const TileProgressCallback& on_progress, const PartitionProgressCallback& on_partition_progress);
void materialize_from_qmvol_reader_writer_internal(
    const QmvolReader& reader, QmvolWriter writer, OperationList operations, const SecondaryReaders& secondary,
    std::optional<std::size_t> target_tile_group_bytes, std::optional<std::size_t> max_active_partitions,
    const std::optional<TraceLocalChunkPlanRecommendation>& chunk_plan_recommendation,
    const TileProgressCallback& on_progress, const PartitionProgressCallback& on_partition_progress);

ProcessedTileOutput process_tile(const QmvolReader& reader, OperationList operations, const SecondaryReaders& secondary,
                                 std::size_t traces_per_tile, std::size_t samples_per_trace, const TileCoord& tile,
                                 float sample_interval_ms);
// The tiles one after another, stopping at the first failure.
std::vector<ProcessedTileOutput> process_tile_group(const QmvolReader& reader, OperationList operations,
                                                    const SecondaryReaders& secondary, std::size_t traces_per_tile,
                                                    std::size_t samples_per_trace, std::span<const TileCoord> tiles,
                                                    float sample_interval_ms);

// The tiles in store order cut into consecutive groups of max(size, 1).
std::vector<std::vector<TileCoord>> partition_tile_groups_for_tile_count(const TileGeometry& geometry,
                                                                         std::size_t group_size);
// max(target / max(amplitude + occupancy bytes, 1), 1); the sum saturates.
std::size_t target_tile_group_size(std::size_t amplitude_tile_bytes, std::size_t occupancy_tile_bytes,
                                   std::size_t target_bytes);
// (Tile-group size, active-partition limit).
std::pair<std::optional<std::size_t>, std::optional<std::size_t>> resolve_trace_local_chunk_execution(
    const TileGeometry& geometry, std::optional<std::size_t> target_tile_group_bytes,
    std::optional<std::size_t> max_active_partitions,
    const std::optional<TraceLocalChunkPlanRecommendation>& chunk_plan_recommendation);
// All zeros: the recommended tile shape; otherwise each axis clamped into
// [1, max(volume size, 1)].
Shape3 resolve_chunk_shape(const Shape3& requested, const Shape3& volume_shape);
// Whether tile (0, 0) reads with occupancy; a failing read is thrown.
bool reader_has_occupancy(const storage::VolumeStoreReader& reader);

// The lineage every materialization of the engine records (schema 1, the
// current semantics and runtime texts, created now).
metadata::ProcessingLineage derived_processing_lineage(const std::filesystem::path& input_store,
                                                       const VolumeMetadata& source, ProcessingPipelineSpec pipeline);
VolumeMetadata derived_volume_metadata(const VolumeMetadata& source, const std::filesystem::path& input_store,
                                       const TraceLocalProcessingPipeline& pipeline, std::string created_by);
// The same for any family whose output keeps the source's shape and axes.
VolumeMetadata derived_volume_metadata(const VolumeMetadata& source, const std::filesystem::path& input_store,
                                       ProcessingPipelineSpec pipeline, std::string created_by);
// Whole seconds since the Unix epoch; 0 for a clock set before it.
std::uint64_t unix_timestamp_s();

// The sample interval of a run: sample_interval_us / 1000 in f32.
float sample_interval_ms_from_source(const VolumeMetadata& volume);

}  // namespace quarvel_seismic_runtime::processing
