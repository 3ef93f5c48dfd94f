// libFuzzer target: arbitrary bytes as a SEG-Y file through inspection,
// opening, geometry analysis and, for small files, whole reads in every
// mode, cube assembly and the post-stack import into a scratch store (read
// back, with its export bundle cropped into a second store). Every failure
// must be an InspectError, a ReadError or a SeismicStoreError; crashes,
// hangs, leaks and undefined behaviour are findings.
//
// The first input byte picks the options; the rest is the file.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_seismic_io/inspect/inspect.hpp"
#include "quarvel_seismic_io/reader/reader.hpp"
#include "quarvel_seismic_io/reader/survey_geometry.hpp"
#include "quarvel_seismic_runtime/ingest/segy.hpp"
#include "quarvel_seismic_runtime/segy_export/bundle.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

using namespace quarvel_seismic_io;
using namespace quarvel_seismic_io::reader;

namespace {

// Built once per process and reused by every run. The process id keeps fuzzers running side by
// side from overwriting each other's input.
const std::string& scratch_path() {
  static const std::string path = "/dev/shm/quarvel-segy-fuzz-" + std::to_string(::getpid()) + ".sgy";
  return path;
}

// O_TRUNC drops the tail of a longer earlier input, and the loop carries on after a short write. A
// failed open or write traps at once, so no run goes on with stale or partial bytes.
void write_file(const std::uint8_t* data, std::size_t size) {
  int fd = ::open(scratch_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) __builtin_trap();
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Bit 0 decides whether the byte order is forced and bit 1 which one; 0x03 forces Little, while
// 0x02 alone changes nothing. Unit bits 0x00 and 0x30 both leave the default unit.
ReaderOptions options_for(std::uint8_t b) {
  ReaderOptions o;
  if (b & 1) o.inspect.endianness = (b & 2) ? inspect::Endianness::Little : inspect::Endianness::Big;
  o.lenient = (b & 4) != 0;
  o.interval.detect_milliseconds = (b & 8) != 0;
  if ((b & 0x30) == 0x10) o.interval.unit = SampleIntervalUnit::Milliseconds;
  if ((b & 0x30) == 0x20) o.interval.unit = SampleIntervalUnit::Microseconds;
  return o;
}

// Only the first letter is looked at: a name starting with 's' gives the store path, anything else
// the crop path.
const std::string& store_root(const char* which) {
  static const std::string a = "/dev/shm/quarvel-segy-fuzz-" + std::to_string(::getpid()) + "-store";
  static const std::string b = "/dev/shm/quarvel-segy-fuzz-" + std::to_string(::getpid()) + "-crop";
  return which[0] == 's' ? a : b;
}

void clear_stores() {
  for (const char* which : {"store", "crop"}) {
    quarvel_platform::fs::remove_tree(store_root(which));
    quarvel_platform::fs::remove_tree(store_root(which) + ".qmvol.tmp");
  }
}

// The import of a survey whose store stays small, with options from the
// option byte: the sparse policy and fill, and a requested tile shape.
void ingest(const ReaderOptions& reader_options, std::uint8_t b, const GeometryReport& report, std::uint64_t samples) {
  namespace ingest = quarvel_seismic_runtime::ingest;
  const std::uint64_t cells = report.inline_values.size() * report.crossline_values.size();
  // The + 1 keeps the cell count bounded even when samples is 0. A 64 by 64 survey passes with 255
  // samples (4096 * 256 is exactly 1 << 20) and is skipped with 256.
  if (report.inline_values.size() > 4096 || report.crossline_values.size() > 4096 || cells * (samples + 1) > (1u << 20))
    return;
  ingest::IngestOptions o;
  o.lenient = reader_options.lenient;
  if (b & 0x80) o.sparse_survey_policy = ingest::SparseSurveyPolicy::reject();
  // Must follow the reject() line, which replaces the whole policy and would discard a fill value
  // set earlier.
  if (b & 0x08) o.sparse_survey_policy.fill_value = (b & 0x10) ? -999.25f : -0.0f;
  if (b & 0x20) o.chunk_shape = {1 + (b & 3u), 2, samples};
  // Needs bit 0x20 clear, so a third axis is never combined with the requested chunk shape above.
  if ((b & 0x60) == 0x40) o.geometry.third_axis_field = OFFSET;
  clear_stores();
  try {
    ingest::ingest_segy(scratch_path(), store_root("store"), o);
    auto reader = quarvel_seismic_runtime::storage::qmvol::QmvolReader::open(store_root("store"));
    auto dense = quarvel_seismic_runtime::storage::read_dense_volume(reader);
    (void)quarvel_seismic_runtime::storage::read_dense_occupancy(reader);
    // The grid comes from the earlier geometry analysis, so this checks the stored volume against
    // a separate count.
    if (dense.values.size() != cells * samples) __builtin_trap();
    // No tile is written between create and finalize; the crop store takes only its volume
    // description and tile shape from the first store.
    auto crop = quarvel_seismic_runtime::storage::qmvol::QmvolWriter::create(
        store_root("crop"), reader.volume(), reader.tile_geometry().tile_shape(), false);
    crop.finalize();
    quarvel_seismic_runtime::segy_export::crop_store_segy_export(store_root("store"), store_root("crop"), 1, 3, 0, 2);
  } catch (const quarvel_seismic_runtime::SeismicStoreError&) {
  }
  // Also reached after a caught store error, so a failed import leaves nothing behind for the next
  // run.
  clear_stores();
}

void exercise(const ReaderOptions& options, std::uint8_t b) {
  try {
    // A refused inspection doesn't end the run; opening is still tried on the same file.
    inspect::inspect_file_with_options(scratch_path(), options.inspect);
  } catch (const inspect::InspectError&) {
  }
  SegyReader r = SegyReader::open(scratch_path(), options);
  (void)r.sample_axis_ms();
  GeometryOptions g;
  if (b & 0x40) g.third_axis_field = OFFSET;
  GeometryReport report = r.analyze_geometry(g);
  // Returning here skips the import as well as the whole reads.
  if (r.summary().trace_count * r.summary().trace_size_bytes > (std::uint64_t{1} << 20)) return;
  const TraceIoMode modes[] = {TraceIoMode::Auto, TraceIoMode::Streaming, TraceIoMode::Mmap};
  for (TraceIoMode mode : modes) {
    ChunkReadConfig c;
    c.io_mode = mode;
    // The top two bits give 1 to 4 traces per chunk; 0xC0 gives 4.
    c.chunk_traces = 1 + (b >> 6);
    try {
      TraceBlock block = r.read_all_traces(c);
      // Room for two traces whatever the chunk size, and never empty, even with 0 samples per
      // trace.
      std::vector<float> scratch(std::max<std::size_t>(1, r.summary().samples_per_trace) * 2);
      std::size_t seen = 0;
      r.process_trace_chunks_into(c, scratch, [&](const DecodedTraceChunk& chunk) { seen += chunk.trace_count; });
      // Chunked and whole reads must agree on the trace count in each mode. A ReadError ends only
      // the current mode.
      if (seen != block.trace_count) __builtin_trap();
    } catch (const ReadError&) {
    }
  }
  if (report.classification == GeometryClassification::RegularDense) {
    try {
      r.assemble_cube();
    } catch (const ReadError&) {
    }
  }
  ingest(options, b, report, r.summary().samples_per_trace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  write_file(data + 1, size - 1);
  try {
    // ReadErrors from opening or geometry analysis end up here. Other exception types that escape
    // exercise are not caught and end the process.
    exercise(options_for(data[0]), data[0]);
  } catch (const ReadError&) {
  }
  return 0;
}
