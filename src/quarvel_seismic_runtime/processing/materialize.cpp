/*
 * Runs a trace-local pipeline over the tiles of a qmvol store and writes the result to a new store
 * with the same tile geometry. The public entry points narrow down to one that opens the source,
 * builds the derived metadata, creates the writer and passes both to the driver. The driver
 * validates, then takes one of two paths: batches of tile groups computed in parallel and written
 * between batches, or a loop that overlaps reading, computing and writing over a few slots. Both
 * paths write in store order from the calling thread and finalize the writer. Only then is the
 * source's export bundle copied and the new store opened.
 */
#include "quarvel_seismic_runtime/processing/materialize.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <limits>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/memory/buffer_pool.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/ingest/options.hpp"
#include "quarvel_seismic_runtime/processing/pipeline_application.hpp"
#include "quarvel_seismic_runtime/processing/tile_stream.hpp"
#include "quarvel_seismic_runtime/segy_export/bundle.hpp"

namespace quarvel_seismic_runtime::processing {

namespace parallel = quarvel_platform::parallel;
namespace fs = std::filesystem;
namespace tl = quarvel_seismic::contracts::processing;

namespace {

// A tile without occupancy writes amplitudes only. This fits the writer, which was created with or
// without occupancy according to the same source.
void write_processed_tile(QmvolWriter& writer, const ProcessedTileOutput& out) {
  writer.write_tile(out.tile, out.amplitudes);
  if (out.occupancy) writer.write_tile_occupancy(out.tile, *out.occupancy);
}

// The groups of one batch in parallel on the pool, each group's tiles on the
// worker that took it; the failure of the first failed group in group order
// is thrown once every group of the batch has ended.
std::vector<std::vector<ProcessedTileOutput>> process_batch(const QmvolReader& reader, OperationList ops,
                                                            const SecondaryReaders& secondary, std::size_t traces,
                                                            std::size_t spt,
                                                            std::span<const std::vector<TileCoord>> groups, float dt) {
  // Each group has its own preallocated entry in both vectors, so the workers need no lock and the
  // results come back in group order, whichever worker ends first.
  std::vector<std::vector<ProcessedTileOutput>> results(groups.size());
  std::vector<std::exception_ptr> errors(groups.size());
  compute_pool().execute([&] {
    parallel::parallel_for(
        parallel::Range(0, groups.size(), 1),
        [&](const parallel::Range& range) {
          for (std::size_t g = range.begin(); g != range.end(); ++g) {
            // Catching per group lets the other groups of the same range still run, and the
            // exception_ptr carries the failure over to the calling thread.
            try {
              results[g] = process_tile_group(reader, ops, secondary, traces, spt, groups[g], dt);
            } catch (...) {
              errors[g] = std::current_exception();
            }
          }
        },
        parallel::Partition::Simple);
  });
  // Rethrowing here drops the results of the groups that succeeded, so no tile of a batch with a
  // failure is written.
  for (const auto& e : errors)
    if (e) std::rethrow_exception(e);
  return results;
}

// A wrapped sum would make a huge tile look tiny and put far too many tiles into one group; the
// maximum errs towards small groups instead.
std::size_t saturating_add(std::size_t a, std::size_t b) {
  return quarvel_platform::algo::checked_add(a, b).value_or(std::numeric_limits<std::size_t>::max());
}

// Clamps instead of truncating, so a count too large for size_t stays large. Where size_t has 64
// bits the value passes through unchanged.
std::size_t to_size(std::uint64_t v) {
  return v > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                     : static_cast<std::size_t>(v);
}

}  // namespace

// ---------------------------------------------------------------- helpers

std::uint64_t unix_timestamp_s() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Without the check a negative count would turn into a huge unsigned one.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// The cast comes before the division, so 500 microseconds give 0.5 and not an integer 0; 4000 give
// 4.0.
float sample_interval_ms_from_source(const VolumeMetadata& volume) {
  return static_cast<float>(volume.source.sample_interval_us) / 1000.0f;
}

// The parent is recorded both by path, exactly as the caller passed it, and by store id, so the id
// still names the parent if the path no longer does.
metadata::ProcessingLineage derived_processing_lineage(const fs::path& input_store, const VolumeMetadata& source,
                                                       ProcessingPipelineSpec pipeline) {
  metadata::ProcessingLineage l;
  l.schema_version = 1;
  l.parent_store = input_store;
  l.parent_store_id = source.store_id;
  l.artifact_role = metadata::ProcessingArtifactRole::FinalOutput;
  l.pipeline = std::move(pipeline);
  l.runtime_semantics_version = metadata::kRuntimeSemanticsVersion;
  l.store_writer_semantics_version = metadata::kStoreWriterSemanticsVersion;
  l.runtime_version = metadata::kRuntimeVersion;
  l.created_at_unix_s = unix_timestamp_s();
  return l;
}

VolumeMetadata derived_volume_metadata(const VolumeMetadata& source, const fs::path& input_store,
                                       const TraceLocalProcessingPipeline& pipeline, std::string created_by) {
  // Wrapping the pipeline in its spec type selects the overload below, so both overloads build the
  // same metadata.
  return derived_volume_metadata(source, input_store, tl::TraceLocalPipelineSpec{pipeline}, std::move(created_by));
}

// What describes the survey is copied from the source unchanged, which holds only for pipelines
// that keep the shape and axes. The store id is new, and the source's id goes into the lineage.
VolumeMetadata derived_volume_metadata(const VolumeMetadata& source, const fs::path& input_store,
                                       ProcessingPipelineSpec pipeline, std::string created_by) {
  VolumeMetadata m;
  m.kind = metadata::DatasetKind::Derived;
  m.store_id = metadata::generate_store_id();
  m.source = source.source;
  m.shape = source.shape;
  m.axes = source.axes;
  m.coordinate_reference_binding = source.coordinate_reference_binding;
  m.spatial = source.spatial;
  m.created_by = std::move(created_by);
  m.processing_lineage = derived_processing_lineage(input_store, source, std::move(pipeline));
  return m;
}

// The same resolution as an import's.
Shape3 resolve_chunk_shape(const Shape3& requested, const Shape3& volume) {
  return ingest::resolve_chunk_shape(requested, volume);
}

// One tile stands for the whole store: the answer decides whether the new store is created with
// occupancy.
bool reader_has_occupancy(const storage::VolumeStoreReader& reader) {
  return reader.read_tile_occupancy(TileCoord{0, 0}).has_value();
}

// With 3200 amplitude and 16 occupancy bytes a tile counts 3216, so a target of 9653 gives 3
// tiles. A target of 100 divides to 0 and is raised to 1. Raising the tile's size to at least 1
// byte keeps the division defined.
std::size_t target_tile_group_size(std::size_t amplitude_bytes, std::size_t occupancy_bytes, std::size_t target) {
  const std::size_t per_tile = std::max<std::size_t>(saturating_add(amplitude_bytes, occupancy_bytes), 1);
  return std::max<std::size_t>(target / per_tile, 1);
}

std::vector<std::vector<TileCoord>> partition_tile_groups_for_tile_count(const TileGeometry& geometry,
                                                                         std::size_t size) {
  // Left at 0, the size would match no group that already holds a tile, and all tiles would end up
  // in one group.
  const std::size_t per_group = std::max<std::size_t>(size, 1);
  std::vector<std::vector<TileCoord>> groups;
  for (const TileCoord& t : geometry.iter_tiles()) {
    // A group is opened only when a tile is at hand, so none is ever empty: 6 tiles with size 4
    // give groups of 4 and 2, and no tiles give no groups.
    if (groups.empty() || groups.back().size() == per_group) {
      groups.emplace_back();
      // The cap matters for a very large group size, which would otherwise ask for memory far
      // beyond the number of tiles.
      groups.back().reserve(std::min<std::size_t>(per_group, to_size(geometry.tile_count())));
    }
    groups.back().push_back(t);
  }
  return groups;
}

std::pair<std::optional<std::size_t>, std::optional<std::size_t>> resolve_trace_local_chunk_execution(
    const TileGeometry& geometry, std::optional<std::size_t> target, std::optional<std::size_t> max_active,
    const std::optional<TraceLocalChunkPlanRecommendation>& plan) {
  // A plan replaces the byte target altogether, and the caller's limit can only lower the plan's.
  // With a plan limit of 3, a caller's 8 gives 3, 2 gives 2 and 0 gives 1.
  if (plan) {
    const std::size_t plan_limit = to_size(plan->max_active_partitions);
    const std::size_t group = std::max<std::size_t>(to_size(plan->tiles_per_partition), 1);
    const std::size_t limit =
        std::min(std::max<std::size_t>(max_active.value_or(plan_limit), 1), std::max<std::size_t>(plan_limit, 1));
    return {group, limit};
  }
  // Without a plan, a missing target leaves the group size empty, which sends the driver to its
  // tile-by-tile loop. The limit passes through as given, even 0; the driver raises it to 1.
  std::optional<std::size_t> group;
  if (target)
    group = target_tile_group_size(to_size(geometry.amplitude_tile_bytes()), to_size(geometry.occupancy_tile_bytes()),
                                   *target);
  return {group, max_active};
}

// ---------------------------------------------------------------- tiles

namespace {

// A fresh tile buffer (several MiB, written whole) asks for huge pages before
// it is first touched: its small pages would take a trap each.
void reserve_tile_buffer(std::vector<float>& buffer, std::size_t len) {
  // A buffer that is already large enough is left alone, so nothing is reallocated.
  if (buffer.capacity() < len)
    quarvel_platform::memory::reserve_large(buffer, len, quarvel_platform::memory::Prefault::No);
}

ProcessedTileOutput process_tile_with_worker_reads(const QmvolReader& reader, OperationList ops,
                                                   const SecondaryReaders& secondary, std::size_t traces,
                                                   std::size_t spt, const TileCoord& tile, float dt) {
  ProcessedTileOutput out;
  out.tile = tile;
  const std::size_t len = to_size(reader.tile_geometry().amplitude_tile_len());
  // The reserve must come first: the resize then stays within the reserved memory, whereas a
  // resize on its own would allocate and touch ordinary memory. The zeros it writes are replaced
  // by the tile's samples.
  reserve_tile_buffer(out.amplitudes, len);
  out.amplitudes.resize(len);
  // The bytes are turned into an owned copy because the output is kept until the whole batch has
  // been computed and its turn to be written comes.
  if (auto occupancy = reader.read_tile_occupancy(tile)) out.occupancy = std::move(*occupancy).into_owned();
  std::optional<SecondaryInputs> inputs;
  // Secondary stores are read only for pipelines that use them; for the others the pipeline call
  // below gets a null pointer.
  if (pipeline_requires_external_volume_inputs(ops)) inputs = load_secondary_tile_inputs(tile, secondary);
  // A view into the output's own bytes, valid through the pipeline call because nothing changes
  // them in between. It stays empty when the source has no occupancy.
  std::optional<std::span<const std::uint8_t>> occupancy;
  if (out.occupancy) occupancy = std::span<const std::uint8_t>(*out.occupancy);
  // Each worker reads its traces of the tile out of the store's file and
  // processes them in place; padding traces are offered too. Reading rather
  // than copying out of the reader's map spares a page fault per page.
  const TraceSourceCopy copy_in = [&](std::size_t first, std::span<float> values) {
    reader.read_tile_values(tile, first, values);
  };
  apply_pipeline_to_copied_traces_internal(copy_in, out.amplitudes, traces, spt, occupancy, ops, dt,
                                           inputs ? &*inputs : nullptr);
  return out;
}

// Tiles between their read and their write in a run: the one computed, the
// ones read ahead of it and the ones waiting to be written.
constexpr std::size_t kRunSlots = 4;

// One tile of the three-stage loop, from its read to its write. Its
// amplitude buffer goes with the write (the streamed hash holds it until it
// has read it: nothing is copied), and the next read takes another from the
// run's pool.
struct TileSlot {
  TileCoord tile;
  // Empty before the first read and again after each write, which moves the buffer out;
  // read_tile_into takes that as the sign to fetch another.
  std::shared_ptr<float[]> amplitudes;
  std::optional<std::vector<std::uint8_t>> occupancy;
  std::optional<SecondaryInputs> inputs;
};

// Everything the pool needs of a tile, read on the calling thread with
// positional reads (a mapping would take a fault per page).
void read_tile_into(const QmvolReader& reader, OperationList ops, const SecondaryReaders& secondary,
                    const TileCoord& tile, quarvel_platform::memory::BufferPool<float>& buffers, TileSlot& slot) {
  slot.tile = tile;
  // A slot that still owns a buffer keeps it, so the pool is asked only after the last one went
  // away with its write.
  if (!slot.amplitudes) slot.amplitudes = buffers.acquire();
  // Slots are reused, so the previous tile's occupancy and secondary inputs are cleared first;
  // otherwise a tile without its own would be processed with another tile's.
  slot.occupancy.reset();
  if (auto occupancy = reader.read_tile_occupancy(tile)) slot.occupancy = std::move(*occupancy).into_owned();
  slot.inputs.reset();
  if (pipeline_requires_external_volume_inputs(ops)) slot.inputs = load_secondary_tile_inputs(tile, secondary);
  // The pool was made with the length of one amplitude tile, so this span covers the whole tile,
  // padding traces included.
  reader.read_tile_values(tile, 0, std::span<float>(slot.amplitudes.get(), buffers.length()));
}

// Works in place on what the slot holds and touches neither reader nor writer, so it can run while
// the calling thread does I/O for other slots.
void compute_tile(TileSlot& slot, std::size_t len, OperationList ops, std::size_t traces, std::size_t spt, float dt) {
  std::optional<std::span<const std::uint8_t>> occupancy;
  if (slot.occupancy) occupancy = std::span<const std::uint8_t>(*slot.occupancy);
  apply_pipeline_to_traces_internal(std::span<float>(slot.amplitudes.get(), len), traces, spt, occupancy, ops, dt,
                                    slot.inputs ? &*slot.inputs : nullptr);
}

void write_tile_slot(QmvolWriter& writer, std::size_t len, TileSlot& slot) {
  // The span has to be taken before the move below, after which the slot's pointer is null. The
  // memory stays alive through the pointer handed to the writer.
  const std::span<const float> values(slot.amplitudes.get(), len);
  writer.write_tile_shared(slot.tile, std::move(slot.amplitudes), values);
  if (slot.occupancy) writer.write_tile_occupancy(slot.tile, *slot.occupancy);
}

}  // namespace

ProcessedTileOutput process_tile(const QmvolReader& reader, OperationList ops, const SecondaryReaders& secondary,
                                 std::size_t traces, std::size_t spt, const TileCoord& tile, float dt) {
  return process_tile_with_worker_reads(reader, ops, secondary, traces, spt, tile, dt);
}

std::vector<ProcessedTileOutput> process_tile_group(const QmvolReader& reader, OperationList ops,
                                                    const SecondaryReaders& secondary, std::size_t traces,
                                                    std::size_t spt, std::span<const TileCoord> tiles, float dt) {
  std::vector<ProcessedTileOutput> out;
  out.reserve(tiles.size());
  for (const TileCoord& t : tiles) out.push_back(process_tile(reader, ops, secondary, traces, spt, t, dt));
  return out;
}

// ---------------------------------------------------------------- driver

void materialize_from_qmvol_reader_writer_with_progress(const QmvolReader& reader, QmvolWriter writer,
                                                        OperationList ops, const SecondaryReaders& secondary,
                                                        std::optional<std::size_t> target,
                                                        std::optional<std::size_t> max_active,
                                                        const std::optional<TraceLocalChunkPlanRecommendation>& plan,
                                                        const TileProgressCallback& on_progress,
                                                        const PartitionProgressCallback& on_partition_progress) {
  materialize_from_qmvol_reader_writer_internal(reader, std::move(writer), ops, secondary, target, max_active, plan,
                                                on_progress, on_partition_progress);
}

void materialize_from_qmvol_reader_writer_internal(const QmvolReader& reader, QmvolWriter writer, OperationList ops,
                                                   const SecondaryReaders& secondary, std::optional<std::size_t> target,
                                                   std::optional<std::size_t> max_active,
                                                   const std::optional<TraceLocalChunkPlanRecommendation>& plan,
                                                   const TileProgressCallback& on_progress,
                                                   const PartitionProgressCallback& on_partition_progress) {
  // Both pipeline checks run before the first tile is written; the second has to wait until the
  // sample interval is known.
  validate_pipeline(ops);
  const TileGeometry& geometry = reader.tile_geometry();
  // The reader's tile coordinates and buffer lengths are used for the writer unchanged, so both
  // the volume shape and the tile shape have to agree.
  if (geometry.tile_shape() != writer.tile_geometry().tile_shape() ||
      geometry.shape() != writer.tile_geometry().shape())
    fail("reader and writer geometry mismatch");
  const Shape3& ts = geometry.tile_shape();
  // The first two tile axes count traces and the third samples: a tile of 4 by 4 by 50 has 16
  // traces of 50 samples, padding included.
  const std::size_t traces = to_size(ts[0] * ts[1]);
  const std::size_t spt = to_size(ts[2]);
  const float dt = sample_interval_ms_from_source(reader.volume());
  validate_pipeline_for_sample_interval(ops, dt);
  const std::size_t total = to_size(geometry.tile_count());
  // A plain counter is enough, because tiles are written and reported on the calling thread in
  // both modes.
  std::size_t completed = 0;
  // Calling an empty std::function throws, so both callbacks are optional only through these two
  // wrappers.
  auto progress = [&](std::size_t c, std::size_t t) {
    if (on_progress) on_progress(c, t);
  };
  auto partition = [&](PartitionProgress p) {
    if (on_partition_progress) on_partition_progress(p);
  };

  const auto [group_size, partition_limit] = resolve_trace_local_chunk_execution(geometry, target, max_active, plan);
  if (group_size) {
    const auto groups = partition_tile_groups_for_tile_count(geometry, *group_size);
    // A single group has nothing to run beside it, so a target that covers all tiles falls through
    // to the loop below, as does a run without a group size.
    if (groups.size() > 1) {
      const std::size_t workers = std::max<std::size_t>(configured_compute_threads(), 1);
      const std::size_t limit = std::max<std::size_t>(partition_limit.value_or(workers), 1);
      // The outputs of a batch stay in memory until they are written, so this bounds memory as
      // well as parallelism, to at most batch times group size tiles. A limit of 4 with 2 workers
      // gives batches of 2.
      const std::size_t batch = std::min(limit, workers);
      std::size_t completed_partitions = 0, peak = 0;
      // The next batch starts only after the last one has been computed and written, which keeps
      // the writes in store order.
      for (std::size_t first = 0; first < groups.size(); first += batch) {
        const std::size_t len = std::min(batch, groups.size() - first);
        peak = std::max(peak, len);
        // Reported before the batch is computed. Six groups in batches of 4 open with {0, 6, 4, 4,
        // 0} and then {4, 6, 2, 4, 0}: the peak keeps the largest batch so far.
        partition({completed_partitions, groups.size(), len, peak, 0});
        auto results = process_batch(reader, ops, secondary, traces, spt,
                                     std::span<const std::vector<TileCoord>>(groups).subspan(first, len), dt);
        for (const auto& group : results) {
          for (const auto& out : group) {
            write_processed_tile(writer, out);
            progress(++completed, total);
          }
          partition({++completed_partitions, groups.size(), 0, peak, 0});
        }
      }
      // Here the last partition report comes before finalize, so a callback that throws on it
      // still leaves the store unfinished. The loop below has the opposite order.
      writer.finalize();
      return;
    }
  }

  // One tile at a time, in store order: while the pool computes tile k,
  // this thread reads the tiles after it and writes (and reports) the tiles
  // before it, a few slots ahead and behind, so the run takes about the
  // longer of the kernel and this thread's I/O, and one slow tile holds up
  // neither. Reads and writes stay on this one thread: positioned writes
  // into one tmpfs file take its lock in turn, and the streamed hash wants
  // them in order.
  partition({0, 1, 1, 1, 0});
  const auto tiles = geometry.iter_tiles();
  const std::size_t len = to_size(geometry.amplitude_tile_len());
  const auto buffers = std::make_shared<quarvel_platform::memory::BufferPool<float>>(len);
  std::array<TileSlot, kRunSlots> slots;
  // The item number matters only to the read, which looks up the tile; from then on the slot
  // carries the coordinate to the write.
  read_compute_write_in_order(
      tiles.size(), slots,
      [&](std::size_t k, TileSlot& slot) { read_tile_into(reader, ops, secondary, tiles[k], *buffers, slot); },
      [&](std::size_t, TileSlot& slot) { compute_tile(slot, len, ops, traces, spt, dt); },
      [&](std::size_t, TileSlot& slot) {
        write_tile_slot(writer, len, slot);
        progress(++completed, total);
      });
  // The store is complete before the closing report, so a partition callback that throws there
  // fails the call but leaves a finished store at the output.
  writer.finalize();
  partition({1, 1, 0, 1, 0});
}

store::StoreHandle materialize_processing_volume(const fs::path& input, const fs::path& output,
                                                 const TraceLocalProcessingPipeline& pipeline,
                                                 const MaterializeOptions& options) {
  return materialize_processing_volume_with_progress(input, output, pipeline, options, {});
}

store::StoreHandle materialize_processing_volume_with_progress(const fs::path& input, const fs::path& output,
                                                               const TraceLocalProcessingPipeline& pipeline,
                                                               const MaterializeOptions& options,
                                                               const TileProgressCallback& on_progress) {
  return materialize_processing_volume_with_partition_progress(input, output, pipeline, options, on_progress, {});
}

store::StoreHandle materialize_processing_volume_with_partition_progress(
    const fs::path& input, const fs::path& output, const TraceLocalProcessingPipeline& pipeline,
    const MaterializeOptions& options, const TileProgressCallback& on_progress,
    const PartitionProgressCallback& on_partition_progress) {
  // Checked before anything is opened or created, so a refused pipeline leaves no trace on disk.
  validate_processing_pipeline(pipeline);
  const store::StoreHandle source = store::open_store(input);
  const QmvolReader reader = QmvolReader::open(source.root, source.manifest);
  // The lineage gets the input path as passed, not the root of the opened store.
  VolumeMetadata metadata = derived_volume_metadata(reader.volume(), input, pipeline, options.created_by);
  // The shape has to be read before the metadata is moved into the writer below.
  const Shape3 tile_shape = resolve_chunk_shape(options.chunk_shape, metadata.shape);
  const bool occupancy = reader_has_occupancy(reader);
  QmvolWriter writer = QmvolWriter::create(output, std::move(metadata), tile_shape, occupancy);
  // The hash is fed by the writes, so it is attached before the first tile, and while this
  // function still owns the writer.
  if (options.content_hash) options.content_hash->attach(writer);
  // Copied now because the writer is moved into the driver, while the path is needed again after
  // the run.
  const fs::path root = writer.root();
  const auto ops = trace_local_operations(pipeline);
  // Secondary tiles are looked up by the source's tile coordinates, so these stores are opened
  // against the source's tile shape.
  const SecondaryReaders secondary = open_secondary_store_readers(source, reader.tile_geometry().tile_shape(), ops);
  materialize_from_qmvol_reader_writer_with_progress(
      reader, std::move(writer), ops, secondary, options.target_tile_group_bytes, options.max_active_partitions,
      options.chunk_plan_recommendation, on_progress, on_partition_progress);
  // The bundle's descriptor is recorded in the new manifest; the returned
  // copy is not needed here.
  segy_export::copy_store_segy_export(input, root);
  // Opened only after the bundle copy, so the returned handle shows the manifest as that step left
  // it.
  return store::open_store(root);
}

}  // namespace quarvel_seismic_runtime::processing
