// Trace reading: every fixture against its reference in every mode and chunk
// size, the chunking and prefetch rules, and files that shrink under a live
// reader.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <fstream>

#include "quarvel_platform/json/value.hpp"
#include "quarvel_platform/testing/cpu_level.hpp"
#include "quarvel_seismic_io/bus_guard.hpp"
#include "quarvel_seismic_io/reader/decode.hpp"
#include "quarvel_seismic_io/reader/reader.hpp"
#include "quarvel_seismic_io/reader/survey_geometry.hpp"
#include "quarvel_seismic_io/reader/test_hooks.hpp"
#include "quarvel_seismic_io/test_support.hpp"

namespace quarvel_seismic_io::reader {
namespace {

using testing::error_text;
using testing::fixture;

// Streaming and Mmap each stay with one way of reading, so their failures surface. Auto turns to
// streaming when a mapped pass fails, so most tests loop over all three and a few expect a
// different message per mode.
constexpr TraceIoMode kModes[] = {TraceIoMode::Auto, TraceIoMode::Streaming, TraceIoMode::Mmap};

std::string mode_name(TraceIoMode m) {
  return m == TraceIoMode::Auto ? "Auto" : m == TraceIoMode::Streaming ? "Streaming" : "Mmap";
}

// `chunk` is an upper bound on traces per chunk. The scratch buffer passed to a chunked read can
// lower it further, as ChunkSizes shows.
ChunkReadConfig config(TraceIoMode mode, std::size_t chunk, TraceSelection selection = TraceSelection::All(),
                       bool parallel = true) {
  ChunkReadConfig c;
  c.selection = selection;
  c.chunk_traces = chunk;
  c.io_mode = mode;
  c.parallel_decode = parallel;
  return c;
}

bool same_bits(std::span<const float> a, std::span<const float> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The list comes from the generator's manifest, and the first call to fixture_dir() in a process
// runs that generator. A Python failure therefore shows up here as an exception.
std::vector<std::string> readable_fixtures() {
  auto manifest = quarvel_platform::json::parse(testing::read_bytes(testing::fixture_dir() / "manifest.json"));
  std::vector<std::string> names;
  for (const auto& entry : manifest.find("readable")->items()) names.push_back(entry.find("name")->as_string());
  return names;
}

// Collects what a sink sees.
struct Collector {
  // Samples of all chunks end to end, in arrival order. They equal the reference dump only if the
  // chunks come in file order without gaps or repeats.
  std::vector<float> samples;
  std::vector<std::pair<std::uint64_t, std::size_t>> chunks;
  // The returned sink holds a pointer to this Collector, so the Collector must stay in place and
  // outlive the read. Samples are copied out because a later chunk may overwrite the buffer that
  // the chunk refers to.
  TraceChunkSink sink() {
    return [this](const DecodedTraceChunk& c) {
      samples.insert(samples.end(), c.samples.begin(), c.samples.end());
      chunks.emplace_back(c.start_trace, c.trace_count);
    };
  }
};

// Every fixture decoded at every processor level.
class TracesAtLevel : public quarvel_platform::testing::AtCpuLevel {};
QUARVEL_AT_EVERY_CPU_LEVEL(TracesAtLevel);

TEST_P(TracesAtLevel, EveryFixtureMatchesItsReference) {
  // segyio's trace.raw for the files it wrote, numpy's conversion of the same
  // bytes for the packed ones: every format in both byte orders, the same
  // bits at every level.
  auto names = readable_fixtures();
  // Pins the manifest's size: without it, a generator that wrote fewer entries would shrink the
  // coverage and still pass.
  ASSERT_EQ(names.size(), 28u);
  for (const std::string& name : names) {
    SegyReader r = SegyReader::open(fixture(name));
    auto expected = testing::read_dump<float>(name, ".samples.f32");
    for (TraceIoMode mode : kModes)
      for (std::size_t chunk : {1, 7, 4096}) {
        SCOPED_TRACE(name + " " + mode_name(mode) + " chunk " + std::to_string(chunk));
        TraceBlock block = r.read_all_traces(config(mode, chunk));
        EXPECT_TRUE(same_bits(block.data, expected));
        EXPECT_EQ(block.trace_count, r.summary().trace_count);
        // Room for exactly `chunk` traces, so the scratch never cuts the configured chunk size. At
        // chunk 4096 a fixture with fewer traces arrives as one short chunk.
        std::vector<float> scratch(r.summary().samples_per_trace * chunk);
        Collector c;
        r.process_trace_chunks_into(config(mode, chunk), scratch, c.sink());
        EXPECT_TRUE(same_bits(c.samples, expected));
      }
  }
}

TEST(Traces, SelectionsAndLayouts) {
  SegyReader r = SegyReader::open(fixture("thousand"));
  auto expected = testing::read_dump<float>("thousand", ".samples.f32");
  for (TraceIoMode mode : kModes) {
    // Ranges are half open: [100, 110) is ten traces. Inside the block, traces count from the
    // selection's start, so trace(9) is file trace 109, whose 8 samples start at float 872 of the
    // dump.
    TraceBlock block = r.read_all_traces(config(mode, 3, TraceSelection::Range(100, 110)));
    EXPECT_EQ(block.start_trace, 100u);
    EXPECT_EQ(block.trace_count, 10u);
    EXPECT_TRUE(same_bits(block.trace(0), std::span<const float>(expected).subspan(100 * 8, 8)));
    EXPECT_TRUE(same_bits(block.trace(9), std::span<const float>(expected).subspan(109 * 8, 8)));
    TraceBlock empty = r.read_all_traces(config(mode, 3, TraceSelection::Range(5, 5)));
    EXPECT_EQ(empty.trace_count, 0u);
    EXPECT_TRUE(empty.data.empty());
    // Scratch for one whole trace, which keeps the size check out of the way. An empty selection
    // then ends normally without calling the sink.
    std::vector<float> scratch(8);
    bool called = false;
    r.process_trace_chunks_into(config(mode, 3, TraceSelection::Range(5, 5)), scratch,
                                [&](const DecodedTraceChunk&) { called = true; });
    EXPECT_FALSE(called);
  }
  SegyReader small = SegyReader::open(fixture("segyio_f1_big"));
  EXPECT_EQ(
      error_text<ReadError>([&] { small.read_all_traces(config(TraceIoMode::Auto, 3, TraceSelection::Range(5, 25))); }),
      "invalid trace selection [5, 25) for file with 20 traces");
  EXPECT_EQ(error_text<ReadError>([&] { small.read_all_traces(config(TraceIoMode::Auto, 0)); }),
            "chunk size must be greater than zero");
  // One trace of 40 samples fits exactly, so the zero chunk size is the only thing to complain
  // about. The empty sink is never called, since the check throws first.
  std::vector<float> scratch(40);
  EXPECT_EQ(error_text<ReadError>([&] { small.process_trace_chunks_into(config(TraceIoMode::Auto, 0), scratch, {}); }),
            "chunk size must be greater than zero");
  // The layout gives the shape of a selection without decoding it, so a caller can size a
  // destination: here 5 traces of 40 samples, or 200 floats.
  TraceBlockLayout layout = small.trace_block_layout(TraceSelection::Range(2, 7));
  EXPECT_EQ(layout.start_trace, 2u);
  EXPECT_EQ(layout.trace_count, 5u);
  EXPECT_EQ(layout.samples_per_trace, 40u);
}

TEST(Traces, DestinationChecksComeBeforeFileAccess) {
  testing::ScratchCopy copy("segyio_f1_big");
  SegyReader r = SegyReader::open(copy.path);
  // With the path gone, a read that opened the file before checking its destination would report a
  // missing file instead of the buffer length.
  std::filesystem::remove(copy.path);
  // One float short of the whole selection: 20 traces of 40 samples are 800 floats, and the buffer
  // has 799.
  std::vector<float> out(20 * 40 - 1);
  EXPECT_EQ(error_text<ReadError>([&] { r.read_all_traces_into(config(TraceIoMode::Streaming, 7), out); }),
            "destination buffer has length 799, expected 800");
  // A chunked read needs room for one trace, not for a full chunk. The error asks for 40 floats
  // although 7 traces would take 280.
  std::vector<float> tiny(39);
  EXPECT_EQ(error_text<ReadError>([&] { r.process_trace_chunks_into(config(TraceIoMode::Streaming, 7), tiny, {}); }),
            "destination buffer has length 39, expected 40");
}

TEST(Traces, ChunkSizes) {
  SegyReader r = SegyReader::open(fixture("thousand"));
  for (TraceIoMode mode : kModes) {
    // A scratch of 3.5 traces gives chunks of 3.
    std::vector<float> scratch(28);
    Collector c;
    // The chunk is the smaller of 512 and the whole traces that fit: 28 / 8 rounds down to 3. Ten
    // traces then arrive as 3, 3, 3 and 1.
    r.process_trace_chunks_into(config(mode, 512, TraceSelection::Range(0, 10)), scratch, c.sink());
    EXPECT_EQ(c.chunks, (std::vector<std::pair<std::uint64_t, std::size_t>>{{0, 3}, {3, 3}, {6, 3}, {9, 1}}));
  }
}

TEST(Traces, PrefetchOnlyWhenMoreThanOneChunk) {
  SegyReader r = SegyReader::open(fixture("thousand"));
  auto expected = testing::read_dump<float>("thousand", ".samples.f32");
  std::vector<float> scratch(512 * 8);
  // The counter covers the whole process and earlier tests raise it too, so only differences from
  // this starting value mean anything.
  std::size_t before = internal::prefetch_threads_started.load();
  Collector c;
  // 1000 traces at 512 per chunk are two chunks, 512 and 488, so one reader thread starts for the
  // pass.
  r.process_trace_chunks_into(config(TraceIoMode::Streaming, 512), scratch, c.sink());
  EXPECT_EQ(c.chunks, (std::vector<std::pair<std::uint64_t, std::size_t>>{{0, 512}, {512, 488}}));
  EXPECT_TRUE(same_bits(c.samples, expected));
  EXPECT_EQ(internal::prefetch_threads_started.load(), before + 1);
  Collector one;
  // [100, 612) is exactly 512 traces, a single chunk. There is nothing to read ahead, so the
  // thread count must stay where it was.
  r.process_trace_chunks_into(config(TraceIoMode::Streaming, 512, TraceSelection::Range(100, 612)), scratch,
                              one.sink());
  EXPECT_EQ(one.chunks, (std::vector<std::pair<std::uint64_t, std::size_t>>{{100, 512}}));
  EXPECT_EQ(internal::prefetch_threads_started.load(), before + 1);
  // Starts at the selection's start.
  Collector offset;
  // 993 traces starting at 7: the second chunk begins at 7 + 512 = 519 and holds the remaining
  // 481. Chunk starts are file trace numbers and are not aligned to multiples of 512.
  r.process_trace_chunks_into(config(TraceIoMode::Streaming, 512, TraceSelection::Range(7, 1000)), scratch,
                              offset.sink());
  EXPECT_EQ(offset.chunks, (std::vector<std::pair<std::uint64_t, std::size_t>>{{7, 512}, {519, 481}}));
  EXPECT_TRUE(same_bits(offset.samples, std::span<const float>(expected).subspan(7 * 8)));
}

// A type unrelated to ReadError. error_text<SinkError> does not catch a ReadError, so a reader
// that wrapped the sink's exception would fail the test.
struct SinkError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(Traces, SinkErrorsPassThroughUnchanged) {
  SegyReader r = SegyReader::open(fixture("thousand"));
  std::vector<float> scratch(100 * 8);
  for (TraceIoMode mode : kModes) {
    int calls = 0;
    // The count goes up before the throw, so the chunks at 0, 100 and 200 make 3 calls. If Auto
    // took the sink's error for a failed mapped pass and started over by streaming, the sink would
    // see them again and the count would be 6.
    auto sink = [&](const DecodedTraceChunk& c) {
      ++calls;
      if (c.start_trace == 200) throw SinkError("sink refused chunk 200");
    };
    EXPECT_EQ(error_text<SinkError>([&] { r.process_trace_chunks_into(config(mode, 100), scratch, sink); }),
              "sink refused chunk 200")
        << mode_name(mode);
    // Mapped and prefetched passes stop at the failing chunk; no fallback.
    EXPECT_EQ(calls, 3) << mode_name(mode);
  }
}

TEST(Traces, TracesWithoutSamples) {
  // Bare trace headers: whole reads, headers and cubes come out empty; a
  // chunked pass has no trace to size its scratch by and says so.
  SegyReader r = SegyReader::open(fixture("no_samples"));
  ASSERT_EQ(r.summary().samples_per_trace, 0u);
  ASSERT_EQ(r.summary().trace_count, 6u);
  EXPECT_TRUE(r.sample_axis_ms().empty());
  for (TraceIoMode mode : kModes) {
    SCOPED_TRACE(mode_name(mode));
    TraceBlock block = r.read_all_traces(config(mode, 4));
    EXPECT_EQ(block.trace_count, 6u);
    EXPECT_EQ(block.samples_per_trace, 0u);
    EXPECT_TRUE(block.data.empty());
    EXPECT_TRUE(block.trace(5).empty());
    bool called = false;
    EXPECT_EQ(error_text<ReadError>([&] {
                r.process_trace_chunks_into(config(mode, 4), {}, [&](const DecodedTraceChunk&) { called = true; });
              }),
              "trace count overflow while materializing data");
    EXPECT_FALSE(called);
    HeaderLoadConfig headers;
    headers.io_mode = mode;
    headers.chunk_traces = 4;
    // Result columns follow the order of this array: column 0 is the inline, column 1 the
    // crossline. The six traces form a grid of 2 inlines by 3 crosslines.
    const HeaderField fields[] = {INLINE_3D, CROSSLINE_3D};
    HeaderTable t = r.load_trace_headers_with_config(fields, headers);
    EXPECT_EQ(t.columns[0].values, (std::vector<std::int64_t>{1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(t.columns[1].values, (std::vector<std::int64_t>{1, 2, 3, 1, 2, 3}));
  }
  for (bool mapped : {true, false}) {
    // Set before open, so that opening and cube assembly both run under it, and cleared afterwards
    // because the flag is global and would reach later tests.
    internal::refuse_maps = !mapped;
    SegyCube cube = SegyReader::open(fixture("no_samples")).assemble_cube();
    internal::refuse_maps = false;
    EXPECT_EQ(cube.inline_values, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(cube.crossline_values, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(cube.samples_per_trace, 0u);
    EXPECT_TRUE(cube.data.empty());
  }
}

TEST(Traces, SelectionsBeyondMemoryAreErrors) {
  // A sparse file of 2^22 traces of 65,535 samples (1.1 TB) asks for more
  // floats than any machine holds: the allocation fails as an error, in every
  // mode, before a byte is read. With overcommit always on the kernel would
  // grant it, so the case needs the default accounting.
  std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
  // If the policy file cannot be opened, the value stays -1 and the case still runs.
  int policy = -1;
  overcommit >> policy;
  if (policy == 1) GTEST_SKIP() << "vm.overcommit_memory is 1";
  testing::ScratchCopy copy("thousand");
  // Keeps the 3600 bytes of file headers and the first 240-byte trace header. The samples are
  // dropped because the file grows again as a hole, which reads as zeros.
  std::string head = testing::read_bytes(copy.path).substr(0, 3600 + 240);
  // Both bytes are 0xFF, so the count reads as 65,535 in either byte order.
  head[3220] = head[3221] = '\xFF';              // samples per trace
  head[3600 + 114] = head[3600 + 115] = '\xFF';  // the first trace says the same
  testing::write_bytes(copy.path, head);
  constexpr std::uint64_t kTraces = std::uint64_t{1} << 22;
  // 240 header bytes plus 65,535 samples of 4 bytes make 262,380 bytes per trace. The file size
  // must be a whole number of these for the trace count below to come out as 2^22.
  constexpr std::uint64_t kTraceBytes = 240 + 4 * 65535;
  std::error_code ec;
  // The error_code form turns a file system that refuses such a size into a skip rather than an
  // exception.
  std::filesystem::resize_file(copy.path, 3600 + kTraces * kTraceBytes, ec);
  if (ec) GTEST_SKIP() << "no sparse file of 1.1 TB here: " << ec.message();
  SegyReader r = SegyReader::open(copy.path);
  ASSERT_EQ(r.summary().trace_count, kTraces);
  for (TraceIoMode mode : kModes)
    EXPECT_EQ(error_text<ReadError>([&] { r.read_all_traces(config(mode, 512)); }),
              "Cannot allocate memory (os error 12)")
        << mode_name(mode);
}

// --- maps that fail, files that shrink -------------------------------------

struct RefuseMaps {
  // Tied to scope because the flag is global: a failed ASSERT returns from the test early, and the
  // destructor still lets later tests map files.
  RefuseMaps() { internal::refuse_maps = true; }
  ~RefuseMaps() { internal::refuse_maps = false; }
};

struct PrefetchHook {
  // The hook is a plain function pointer, so a lambda passed here cannot capture. It receives the
  // start trace of the chunk about to be read, on the reader thread, and may throw.
  explicit PrefetchHook(void (*hook)(std::uint64_t)) { internal::prefetch_before_read = hook; }
  ~PrefetchHook() { internal::prefetch_before_read = nullptr; }
};

TEST(Traces, UnmappableFiles) {
  RefuseMaps refuse;
  SegyReader r = SegyReader::open(fixture("thousand"));
  ASSERT_EQ(r.mmap(), nullptr);
  auto expected = testing::read_dump<float>("thousand", ".samples.f32");
  // Mmap mode reports the refused map as ENODEV. Auto, on the next line, reads the same data by
  // streaming.
  EXPECT_EQ(error_text<ReadError>([&] { r.read_all_traces(config(TraceIoMode::Mmap, 512)); }),
            "No such device (os error 19)");
  EXPECT_TRUE(same_bits(r.read_all_traces(config(TraceIoMode::Auto, 512)).data, expected));
  const HeaderField fields[] = {INLINE_3D};
  HeaderLoadConfig mapped;
  mapped.io_mode = TraceIoMode::Mmap;
  EXPECT_THROW(r.load_trace_headers_with_config(fields, mapped), ReadError);
  EXPECT_EQ(r.load_trace_headers(fields, TraceSelection::All()).rows(), 1000u);
  // Auto after a failed mapped pass streams with the prefetch thread.
  std::vector<float> scratch(100 * 8);
  Collector c;
  std::size_t before = internal::prefetch_threads_started.load();
  r.process_trace_chunks_into(config(TraceIoMode::Auto, 100), scratch, c.sink());
  EXPECT_TRUE(same_bits(c.samples, expected));
  EXPECT_EQ(internal::prefetch_threads_started.load(), before + 1);
}

// Lets a hook reach the test's file, since it cannot capture the local copy. Set it before a hook
// that uses it is installed, and clear it before the copy goes away.
testing::ScratchCopy* g_copy = nullptr;
std::string g_original;

TEST(Traces, PrefetchThreadFailures) {
  testing::ScratchCopy copy("thousand");
  g_copy = &copy;
  auto expected = testing::read_dump<float>("thousand", ".samples.f32");
  std::vector<float> scratch(100 * 8);
  SegyReader r = SegyReader::open(copy.path);

  {  // An exception escaping the reader thread.
    PrefetchHook hook([](std::uint64_t start) {
      if (start == 300) throw std::runtime_error("boom");
    });
    Collector c;
    EXPECT_EQ(error_text<ReadError>(
                  [&] { r.process_trace_chunks_into(config(TraceIoMode::Streaming, 100), scratch, c.sink()); }),
              "trace prefetch thread panicked");
    // The chunks at 0, 100 and 200 were read before the throw at 300, so at most three reach the
    // sink. The bound is not exact, leaving room for the failure to overtake chunks still waiting.
    EXPECT_LE(c.chunks.size(), 3u);
  }
  {  // A short read inside the thread.
    // Cuts the file to 300 traces just before the chunk at 500 is read, so that the whole chunk
    // lies past the end and the read comes up short.
    PrefetchHook hook([](std::uint64_t start) {
      if (start == 500) std::filesystem::resize_file(g_copy->path, 3600 + 300 * 272);
    });
    EXPECT_EQ(error_text<ReadError>(
                  [&] { r.process_trace_chunks_into(config(TraceIoMode::Streaming, 100), scratch, [](auto&) {}); }),
              "failed to fill whole buffer");
  }
  {  // Under Auto the prefetch failure is dropped and the sequential pass runs.
    // Writes the full contents back into the same file, because the previous block left it at 300
    // traces and `r` is still open on it.
    testing::write_bytes(copy.path, testing::read_bytes(fixture("thousand")));
    RefuseMaps refuse;
    PrefetchHook hook([](std::uint64_t start) {
      if (start == 300) throw std::runtime_error("boom");
    });
    Collector c;
    r.process_trace_chunks_into(config(TraceIoMode::Auto, 100), scratch, c.sink());
    // The sink saw the first chunks again from the sequential pass.
    ASSERT_GE(c.chunks.size(), 10u);
    EXPECT_EQ(c.chunks.back(), (std::pair<std::uint64_t, std::size_t>(900, 100)));
    // How many chunks were delivered before the failure is not fixed, so only the last 8000 floats
    // are compared. With three early chunks the collector would hold 2400 + 8000, and the tail is
    // the complete second pass.
    std::span<const float> tail(c.samples);
    EXPECT_TRUE(same_bits(tail.last(1000 * 8), expected));
  }
  g_copy = nullptr;
}

TEST(Traces, FilesTruncatedAfterOpening) {
  for (TraceIoMode mode : kModes) {
    testing::ScratchCopy copy("thousand");
    SegyReader r = SegyReader::open(copy.path);
    ASSERT_NE(r.mmap(), nullptr);
    // Drops only the last trace. With 4096-byte pages, the old end (275,600) and the new one
    // (275,328) share a page, where a mapped read past the end gives zeros and no SIGBUS. The
    // error therefore cannot depend on a fault alone.
    std::filesystem::resize_file(copy.path, 3600 + 999 * 272);
    SCOPED_TRACE(mode_name(mode));
    // Auto gives the streaming message: its mapped pass fails first, and the error that reaches
    // the caller is the one from the fallback.
    std::string expected = mode == TraceIoMode::Mmap
                               ? "mapped SEG-Y bytes could not be read: the file shrank while it was mapped"
                               : "failed to fill whole buffer";
    EXPECT_EQ(error_text<ReadError>([&] { r.read_all_traces(config(mode, 64)); }), expected);
    std::vector<float> scratch(64 * 8);
    EXPECT_EQ(error_text<ReadError>([&] { r.process_trace_chunks_into(config(mode, 64), scratch, [](auto&) {}); }),
              expected);
    HeaderLoadConfig headers;
    headers.io_mode = mode;
    const HeaderField fields[] = {INLINE_3D};
    EXPECT_EQ(error_text<ReadError>([&] { r.load_trace_headers_with_config(fields, headers); }), expected);
    // What still lies inside the file reads.
    EXPECT_EQ(r.read_all_traces(config(mode, 64, TraceSelection::Range(0, 999))).trace_count, 999u);
  }
}

TEST(Traces, FilesTruncatedDuringARead) {
  for (TraceIoMode mode : kModes) {
    testing::ScratchCopy copy("thousand");
    SegyReader r = SegyReader::open(copy.path);
    std::vector<float> scratch(100 * 8);
    SCOPED_TRACE(mode_name(mode));
    // The cut to 450 traces happens between chunks, after the pass has begun. Chunks from 500 on
    // are gone in every mode, however far reading ahead has got. Only the exception type is
    // checked, not its text.
    auto sink = [&](const DecodedTraceChunk& c) {
      if (c.start_trace == 200) std::filesystem::resize_file(copy.path, 3600 + 450 * 272);
    };
    EXPECT_THROW(r.process_trace_chunks_into(config(mode, 100), scratch, sink), ReadError);
  }
}

// The guard itself: a map whose file shrank faults inside the decoders, and
// the fault becomes an error on whichever thread hits it.
TEST(Traces, FaultsInsideMappedLoopsBecomeErrors) {
  testing::ScratchCopy copy("thousand");
  // Maps the file directly and calls the decoders without a reader, so the loss of the file's tail
  // is met inside the decoding loops.
  SharedMap map = map_file(copy.path);
  // Leaves the first 4096 bytes, which is one full trace and part of the second. The map keeps its
  // old length, and touching a page wholly past the new end raises SIGBUS.
  std::filesystem::resize_file(copy.path, 4096);
  // Taken from the intact fixture, since the copy is now too short to describe the original
  // layout.
  const FileSummary s = inspect::inspect_file(fixture("thousand"));
  auto traces = map->bytes().subspan(s.first_trace_offset);
  std::vector<float> out(1000 * 8);
  // Without parallel decoding the fault hits the calling thread; with it, worker threads may hit
  // it, and the error must still come back to the caller.
  for (bool parallel : {false, true})
    EXPECT_EQ(error_text<ReadError>([&] { decode_trace_chunk_into(traces, s.sample_format, false, 8, out, parallel); }),
              "mapped SEG-Y bytes could not be read: the file shrank while it was mapped");
  // Each trace goes to the slot of its own number, so the scatter decoder covers the same 1000
  // traces and the same 8000 floats as the plain one.
  std::vector<std::size_t> slots(1000);
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i;
  EXPECT_THROW(decode_trace_chunk_scatter_into(traces, s.sample_format, false, 8, slots, out), ReadError);
  // And the guard still works after a fault on this thread.
  EXPECT_THROW(decode_trace_chunk_into(traces, s.sample_format, false, 8, out, false), ReadError);
}

TEST(TracesDeathTest, FaultsOutsideAGuardStillEndTheProcess) {
  // In this style GoogleTest starts the test binary again for the child, which runs this test from
  // its beginning, instead of continuing from a fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::ScratchCopy copy("thousand");
  // The child must die of SIGBUS itself: a handler that swallowed the fault or exited with a code
  // would fail the check, and so would reaching the exit at the end. The volatile read keeps the
  // access from being optimized away.
  EXPECT_EXIT(
      {
        SharedMap map = map_file(copy.path);
        // Install the handler, then fault outside any guard.
        auto noop = []() noexcept {};
        detail::with_bus_guard(map->bytes().first(1), noop);
        std::filesystem::resize_file(copy.path, 0);
        // The child dies here: the folders it made go first (the map keeps
        // the file), since no destructor of its runs.
        std::filesystem::remove_all(copy.dir.path());
        std::filesystem::remove_all(testing::fixture_dir());
        volatile std::uint8_t b = map->data()[100000];
        (void)b;
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace quarvel_seismic_io::reader
