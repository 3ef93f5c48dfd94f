/*
 * Opens a SEG-Y file into a reader and loads trace headers from it, either as decoded columns or
 * as raw 240-byte blocks. Opening runs in a fixed order: inspection supplies the offsets and byte
 * order, the first trace header is read with them, and the two headers together settle the sample
 * interval. Column loads try mapped bytes first when the I/O mode allows it and otherwise stream
 * chunks through a buffer; both routes end in the same extraction step. Raw header loads use
 * positional reads spread over parallel bodies. The byte range of a run of traces comes from one
 * checked helper.
 */
#include "quarvel_seismic_io/reader/reader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/memory/buffer_pool.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_seismic_io/bus_guard.hpp"
#include "quarvel_seismic_io/checked.hpp"
#include "quarvel_seismic_io/file_io.hpp"
#include "quarvel_seismic_io/reader/alloc.hpp"
#include "quarvel_seismic_io/reader/mapped_fault.hpp"
#include "quarvel_seismic_io/reader/test_hooks.hpp"

namespace quarvel_seismic_io::reader {

// "parallel" names the callers' switch here.
namespace qp = quarvel_platform::parallel;
namespace algo = quarvel_platform::algo;
namespace re = read_error;
namespace sw = inspect::segy_warning;
using inspect::SampleIntervalSource;

TraceRange TraceSelection::resolve(std::uint64_t trace_count) const {
  if (all_) return {0, trace_count};
  // The end is exclusive, so of 100 traces 90 to 100 passes and 90 to 101 throws. An empty range
  // (start equal to end) is accepted, even at the very end of the file.
  if (start_ <= end_ && end_ <= trace_count) return {start_, end_};
  throw ReadError(re::InvalidSelection{start_, end_, trace_count});
}

float PrimaryTraceHeader::delay_scale() const {
  if (delay_scalar == 0) return 1.0f;
  if (delay_scalar > 0) return static_cast<float>(delay_scalar);
  // The negation is done in 32 bits, so -32768 has a positive counterpart; a scalar of -10 gives
  // 0.1.
  return 1.0f / static_cast<float>(-std::int32_t{delay_scalar});
}

namespace {

// From this trace length on, a positional read per header costs less than
// reading the whole traces and copying their headers out (a system call
// costs as much as copying some 20 KB).
constexpr std::size_t kHeaderReadsFromTraceBytes = 32768;
// Short traces are read in runs of about this many bytes (a buffer that
// stays in cache).
constexpr std::size_t kHeaderRunBytes = 256 * 1024;

PrimaryTraceHeader read_primary_trace_header(SegyFile& file, const FileSummary& summary) {
  std::uint8_t header[kTraceHeaderBytes];
  // Moves the file position, so this runs during opening, before the descriptor is shared. The
  // offset and the byte order come from the summary, which must be filled first.
  if (auto e = file.seek(summary.first_trace_offset)) throw ReadError(*e);
  if (auto e = file.read_exact(header)) throw ReadError(*e);
  Endianness en = summary.endianness;
  PrimaryTraceHeader p;
  p.sample_count = static_cast<std::uint16_t>(TRACE_SAMPLE_COUNT.read(header, en));
  p.sample_interval = static_cast<std::int16_t>(TRACE_SAMPLE_INTERVAL.read(header, en));
  p.delay_recording_time = static_cast<std::int16_t>(DELAY_RECORDING_TIME.read(header, en));
  p.delay_scalar = static_cast<std::int16_t>(DELAY_SCALAR.read(header, en));
  return p;
}

void push_sample_count_warning(std::vector<SegyWarning>& warnings, std::uint16_t binary, std::uint16_t trace) {
  // A zero on either side counts as "not stated" and gives no warning. A real mismatch does not
  // stop the opening; the sample axis keeps using the count from the summary.
  if (binary != 0 && trace != 0 && binary != trace) warnings.push_back(sw::SampleCountMismatch{binary, trace});
}

bool interval_value_is_suspicious(std::int32_t v) { return v >= 1 && v <= 99; }

// The interval picked from the two headers, still in the file's raw number. `conflict` is set only
// when both were positive, differed and lenient mode let the binary header win.
struct ChosenInterval {
  std::int16_t value;
  SampleIntervalSource source;
  bool conflict;
};

ChosenInterval resolve_sample_interval_us(std::int16_t b, std::int16_t t, bool lenient) {
  // Only positive values count as present. With 2000 in the binary header and 4000 in the trace
  // header, strict mode throws and lenient mode keeps 2000 and marks a conflict; with 0 and 4000
  // the trace header's 4000 is taken without one.
  bool has_b = b > 0, has_t = t > 0;
  if (has_b && has_t && b != t) {
    if (!lenient) throw ReadError(re::InconsistentSampleInterval{b, t});
    return {b, SampleIntervalSource::BinaryHeader, true};
  }
  if (has_b) return {b, SampleIntervalSource::BinaryHeader, false};
  if (has_t) return {t, SampleIntervalSource::TraceHeader, false};
  throw ReadError(re::UnableToResolveSampleInterval{});
}

std::uint16_t finalize_sample_interval_us(const ChosenInterval& chosen, const ReaderOptions& options,
                                          std::vector<SegyWarning>& warnings) {
  // Widened so that the multiplication by 1000 below cannot overflow: even 32767 gives 32767000,
  // which fits.
  std::int32_t v = chosen.value;
  bool suspicious = interval_value_is_suspicious(v);
  if (suspicious) warnings.push_back(sw::SuspiciousSampleInterval{chosen.source, v});
  SampleIntervalUnit unit = SampleIntervalUnit::Microseconds;
  // A forced unit wins over detection, whatever the value. Without one, a 4 becomes 4000 us only
  // if lenient mode and millisecond detection are both on; otherwise it stays 4 us, with the
  // warning already recorded.
  if (options.interval.unit) unit = *options.interval.unit;
  else if (options.lenient && options.interval.detect_milliseconds && suspicious)
    unit = SampleIntervalUnit::Milliseconds;
  std::int32_t us = unit == SampleIntervalUnit::Milliseconds ? v * 1000 : v;
  // The result must fit 16 bits: 65 ms gives 65000 and passes, 66 ms gives 66000 and throws. The
  // error carries the raw value and the unit applied to it.
  if (us < 1 || us > 65535) throw ReadError(re::SampleIntervalOverflow{chosen.value, unit});
  return static_cast<std::uint16_t>(us);
}

std::uint64_t file_size_on_disk(const std::filesystem::path& path) {
  // Asks the file system at the time of the call instead of relying on the size seen at opening,
  // so a file cut short since then is noticed.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw ReadError(IoError::os(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

// Byte offset of trace `first` and the length of `count` traces, checked.
std::pair<std::uint64_t, std::uint64_t> trace_byte_range(std::uint64_t first_trace_offset, std::uint64_t trace_size,
                                                         std::uint64_t first, std::uint64_t count) {
  // The pair returned is the first byte and the byte just past the last one. With a first offset
  // of 3600, traces of 1240 bytes, first 10 and count 5, the skip is 12400, so the range is 16000
  // to 22200. Overflow in any of the steps leaves `end` empty and throws.
  auto skip = algo::checked_mul(first, trace_size);
  auto begin = skip ? algo::checked_add(first_trace_offset, *skip) : std::nullopt;
  auto length = algo::checked_mul(count, trace_size);
  auto end = begin && length ? algo::checked_add(*begin, *length) : std::nullopt;
  if (!end) throw ReadError::trace_count_overflow();
  return {*begin, *end};
}

}  // namespace

SegyReader SegyReader::open(const std::filesystem::path& path, const ReaderOptions& options) {
  SegyReader r;
  // One descriptor serves the inspection, the first trace header and every
  // positional read after.
  auto file = std::make_shared<SegyFile>();
  // A failure to open the file is wrapped as an inspection error too, so it reaches the caller as
  // kind Inspect. Failures reading the first trace header, after this block, come out as kind Io.
  try {
    if (auto e = SegyFile::open(path, *file)) throw inspect::InspectError(*e);
    r.summary_ = inspect::inspect_open_file(*file, path, options.inspect);
  } catch (const inspect::InspectError& e) {
    throw ReadError(e);
  }
  r.primary_ = read_primary_trace_header(*file, r.summary_);
  r.file_ = std::move(file);
  // The reader's list starts as a copy of the inspection's warnings and grows below; the summary
  // keeps its own list unchanged.
  r.warnings_ = r.summary_.warnings;
  push_sample_count_warning(r.warnings_, r.summary_.samples_per_trace, r.primary_.sample_count);
  ChosenInterval chosen = resolve_sample_interval_us(static_cast<std::int16_t>(r.summary_.sample_interval_us),
                                                     r.primary_.sample_interval, options.lenient);
  r.sample_interval_us_ = finalize_sample_interval_us(chosen, options, r.warnings_);
  // Recorded only after the interval is final, because the warning also reports the value that was
  // settled on.
  if (chosen.conflict)
    r.warnings_.push_back(sw::SampleIntervalConflict{static_cast<std::int16_t>(r.summary_.sample_interval_us),
                                                     r.primary_.sample_interval, r.sample_interval_us_});
  if (options.map) {
    try {
      r.mmap_ = map_file(path);
    } catch (const ReadError&) {
      // A reader without a map streams.
    }
  }
  r.path_ = path;
  r.header_mapping_ = options.header_mapping;
  return r;
}

std::vector<float> SegyReader::sample_axis_ms() const {
  std::size_t n = summary_.samples_per_trace;
  float start = static_cast<float>(primary_.delay_recording_time) * std::abs(primary_.delay_scale());
  float dt = static_cast<float>(sample_interval_us_) / 1000.0f;
  std::vector<float> axis(n);
  // Each time is computed from its index, not added to the previous one, so rounding errors do not
  // pile up. A delay of 200 with scalar -2 and an interval of 2000 us gives 100, 102, 104 and so
  // on.
  for (std::size_t i = 0; i < n; ++i) axis[i] = start + static_cast<float>(i) * dt;
  return axis;
}

SharedMap map_file(const std::filesystem::path& path) {
  // A refused map fails with the same kind of error as a real mapping failure, so callers take the
  // same fallback in both cases.
  if (internal::refuse_maps.load(std::memory_order_relaxed)) throw ReadError(IoError::os(ENODEV));
  try {
    return std::make_shared<const quarvel_platform::fs::MappedFile>(quarvel_platform::fs::MappedFile::open(path));
  } catch (const std::system_error& e) {
    throw ReadError(IoError::from(e));
  } catch (const std::bad_alloc&) {
    throw ReadError(IoError::os(ENOMEM));
  }
}

std::span<const std::uint8_t> mapped_trace_bytes(const quarvel_platform::fs::MappedFile& map,
                                                 std::uint64_t first_trace_offset, std::uint64_t trace_size,
                                                 std::uint64_t first_trace, std::uint64_t count) {
  auto [begin, end] = trace_byte_range(first_trace_offset, trace_size, first_trace, count);
  // Both ends must fit size_t before the casts below, which would otherwise cut off high bits
  // where size_t is narrower than 64 bits.
  if (!detail::to_size(begin) || !detail::to_size(end)) throw ReadError::trace_count_overflow();
  // Selections are bounded by the inspected trace count, so only a file that
  // changed since can put the range outside the map.
  if (end > map.size()) throw mapped_fault_error();
  return map.bytes().subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

namespace internal {

// The caller must hold the returned pointer for as long as it uses the bytes: when the map was
// made here, nothing else keeps it alive.
SharedMap map_for(const SegyReader& reader) { return reader.mmap() ? reader.mmap() : map_file(reader.path()); }

void ensure_file_covers(const std::filesystem::path& path, std::uint64_t first_trace_offset, std::uint64_t trace_size,
                        std::uint64_t first_trace, std::uint64_t count) {
  auto [begin, end] = trace_byte_range(first_trace_offset, trace_size, first_trace, count);
  (void)begin;
  // The end is exclusive, so a file of exactly `end` bytes is long enough. An empty range needs no
  // bytes and skips the size query, though its offsets have still been checked for overflow.
  if (count != 0 && file_size_on_disk(path) < end) throw mapped_fault_error();
}

}  // namespace internal

// --- header loading ---------------------------------------------------------

namespace {

// Columns follow the order of `fields` and start empty with room for `rows` values, so later
// appends up to that number, chunk by chunk, do not reallocate.
std::vector<HeaderColumn> empty_header_columns(std::span<const HeaderField> fields, std::size_t rows) {
  std::vector<HeaderColumn> columns;
  columns.reserve(fields.size());
  for (const HeaderField& f : fields) {
    columns.push_back({f, {}});
    internal::reserve_or_fail(columns.back().values, rows);
  }
  return columns;
}

// Runs before any trace data is touched, so a bad field ends the load up front and no partly
// filled table is built.
void ensure_valid_fields(std::span<const HeaderField> fields) {
  for (const HeaderField& f : fields)
    if (!f.is_valid()) throw ReadError(re::InvalidHeaderField{f.name, f.start_byte, name(f.value_type)});
}

// Appends each field's values for the whole traces in `bytes` (a shorter
// remainder is ignored), in trace order.
void extract_header_values(std::span<const std::uint8_t> bytes, std::uint64_t trace_size, Endianness en, bool parallel,
                           std::vector<HeaderColumn>& columns) {
  // The size must not be zero, since it divides the byte count, and must be at least 240 for a
  // whole header to lie within each trace.
  std::size_t size = static_cast<std::size_t>(trace_size);
  std::size_t count = bytes.size() / size;
  std::vector<std::int64_t*> outs;
  outs.reserve(columns.size());
  for (HeaderColumn& c : columns) {
    // Existing values stay in front and the new ones go behind them, which lets the streaming load
    // call this once per chunk. The output pointers are taken after the resize and stay valid
    // because no column grows again during the decode.
    std::size_t before = c.values.size();
    internal::resize_or_fail(c.values, before + count);
    outs.push_back(c.values.data() + before);
  }
  if (count == 0) return;
  // Decodes traces first to last, one column at a time, under the bus guard. A false result means
  // the mapped bytes could not be read, and the callers below turn it into the mapped-fault error.
  auto run = [&](std::size_t first, std::size_t last) {
    auto body = [&]() noexcept {
      for (std::size_t k = 0; k < columns.size(); ++k) {
        const HeaderField f = columns[k].field;
        std::int64_t* out = outs[k];
        for (std::size_t t = first; t < last; ++t)
          out[t] = f.read_from_slice(bytes.subspan(t * size, kTraceHeaderBytes), en);
      }
    };
    return detail::with_bus_guard(bytes.subspan(first * size, (last - first) * size), body);
  };
  if (parallel && count > 1) {
    std::atomic<bool> faulted{false};
    // Ranges do not overlap, so bodies write to separate elements without a lock. A fault is only
    // noted in the flag here and thrown once the loop has returned.
    qp::parallel_for(qp::Range(0, count, 256), [&](const qp::Range& r) {
      if (!run(r.begin(), r.end())) faulted.store(true, std::memory_order_relaxed);
    });
    if (faulted.load()) throw mapped_fault_error();
  } else if (!run(0, count)) {
    throw mapped_fault_error();
  }
}

HeaderTable extract_headers_from_trace_bytes(std::span<const std::uint8_t> bytes, std::span<const HeaderField> fields,
                                             std::uint64_t start, std::uint64_t trace_size, Endianness en,
                                             bool parallel) {
  std::size_t count = bytes.size() / static_cast<std::size_t>(trace_size);
  HeaderTable table;
  table.columns = empty_header_columns(fields, count);
  extract_header_values(bytes, trace_size, en, parallel, table.columns);
  internal::resize_or_fail(table.trace_indices, count);
  // Indices are numbers within the file, not within the selection: three traces from start 100 get
  // 100, 101 and 102.
  for (std::size_t i = 0; i < count; ++i) table.trace_indices[i] = start + i;
  return table;
}

}  // namespace

namespace {

// Copies the 240-byte header of each trace to its own slot in `out`, so parallel bodies never
// write the same bytes. The caller guarantees that `size` is at least 240 and that the offsets do
// not overflow. Failures go to `fail` with a trace number.
template <typename Fail>
void read_headers(const SegyFile& file, std::uint64_t first, std::size_t size, std::size_t count,
                  std::span<std::uint8_t> out, const std::atomic<std::size_t>& failed_at, Fail&& fail) {
  if (size >= kHeaderReadsFromTraceBytes) {
    // One read per header: the samples between them stay unread.
    qp::parallel_for(qp::Range(0, count, 1024), [&](const qp::Range& r) {
      // Stops only at or beyond the earliest known failure. Traces before it are still read, since
      // one of them may fail as well and must then replace it.
      for (std::size_t t = r.begin(); t < r.end() && t < failed_at.load(std::memory_order_relaxed); ++t)
        if (auto e = file.read_exact_at(first + std::uint64_t{t} * size,
                                        out.subspan(t * kTraceHeaderBytes, kTraceHeaderBytes)))
          return fail(t, *e);
    });
  } else {
    // Short traces: whole runs of them are read and their headers copied.
    const std::size_t per_block = std::max<std::size_t>(1, kHeaderRunBytes / size);
    // Rounds up so that a partial last run is included. Traces of 1240 bytes give 211 per block;
    // 1000 traces then need 5 blocks, the last holding 156.
    const std::size_t blocks = (count + per_block - 1) / per_block;
    // One buffer per body running at once, back in the pool when it ends;
    // written by each read before it is copied from, so never cleared.
    const auto pool = std::make_shared<quarvel_platform::memory::BufferPool<std::uint8_t>>(per_block * size);
    qp::parallel_for(qp::Range(0, blocks, 1), [&](const qp::Range& r) {
      const std::shared_ptr<std::uint8_t[]> buffer = pool->acquire();
      for (std::size_t b = r.begin(); b < r.end(); ++b) {
        const std::size_t t0 = b * per_block, n = std::min(per_block, count - t0);
        if (t0 >= failed_at.load(std::memory_order_relaxed)) return;
        // A failed run is reported under its first trace, as one read covers all of them. The
        // return leaves only this body's remaining blocks undone, and those lie later in the file.
        if (auto e = file.read_exact_at(first + std::uint64_t{t0} * size, {buffer.get(), n * size}))
          return fail(t0, *e);
        for (std::size_t k = 0; k < n; ++k)
          std::memcpy(out.data() + (t0 + k) * kTraceHeaderBytes, buffer.get() + k * size, kTraceHeaderBytes);
      }
    });
  }
}

}  // namespace

void read_trace_header_bytes_into(const std::filesystem::path& path, const FileSummary& summary,
                                  std::span<std::uint8_t> out) {
  SegyFile file;
  if (auto e = SegyFile::open(path, file)) throw ReadError(*e);
  read_trace_header_bytes_into(file, summary, out);
}

void read_trace_header_bytes_into(const SegyFile& file, const FileSummary& summary, std::span<std::uint8_t> out) {
  auto count = detail::to_size(summary.trace_count);
  auto trace_size = detail::to_size(summary.trace_size_bytes);
  auto expected = count ? algo::checked_mul(*count, kTraceHeaderBytes) : std::nullopt;
  // A count or size that does not fit size_t, or a total that overflows, is refused before the
  // destination is compared: 1000 traces need exactly 240000 bytes.
  if (!trace_size || !expected) throw ReadError::trace_count_overflow();
  if (out.size() != *expected) throw ReadError::invalid_destination_buffer(out.size(), *expected);
  // Each copy takes 240 bytes from every trace, so a shorter trace would make it run into the next
  // one or past the buffer.
  if (*trace_size < kTraceHeaderBytes) throw ReadError::trace_count_overflow();
  if (*count == 0) return;
  // Called only for its exception; the range is dropped. Once it passes, the plain offset sums in
  // the parallel reads cannot wrap.
  trace_byte_range(summary.first_trace_offset, summary.trace_size_bytes, 0, summary.trace_count);  // checked
  const std::size_t size = *trace_size;
  const std::uint64_t first = summary.first_trace_offset;
  // The first failure in trace order is the one reported.
  std::atomic<std::size_t> failed_at{SIZE_MAX};
  std::optional<IoError> failure;
  std::mutex failure_mutex;
  auto fail = [&](std::size_t t, IoError e) {
    const std::lock_guard<std::mutex> lock(failure_mutex);
    // Compared under the lock, so of two bodies failing at once the one with the lower trace
    // number wins, whichever arrives first. The relaxed reads elsewhere only decide when to stop
    // early.
    if (t < failed_at.load()) {
      failed_at.store(t);
      failure = std::move(e);
    }
  };
  // Running out of memory during the reads is turned into an Io error with ENOMEM, so callers can
  // handle it as a ReadError.
  try {
    read_headers(file, first, size, *count, out, failed_at, fail);
  } catch (const std::bad_alloc&) {
    throw ReadError(IoError::os(ENOMEM));
  }
  // When this throws, `out` may already hold some headers, as other bodies could have finished
  // theirs.
  if (failure) throw ReadError(*failure);
}

HeaderTable header_table_from_header_bytes(std::span<const std::uint8_t> headers, std::span<const HeaderField> fields,
                                           Endianness endianness) {
  ensure_valid_fields(fields);
  // Packed headers are treated as traces of 240 bytes without samples, so the ordinary extraction
  // applies with start 0. Leftover bytes are ignored: 500 bytes give two rows.
  return extract_headers_from_trace_bytes(headers, fields, 0, kTraceHeaderBytes, endianness, true);
}

HeaderTable SegyReader::load_trace_headers(std::span<const HeaderField> fields, TraceSelection selection) const {
  HeaderLoadConfig config;
  config.selection = selection;
  return load_trace_headers_with_config(fields, config);
}

HeaderTable SegyReader::load_trace_headers_with_config(std::span<const HeaderField> fields,
                                                       const HeaderLoadConfig& config) const {
  // A zero chunk would leave the streaming loop below without progress, so it is refused for every
  // I/O mode.
  if (config.chunk_traces == 0) throw ReadError::invalid_chunk_size();
  ensure_valid_fields(fields);
  TraceRange range = config.selection.resolve(summary_.trace_count);
  auto count = detail::to_size(range.count());
  auto trace_size = detail::to_size(summary_.trace_size_bytes);
  if (!count || !trace_size) throw ReadError::trace_count_overflow();
  const std::uint64_t offset = summary_.first_trace_offset, size = summary_.trace_size_bytes;
  const Endianness en = summary_.endianness;

  // The mapped attempt builds its own table, so nothing half-filled survives a failure. Any
  // ReadError from it leads to streaming, unless the mode is Mmap, where the caller gets the
  // error.
  if (should_try_mmap(config.io_mode)) {
    try {
      return with_trace_bytes(*this, offset, size, range.start, range.count(), [&](std::span<const std::uint8_t> b) {
        return extract_headers_from_trace_bytes(b, fields, range.start, size, en, config.parallel_decode);
      });
    } catch (const ReadError&) {
      if (config.io_mode == TraceIoMode::Mmap) throw;
    }
  }

  // Opens a descriptor of its own because this route seeks and then reads in sequence, which would
  // clash with other loads sharing one file position.
  SegyFile file;
  if (auto e = SegyFile::open(path_, file)) throw ReadError(*e);
  auto [begin, end] = trace_byte_range(offset, size, range.start, range.count());
  (void)end;
  if (auto e = file.seek(begin)) throw ReadError(*e);
  HeaderTable table;
  table.columns = empty_header_columns(fields, *count);
  internal::reserve_or_fail(table.trace_indices, *count);
  // Never larger than the selection, so a short one gets a small buffer. An empty selection gets
  // an empty buffer and skips the loop.
  std::size_t chunk = std::min(config.chunk_traces, *count);
  std::vector<std::uint8_t> buffer;
  auto buffer_bytes = algo::checked_mul(chunk, *trace_size);
  if (!buffer_bytes) throw ReadError::trace_count_overflow();
  internal::resize_or_fail(buffer, *buffer_bytes);
  for (std::size_t done = 0; done < *count;) {
    // The last chunk may be shorter: 2500 traces in chunks of 1024 are read as 1024, 1024 and 452.
    // Each read continues where the previous one ended, so a single seek is enough.
    std::size_t n = std::min(*count - done, chunk);
    std::span<std::uint8_t> bytes(buffer.data(), n * *trace_size);
    if (auto e = file.read_exact(bytes)) throw ReadError(*e);
    extract_header_values(bytes, size, en, config.parallel_decode, table.columns);
    for (std::size_t i = 0; i < n; ++i) table.trace_indices.push_back(range.start + done + i);
    done += n;
  }
  return table;
}

}  // namespace quarvel_seismic_io::reader
