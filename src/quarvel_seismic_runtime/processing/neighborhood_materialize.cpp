/*
 * Runs one neighbourhood operation over a whole store and writes the result as a new store. The
 * public entry points validate the pipeline, run an optional trace-local prefix into a temporary
 * store next to the output, and then hand over to the function that does the tile loop. That loop
 * reads a tile together with its surrounding traces, computes the attribute, and writes it back on
 * the source's tile grid. The output is opened for the caller only after the writer has been
 * finalized and the export bundle copied. Temporary stores made here are removed on success and on
 * failure, but a folder that already had the name is left alone.
 */
#include "quarvel_seismic_runtime/processing/neighborhood_materialize.hpp"

#include <cmath>
#include <system_error>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/failure.hpp"
#include "quarvel_seismic_runtime/processing/neighborhood_attributes.hpp"
#include "quarvel_seismic_runtime/segy_export/bundle.hpp"

namespace quarvel_seismic_runtime::post_stack_neighborhood {

namespace fs = std::filesystem;
namespace pr = quarvel_seismic::contracts::processing;
using processing::QmvolReader;
using processing::QmvolWriter;
using storage::TileCoord;

namespace {

// Inclusive limit: a gate of exactly 10000 ms passes and 10001 is refused.
constexpr float kMaxGateMs = 10000.0f;

std::string decimal(float v) { return quarvel_platform::json::plain_decimal_f32(v); }

// Looks at the entry itself without following links, so a dangling link counts as taken. A lookup
// error other than "not found" also counts as taken, which errs on the side of not deleting.
bool path_taken(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// Errors go to ec and are dropped, since this runs while another exception is being handled or
// after the result is ready. A path that does not exist is not an error either.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// The entry without a prefix can be called directly and does not validate, so an empty list is
// caught here before front() is used. The returned reference points into the pipeline, which must
// outlive it.
const pr::PostStackNeighborhoodProcessingOperation& only_operation(
    const PostStackNeighborhoodProcessingPipeline& pipeline) {
  if (pipeline.operations.empty()) fail("missing neighborhood operator");
  return pipeline.operations.front();
}

}  // namespace

void validate_window(const PostStackNeighborhoodWindow& w) {
  // Non-finite values are caught before the upper limit is compared, so an infinite gate gets this
  // message and not the "<=" one.
  if (!std::isfinite(w.gate_ms) || !(w.gate_ms > 0.0f))
    fail(fmt::format("post-stack neighborhood gate_ms must be finite and > 0, found {}", decimal(w.gate_ms)));
  if (w.gate_ms > kMaxGateMs)
    fail(fmt::format("post-stack neighborhood gate_ms must be <= {}, found {}", decimal(kMaxGateMs),
                     decimal(w.gate_ms)));
  if (w.inline_stepout == 0 && w.xline_stepout == 0)
    fail("post-stack neighborhood stepout must be non-zero on at least one lateral axis");
}

void validate_post_stack_neighborhood_processing_pipeline_for_layout(const PostStackNeighborhoodProcessingPipeline& p,
                                                                     SeismicLayout layout) {
  // The order of the checks decides which message a pipeline with several faults gets: layout,
  // then prefix, then operator count, then the operator's own layout needs, and the window last.
  // The count must come before front(), which needs a non-empty list.
  if (!quarvel_seismic::is_post_stack(layout))
    fail(fmt::format("post-stack neighborhood processing requires post-stack layout, found {}",
                     quarvel_seismic::printed_name(layout)));
  if (p.trace_local_pipeline) processing::validate_processing_pipeline_for_layout(*p.trace_local_pipeline, layout);
  if (p.operations.size() != 1)
    fail(fmt::format("post-stack neighborhood processing currently requires exactly one operator, found {}",
                     p.operations.size()));
  const auto& op = p.operations.front();
  const auto compat = pr::compatibility(op);
  if (!pr::supports_layout(compat, layout))
    fail(fmt::format("post-stack neighborhood operator '{}' requires {}, found layout {}", pr::operator_id(op),
                     pr::label(compat), quarvel_seismic::printed_name(layout)));
  validate_window(pr::window_of(op));
}

void validate_post_stack_neighborhood_processing_pipeline(const PostStackNeighborhoodProcessingPipeline& p) {
  validate_post_stack_neighborhood_processing_pipeline_for_layout(p, SeismicLayout::PostStack3D);
}

// For "/data/out.qmvol" and "prefix" this gives "/data/out.prefix.<seconds>.qmvol". The clock has
// a resolution of one second, so two calls within the same second return the same name; nothing is
// created or reserved here, and the caller has to handle a name that is already in use.
fs::path unique_temp_store_path(const fs::path& path, std::string_view label) {
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string stem = "derived";
  if (const auto s = quarvel_platform::paths::file_stem(path.native());
      s && !s->empty() && quarvel_platform::text::is_valid_utf8(*s))
    stem = std::string(*s);
  return parent / fmt::format("{}.{}.{}.qmvol", stem, label, processing::unix_timestamp_s());
}

VolumeMetadata derived_post_stack_neighborhood_volume_metadata(const VolumeMetadata& source, const fs::path& input,
                                                               const PostStackNeighborhoodProcessingPipeline& pipeline,
                                                               std::string created_by) {
  // The whole pipeline goes into the lineage, prefix included, even when the prefix has already
  // been applied and input is the temporary store.
  return processing::derived_volume_metadata(source, input, pr::PostStackNeighborhoodPipelineSpec{pipeline},
                                             std::move(created_by));
}

store::StoreHandle materialize_post_stack_neighborhood_processing_volume(
    const fs::path& input, const fs::path& output, const PostStackNeighborhoodProcessingPipeline& pipeline,
    const MaterializeOptions& options) {
  return materialize_post_stack_neighborhood_processing_volume_with_progress(input, output, pipeline, options, {});
}

store::StoreHandle materialize_post_stack_neighborhood_processing_volume_with_progress(
    const fs::path& input, const fs::path& output, const PostStackNeighborhoodProcessingPipeline& pipeline,
    const MaterializeOptions& options, const TileProgressCallback& on_progress) {
  // Validation comes before any store is opened or created, so a bad pipeline leaves nothing on
  // disk.
  validate_post_stack_neighborhood_processing_pipeline(pipeline);
  if (!pipeline.trace_local_pipeline)
    return materialize_post_stack_neighborhood_without_prefix_with_progress(store::open_store(input).root, output,
                                                                            pipeline, options, on_progress);
  const fs::path temp = unique_temp_store_path(output, "prefix");
  // A folder of that name that was there before is not ours to remove: the
  // writer refuses it, and it stays as it was.
  const bool taken = path_taken(temp);
  fs::path prefix_root;
  try {
    prefix_root = processing::materialize_processing_volume(input, temp, *pipeline.trace_local_pipeline, options).root;
  } catch (...) {
    if (!taken) {
      remove_quietly(temp);
      // The writer's staging folder of a prefix run that failed midway.
      remove_quietly(quarvel_platform::paths::with_extension(temp.native(), "qmvol.tmp"));
    }
    throw;
  }
  // From here the temporary store is known to be ours, since the prefix run succeeded in creating
  // it, so taken is no longer consulted. It has to last until the call returns because the tile
  // loop reads from it throughout.
  try {
    store::StoreHandle result = materialize_post_stack_neighborhood_without_prefix_with_progress(
        prefix_root, output, pipeline, options, on_progress);
    remove_quietly(temp);
    return result;
  } catch (...) {
    remove_quietly(temp);
    throw;
  }
}

store::StoreHandle materialize_post_stack_neighborhood_without_prefix_with_progress(
    const fs::path& input, const fs::path& output, const PostStackNeighborhoodProcessingPipeline& pipeline,
    const MaterializeOptions& options, const TileProgressCallback& on_progress) {
  const store::StoreHandle source = store::open_store(input);
  const QmvolReader reader = QmvolReader::open(source.root, source.manifest);
  // Picked before the writer is created, so that an empty pipeline fails without leaving an output
  // behind.
  const auto& op = only_operation(pipeline);
  VolumeMetadata metadata =
      derived_post_stack_neighborhood_volume_metadata(reader.volume(), input, pipeline, options.created_by);
  const storage::TileGeometry& geometry = reader.tile_geometry();
  // The output grid is the source's. The chunk shape in the options is not used by this step; it
  // matters only to a prefix run.
  const storage::Shape3 tile_shape = geometry.tile_shape();
  const bool occupancy = processing::reader_has_occupancy(reader);
  QmvolWriter writer = QmvolWriter::create(output, std::move(metadata), tile_shape, occupancy);
  if (options.content_hash) options.content_hash->attach(writer);
  const fs::path root = writer.root();
  // A recorded interval of 0 gives 0 ms: every gate spans the whole trace.
  const float dt = processing::sample_interval_ms_from_source(reader.volume());
  const PostStackNeighborhoodWindow& window = pr::window_of(op);
  const std::size_t total = static_cast<std::size_t>(geometry.tile_count());
  std::size_t completed = 0;
  for (const TileCoord& tile : geometry.iter_tiles()) {
    const auto origin = geometry.tile_origin(tile);
    // Tiles at the far edges hold fewer traces than the tile shape. A 9 x 7 survey in 4 x 3 tiles
    // ends with a tile of 1 x 1, so counts is {1, 1} while the amplitudes keep the full tile size.
    const storage::Shape3 effective = geometry.effective_tile_shape(tile);
    const std::array<std::uint64_t, 2> counts{effective[0], effective[1]};
    const auto tile_occupancy = reader.read_tile_occupancy(tile);
    // Holds the tile's traces plus those within the stepouts around it. Neighbours from adjacent
    // tiles are therefore seen, and tile borders do not show in the result.
    const NeighborhoodTraceMatrix matrix = load_neighborhood_trace_matrix(reader, origin, counts, window);
    // Choosing the branch at compile time lets each one use members that only its own operation
    // has. The last branch takes whatever is neither of the first two, so an added operation
    // without a fitting output member stops the build here.
    const std::vector<float> amplitudes = std::visit(
        [&](const auto& o) -> std::vector<float> {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, pr::Similarity>)
            return similarity_tile_amplitudes(matrix, window, tile_shape, counts, dt);
          else if constexpr (std::is_same_v<T, pr::LocalVolumeStats>)
            return local_volume_stats_tile_amplitudes(matrix, window, tile_shape, counts, o.statistic, dt);
          else return dip_tile_amplitudes(matrix, window, tile_shape, counts, o.output, dt);
        },
        op);
    writer.write_tile(tile, amplitudes);
    if (tile_occupancy) writer.write_tile_occupancy(tile, tile_occupancy->as_slice());
    ++completed;
    // Called after the tile is written, with counts from 1 to total. An exception thrown by the
    // callback ends the run before finalize.
    if (on_progress) on_progress(completed, total);
  }
  // The store has to be finalized before the bundle is copied into its root and before it is
  // reopened for the returned handle.
  writer.finalize();
  segy_export::copy_store_segy_export(input, root);
  return store::open_store(root);
}

}  // namespace quarvel_seismic_runtime::post_stack_neighborhood
