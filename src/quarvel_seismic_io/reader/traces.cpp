// Reading trace samples: whole selections into one buffer, or chunk by chunk
// into a sink; from the memory map, by sequential reads, or with one
// prefetch thread reading ahead into two recycled buffers.
#include <exception>
#include <thread>
#include <variant>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_seismic_io/checked.hpp"
#include "quarvel_seismic_io/file_io.hpp"
#include "quarvel_seismic_io/reader/alloc.hpp"
#include "quarvel_seismic_io/reader/channel.hpp"
#include "quarvel_seismic_io/reader/decode.hpp"
#include "quarvel_seismic_io/reader/test_hooks.hpp"
#include "quarvel_seismic_io/reader/reader.hpp"

namespace quarvel_seismic_io::reader {

namespace algo = quarvel_platform::algo;
namespace internal {
// These are atomics because the reader thread loads the hook while another thread may set it.
std::atomic<std::size_t> prefetch_threads_started{0};
std::atomic<void (*)(std::uint64_t)> prefetch_before_read{nullptr};
std::atomic<bool> refuse_maps{false};
}  // namespace internal

namespace {

using internal::BoundedChannel;

// Both buffers are queued before the reader thread exists, so the capacity must not drop below
// kPrefetchBuffers: a send that waited for room would have nobody to make it.
constexpr std::size_t kPrefetchChannelCapacity = 2;
constexpr std::size_t kPrefetchBuffers = 2;

IoError prefetch_channel_error() { return IoError::other("trace prefetch channel closed unexpectedly"); }

// A sink's own exception, carried past the fallbacks that must not see it.
struct SinkFailure {
  std::exception_ptr error;
};

// Wraps whatever the sink throws in SinkFailure. That type is not a ReadError, so handlers for
// ReadError let it pass even when the sink itself threw a ReadError; process_trace_chunks_into
// unwraps it.
void call_sink(const TraceChunkSink& sink, const DecodedTraceChunk& chunk) {
  try {
    sink(chunk);
  } catch (...) {
    throw SinkFailure{std::current_exception()};
  }
}

// Gives SIZE_MAX where the product does not fit. A wrapped product could be a small number and
// yield a buffer too short for the traces, while SIZE_MAX makes the allocation fail.
std::size_t saturating_mul(std::size_t a, std::size_t b) {
  auto r = algo::checked_mul(a, b);
  return r ? *r : SIZE_MAX;
}

// The trace size is kept twice: as 64 bits for file offsets and as size_t for buffer lengths.
struct FileFacts {
  std::uint64_t first_trace_offset;
  std::uint64_t trace_size;
  std::size_t trace_size_bytes;  // as a size
  SampleFormat format;
  bool little;
  std::size_t samples_per_trace;
};

// Throws if one trace's byte size does not fit size_t, so later code can use trace_size_bytes
// without checking again.
FileFacts facts_of(const SegyReader& r) {
  const FileSummary& s = r.summary();
  auto size = detail::to_size(s.trace_size_bytes);
  if (!size) throw ReadError::trace_count_overflow();
  return {s.first_trace_offset, s.trace_size_bytes,       *size,
          s.sample_format,      s.endianness.is_little(), s.samples_per_trace};
}

// The byte where a trace starts, counted from the start of the file. With a first trace at 3600
// and 1240 bytes per trace, trace 10 starts at 3600 + 10 * 1240 = 16000. Both steps are checked,
// since a wrapped offset would seek to the wrong trace.
std::uint64_t byte_offset_of(const FileFacts& f, std::uint64_t trace) {
  auto skip = algo::checked_mul(trace, f.trace_size);
  auto at = skip ? algo::checked_add(f.first_trace_offset, *skip) : std::nullopt;
  if (!at) throw ReadError::trace_count_overflow();
  return *at;
}

// The length must match exactly; a larger buffer is refused too. If the required length itself
// overflows, the error gives SIZE_MAX as the expected length.
void check_output(std::span<const float> out, const TraceBlockLayout& layout) {
  auto expected = algo::checked_mul(layout.trace_count, layout.samples_per_trace);
  if (!expected || *expected != out.size())
    throw ReadError::invalid_destination_buffer(out.size(), expected ? *expected : SIZE_MAX);
}

// Turns the error values of SegyFile into ReadError and returns the file positioned at the offset,
// ready for consecutive reads.
SegyFile open_at(const std::filesystem::path& path, std::uint64_t offset) {
  SegyFile file;
  if (auto e = SegyFile::open(path, file)) throw ReadError(*e);
  if (auto e = file.seek(offset)) throw ReadError(*e);
  return file;
}

// Tries the map for the whole selection at once, then falls back to chunked reads. Each attempt
// fills the output from its start, so whatever a failed mapped decode left behind is overwritten.
void read_all_traces_into_buffer(const SegyReader& reader, const ChunkReadConfig& config, std::span<float> out) {
  if (config.chunk_traces == 0) throw ReadError::invalid_chunk_size();
  TraceBlockLayout layout = reader.trace_block_layout(config.selection);
  check_output(out, layout);
  FileFacts f = facts_of(reader);

  if (should_try_mmap(config.io_mode)) {
    try {
      with_trace_bytes(reader, f.first_trace_offset, f.trace_size, layout.start_trace, layout.trace_count,
                       [&](std::span<const std::uint8_t> bytes) {
                         decode_trace_chunk_into(bytes, f.format, f.little, f.samples_per_trace, out,
                                                 config.parallel_decode);
                       });
      return;
    } catch (const ReadError&) {
      // Only Mmap mode reports the failure; Auto goes on to the file reads below.
      if (config.io_mode == TraceIoMode::Mmap) throw;
    }
  }

  SegyFile file = open_at(reader.path(), byte_offset_of(f, layout.start_trace));
  // The buffer is never larger than the selection, however large the configured chunk is.
  std::size_t chunk = std::min(config.chunk_traces, layout.trace_count);
  std::vector<std::uint8_t> buffer;
  internal::resize_or_fail(buffer, saturating_mul(chunk, f.trace_size_bytes));
  for (std::size_t done = 0; done < layout.trace_count;) {
    std::size_t n = std::min(layout.trace_count - done, chunk);
    std::span<std::uint8_t> bytes(buffer.data(), n * f.trace_size_bytes);
    // Each read continues where the previous one ended, so the single seek in open_at is enough.
    // With 1000 traces and chunks of 512, the reads cover 512 and then 488 traces.
    if (auto e = file.read_exact(bytes)) throw ReadError(*e);
    decode_trace_chunk_into(bytes, f.format, f.little, f.samples_per_trace,
                            out.subspan(done * f.samples_per_trace, n * f.samples_per_trace), config.parallel_decode);
    done += n;
  }
}

// The configured chunk, reduced to the limit validate_chunk_scratch gives for the scratch buffer,
// so that a decoded chunk fits in it.
std::size_t effective_chunk(std::span<const float> scratch, const FileFacts& f, std::size_t chunk_traces) {
  return std::min(validate_chunk_scratch(scratch, f.samples_per_trace), chunk_traces);
}

// The view borrows the front of the scratch buffer, which the next chunk overwrites: a sink that
// needs the samples later must copy them. The start is a trace index in the file, not in the
// selection.
DecodedTraceChunk decoded_view(std::span<float> scratch, std::uint64_t start, std::size_t n, const FileFacts& f) {
  return {scratch.first(n * f.samples_per_trace), start, n, f.samples_per_trace};
}

// Undecoded bytes on their way from the reader thread to the calling thread, which decodes them.
// The buffer moves with the chunk and comes back through the free channel.
struct RawTraceChunk {
  std::vector<std::uint8_t> bytes;
  std::uint64_t start_trace = 0;
  std::size_t trace_count = 0;
};

// The reader thread of the prefetched pass: it only opens, seeks and reads,
// and hands errors on as values.
void prefetch_reader(std::filesystem::path path, std::uint64_t offset, std::size_t trace_size, std::uint64_t start,
                     std::size_t count, std::size_t chunk, BoundedChannel<std::vector<std::uint8_t>>& free,
                     BoundedChannel<std::variant<RawTraceChunk, IoError>>& filled, std::optional<IoError>& reported) {
  // Records the error and also sends it, so it is still known after the join if the consumer has
  // already stopped receiving.
  auto fail = [&](IoError e) {
    reported = e;
    filled.send(std::move(e));
  };
  SegyFile file;
  if (auto e = SegyFile::open(path, file)) return fail(*e);
  if (auto e = file.seek(offset)) return fail(*e);
  for (std::size_t sent = 0; sent < count;) {
    // Waiting for a free buffer is what limits the read-ahead to kPrefetchBuffers chunks. No
    // buffer means the consumer has closed its end, which is a normal stop and not an error.
    std::optional<std::vector<std::uint8_t>> buffer = free.receive();
    if (!buffer) return;
    std::size_t n = std::min(count - sent, chunk);
    // Runs on the reader thread with the file index of the chunk's first trace; an exception from
    // it ends up as the panicked flag.
    if (auto hook = internal::prefetch_before_read.load()) hook(start + sent);
    buffer->resize(n * trace_size);
    if (auto e = file.read_exact(*buffer)) return fail(*e);
    // A refused send means the consumer has left, so the remaining traces are not read.
    if (!filled.send(RawTraceChunk{std::move(*buffer), start + sent, n})) return;
    sent += n;
  }
}

// Reads on a second thread while this one decodes and calls the sink. Buffers circulate: free to
// the reader, filled back to here, then free again. One reader and one queue keep the chunks in
// file order.
void process_trace_chunks_streaming_prefetched(const SegyReader& reader, const TraceBlockLayout& layout,
                                               const ChunkReadConfig& config, std::span<float> scratch,
                                               const TraceChunkSink& sink) {
  FileFacts f = facts_of(reader);
  std::size_t chunk = effective_chunk(scratch, f, config.chunk_traces);
  std::size_t buffer_size = saturating_mul(chunk, f.trace_size_bytes);

  BoundedChannel<std::vector<std::uint8_t>> free(kPrefetchChannelCapacity);
  BoundedChannel<std::variant<RawTraceChunk, IoError>> filled(kPrefetchChannelCapacity);
  for (std::size_t i = 0; i < kPrefetchBuffers; ++i) {
    std::vector<std::uint8_t> buffer;
    // Allocating here, before the thread starts, lets a failed allocation leave as an ordinary
    // exception with no thread to join.
    internal::resize_or_fail(buffer, buffer_size);
    if (!free.send(std::move(buffer))) throw ReadError(prefetch_channel_error());
  }
  std::uint64_t offset = byte_offset_of(f, layout.start_trace);

  // Written by the reader thread without a lock, as is panicked; read here only after the join,
  // which orders the accesses.
  std::optional<IoError> reported;
  bool panicked = false;
  // The channels and flags are captured by reference, so they must outlive the thread. An
  // exception escaping the thread function would terminate the process, hence the catch-all; the
  // channel ends are closed on either path so that this side does not wait for a chunk that will
  // not come.
  std::thread thread([&, path = reader.path()] {
    try {
      prefetch_reader(path, offset, f.trace_size_bytes, layout.start_trace, layout.trace_count, chunk, free, filled,
                      reported);
    } catch (...) {
      panicked = true;
    }
    filled.close_sender();
    free.close_receiver();
  });
  // Counted only once the thread has been created; a failed construction throws before this line.
  internal::prefetch_threads_started.fetch_add(1);
  // The thread never outlives the pass: closing our ends releases it
  // wherever it waits.
  struct Joiner {
    std::thread& thread;
    BoundedChannel<std::vector<std::uint8_t>>& free;
    BoundedChannel<std::variant<RawTraceChunk, IoError>>& filled;
    ~Joiner() {
      // Both channels must be closed before the join. A reader still waiting for a buffer or for
      // room to send would otherwise never finish, and the join would hang.
      free.close_sender();
      filled.close_receiver();
      if (thread.joinable()) thread.join();
    }
  };

  std::optional<ReadError> read_failure;
  std::exception_ptr sink_failure;
  {
    // Leaving this block by any path runs the joiner, so the checks after it see the reader's
    // final state.
    Joiner joiner{thread, free, filled};
    for (std::size_t done = 0; done < layout.trace_count;) {
      auto message = filled.receive();
      if (!message) {
        // The channel ended before all traces had arrived and without an error message.
        read_failure = ReadError(prefetch_channel_error());
        break;
      }
      if (auto* e = std::get_if<IoError>(&*message)) {
        read_failure = ReadError(*e);
        break;
      }
      RawTraceChunk& raw = std::get<RawTraceChunk>(*message);
      std::span<float> samples = scratch.first(raw.trace_count * f.samples_per_trace);
      try {
        decode_trace_chunk_into(raw.bytes, f.format, f.little, f.samples_per_trace, samples, config.parallel_decode);
      } catch (const ReadError& e) {
        // Kept and not thrown at once, so that the thread is joined first and the order of the
        // checks below decides what is reported.
        read_failure = e;
        break;
      }
      try {
        sink(decoded_view(scratch, raw.start_trace, raw.trace_count, f));
      } catch (...) {
        sink_failure = std::current_exception();
        break;
      }
      done += raw.trace_count;
      raw.bytes.resize(buffer_size);  // within its capacity: no allocation
      // Hands the buffer back only after the sink has returned; the reader can then fill it for a
      // later chunk.
      free.send(std::move(raw.bytes));
    }
  }
  // Tested first because a reader that threw also closes its channel: the loop has then recorded
  // the vaguer channel error, which this one must replace.
  if (panicked) throw ReadError(IoError::other("trace prefetch thread panicked"));
  if (read_failure) throw *read_failure;
  if (sink_failure) throw SinkFailure{sink_failure};
  if (reported) throw ReadError(*reported);
}

void process_trace_chunks_streaming(const SegyReader& reader, const TraceBlockLayout& layout,
                                    const ChunkReadConfig& config, std::span<float> scratch,
                                    const TraceChunkSink& sink) {
  FileFacts f = facts_of(reader);
  std::size_t chunk = effective_chunk(scratch, f, config.chunk_traces);
  // A selection that fits in one chunk has nothing to read ahead, so no thread is started for it.
  if (layout.trace_count > chunk) {
    try {
      return process_trace_chunks_streaming_prefetched(reader, layout, config, scratch, sink);
    } catch (const ReadError&) {
      if (config.io_mode == TraceIoMode::Streaming) throw;
    } catch (const SinkFailure&) {
      if (config.io_mode == TraceIoMode::Streaming) throw;
    }
  }
  SegyFile file = open_at(reader.path(), byte_offset_of(f, layout.start_trace));
  std::vector<std::uint8_t> buffer;
  internal::resize_or_fail(buffer, saturating_mul(std::min(chunk, layout.trace_count), f.trace_size_bytes));
  for (std::size_t done = 0; done < layout.trace_count;) {
    std::size_t n = std::min(layout.trace_count - done, chunk);
    std::span<std::uint8_t> bytes(buffer.data(), n * f.trace_size_bytes);
    if (auto e = file.read_exact(bytes)) throw ReadError(*e);
    decode_trace_chunk_into(bytes, f.format, f.little, f.samples_per_trace, scratch.first(n * f.samples_per_trace),
                            config.parallel_decode);
    call_sink(sink, decoded_view(scratch, layout.start_trace + done, n, f));
    done += n;
  }
}

}  // namespace

// Resolves the selection against the file's trace count, which rejects ranges outside the file,
// and checks that the count fits size_t before it is used for buffer sizes.
TraceBlockLayout SegyReader::trace_block_layout(TraceSelection selection) const {
  TraceRange range = selection.resolve(summary_.trace_count);
  auto count = detail::to_size(range.count());
  if (!count) throw ReadError::trace_count_overflow();
  return {range.start, *count, summary_.samples_per_trace};
}

// Sizes the block from the layout first, then lets read_all_traces_into fill it, so the length
// check there holds by construction.
TraceBlock SegyReader::read_all_traces(const ChunkReadConfig& config) const {
  TraceBlockLayout layout = trace_block_layout(config.selection);
  TraceBlock block;
  internal::resize_large_or_fail(block.data, saturating_mul(layout.trace_count, layout.samples_per_trace));
  read_all_traces_into(config, block.data);
  block.start_trace = layout.start_trace;
  block.trace_count = layout.trace_count;
  block.samples_per_trace = layout.samples_per_trace;
  return block;
}

TraceBlockLayout SegyReader::read_all_traces_into(const ChunkReadConfig& config, std::span<float> out) const {
  TraceBlockLayout layout = trace_block_layout(config.selection);
  check_output(out, layout);
  read_all_traces_into_buffer(*this, config, out);
  return layout;
}

// Decodes one chunk after another into the same scratch buffer and calls the sink on the calling
// thread. An empty selection returns before the scratch buffer is looked at, so the sink is not
// called.
void SegyReader::process_trace_chunks_into(const ChunkReadConfig& config, std::span<float> scratch,
                                           const TraceChunkSink& sink) const {
  try {
    if (config.chunk_traces == 0) throw ReadError::invalid_chunk_size();
    TraceBlockLayout layout = trace_block_layout(config.selection);
    if (layout.trace_count == 0) return;
    FileFacts f = facts_of(*this);
    // With 1000 traces and an effective chunk of 300, the mapped loop delivers 300, 300, 300 and
    // 100.
    std::size_t chunk = effective_chunk(scratch, f, config.chunk_traces);

    if (should_try_mmap(config.io_mode)) {
      bool mapped = true;
      for (std::size_t offset = 0; offset < layout.trace_count; offset += chunk) {
        std::size_t n = std::min(layout.trace_count - offset, chunk);
        try {
          with_trace_bytes(*this, f.first_trace_offset, f.trace_size, layout.start_trace + offset, n,
                           [&](std::span<const std::uint8_t> bytes) {
                             decode_trace_chunk_into(bytes, f.format, f.little, f.samples_per_trace,
                                                     scratch.first(n * f.samples_per_trace), config.parallel_decode);
                           });
        } catch (const ReadError&) {
          if (config.io_mode == TraceIoMode::Mmap) throw;
          mapped = false;
          break;
        }
        // Called outside the try above, so a ReadError thrown by the sink is not mistaken for a
        // failure of the mapped access.
        call_sink(sink, decoded_view(scratch, layout.start_trace + offset, n, f));
      }
      if (mapped) return;
    }
    ChunkReadConfig streaming = config;
    // Passes on the chunk already fitted to the scratch buffer; fitting it again further down
    // gives the same value.
    streaming.chunk_traces = chunk;
    process_trace_chunks_streaming(*this, layout, streaming, scratch, sink);
  } catch (const SinkFailure& s) {
    // Gives the caller the sink's exception with its original type; SinkFailure itself does not
    // leave the reader.
    std::rethrow_exception(s.error);
  }
}

}  // namespace quarvel_seismic_io::reader
