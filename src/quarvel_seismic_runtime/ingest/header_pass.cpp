/*
 * Reads a SEG-Y file in sequence, feeding each block to an optional content hasher while decoding
 * the geometry columns and appending the trace headers to a spool. header_spool_folder finds where
 * that spool can live, and read_survey_headers returns it with the columns in SurveyHeaders.
 * survey_placement then needs the placement columns, so it must run before release_placement frees
 * them. attach_spooled_segy_export finally renames the spool into the bundle. A spool that never
 * gets that far is unlinked by its destructor.
 */
#include "quarvel_seismic_runtime/ingest/header_pass.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quarvel_platform/hash/blake3.hpp"
#include "quarvel_platform/hash/hash_feed.hpp"
#include "quarvel_platform/hash/uuid.hpp"
#include "quarvel_platform/memory/buffer_pool.hpp"
#include "quarvel_platform/process/test_stage.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/ingest/segy_io.hpp"
#include "quarvel_seismic_runtime/segy_export/bundle.hpp"
#include "quarvel_seismic_runtime/storage/os_call.hpp"

namespace quarvel_seismic_runtime::ingest {

namespace fs = std::filesystem;
namespace sio = quarvel_seismic_io;
using storage::throw_os;

// ---------------------------------------------------------------- spool

HeaderSpool HeaderSpool::create_in(const fs::path& folder, std::string_view lead) {
  // A fresh name each time, created exclusively; the mode is a new file's
  // (the umask decides), as the bundle's other files get.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto tag = quarvel_platform::hash::uuid_v4_bytes();
    fs::path path = folder / fmt::format(".{}.trace-headers-{}", lead, quarvel_platform::hash::to_hex(tag.data(), 8));
    // O_EXCL makes an existing name fail instead of being reused, so the destructor's unlink
    // cannot hit a file this object did not create.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      HeaderSpool s;
      s.path_ = std::move(path);
      s.fd_ = fd;
      return s;
    }
    // A taken name alone is worth another try; other errors, such as a missing folder, would
    // repeat and are raised at once.
    if (errno != EEXIST) throw_os(errno);
  }
  throw_os(EEXIST);
}

// The source is left with no path and descriptor -1, so its own destructor neither closes nor
// unlinks what moved here.
HeaderSpool::HeaderSpool(HeaderSpool&& o) noexcept
    : path_(std::exchange(o.path_, {})), fd_(std::exchange(o.fd_, -1)), size_(std::exchange(o.size_, 0)) {}

HeaderSpool& HeaderSpool::operator=(HeaderSpool&& o) noexcept {
  // Without this check a self-move would drop the object's own file.
  if (this != &o) {
    drop();
    path_ = std::exchange(o.path_, {});
    fd_ = std::exchange(o.fd_, -1);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

HeaderSpool::~HeaderSpool() { drop(); }

// An empty path means there is no file to remove, either because none was created or because it
// was moved into place. Resetting the members makes a second call harmless.
void HeaderSpool::drop() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  size_ = 0;
}

// One write may take fewer bytes than asked: of 480 bytes it may accept 300, and the loop then
// offers the other 180. size_ grows by what was accepted, so it matches the file even when a later
// write fails.
void HeaderSpool::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os(errno);
    }
    // Zero bytes written for a non-empty span would otherwise loop forever.
    if (n == 0) throw_os(EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
}

void HeaderSpool::move_to(const fs::path& to) {
  // Closing first lets a late write error surface before the file gets its final name. The
  // descriptor is set to -1 before the result is checked, so drop cannot close it twice.
  if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) throw_os(errno);
  if (::rename(path_.c_str(), to.c_str()) != 0) throw_os(errno);
  // Cleared after a successful rename alone: if it fails, the path remains and the destructor
  // removes the spool. size_ keeps its value.
  path_.clear();
}

// ---------------------------------------------------------------- columns

void SurveyHeaders::release_placement() {
  // Swapping with an empty vector gives the memory back, which clear() need not do. The inline and
  // crossline columns stay, so rows() still holds.
  std::vector<std::int32_t>().swap(cdp_x);
  std::vector<std::int32_t>().swap(cdp_y);
  std::vector<std::int16_t>().swap(scalco);
}

namespace {

// Reports a size that cannot be held as ENOMEM, whether the byte count overflows, the vector
// refuses the length or the allocation fails. New elements start at zero, which the unit counters
// rely on.
template <typename T>
void sized(std::vector<T>& v, std::uint64_t n) {
  if (n > SIZE_MAX / sizeof(T)) throw SeismicStoreError::io(ENOMEM);
  try {
    v.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    throw SeismicStoreError::io(ENOMEM);
  } catch (const std::length_error&) {
    throw SeismicStoreError::io(ENOMEM);
  }
}

[[noreturn]] void read_failed(const sio::IoError& e) { throw SeismicStoreError(sio::reader::ReadError(e)); }

// The hasher of the slot on a thread of its own, fed the file's blocks as
// the pass reads them (handed over, not copied).
class SourceFeed {
 public:
  // Works on a copy of the slot's hasher, so a pass that throws before finish leaves the slot as
  // it was.
  explicit SourceFeed(SourceContentHashSlot& slot) : slot_(slot), hashers_{slot.hasher} {
    try {
      feed_.emplace(hashers_);
    } catch (const std::system_error& e) {
      throw SeismicStoreError::io(e);
    }
  }
  // Goes straight to the hasher instead of through the feed, so it must be called before the first
  // block.
  void length(std::uint64_t n) { hashers_[0].bytes_header(n); }
  // The owner keeps the buffer alive while the hasher reads it; the caller must not write to the
  // buffer afterwards.
  void block(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t n) {
    feed_->feed_shared(std::move(owner), data, n);
  }
  // Waits for the hasher; the slot then holds its state.
  void finish(SourceContentHashSlot::State state) {
    // Draining comes first, since the hasher's state is complete only after the last block has
    // been taken in.
    feed_->drain();
    feed_.reset();
    slot_.hasher = hashers_[0];
    slot_.state = state;
  }

 private:
  SourceContentHashSlot& slot_;
  std::vector<quarvel_platform::hash::ContentHasher> hashers_;
  // Declared after hashers_ so that it is destroyed first, while the hashers it works on still
  // exist.
  std::optional<quarvel_platform::hash::HashFeed> feed_;
};

}  // namespace

SurveyHeaders read_survey_headers(const sio::reader::SegyReader& reader, const HeaderField& inline_field,
                                  const HeaderField& crossline_field, const fs::path& spool_folder,
                                  SourceContentHashSlot* hash) {
  const FileSummary& s = reader.summary();
  const sio::SegyFile& file = reader.file();
  // Each header span below takes the first kTraceHeaderBytes of a trace, so a shorter trace would
  // read past its end.
  if (s.trace_size_bytes < sio::reader::kTraceHeaderBytes || s.trace_size_bytes > SIZE_MAX)
    throw SeismicStoreError(sio::reader::ReadError::trace_count_overflow());
  const auto trace_size = static_cast<std::size_t>(s.trace_size_bytes);
  const std::uint64_t traces = s.trace_count;
  const std::uint64_t first = s.first_trace_offset;

  SurveyHeaders h;
  h.spool = HeaderSpool::create_in(spool_folder, "store");
  const auto fields = spatial_header_fields(reader.header_mapping(), inline_field, crossline_field);
  h.grid_decoded = inline_field.is_valid() && crossline_field.is_valid();
  h.placement_decoded = std::all_of(fields.begin(), fields.end(), [](const HeaderField& f) { return f.is_valid(); });
  // Undecodable fields do not stop the pass: their columns stay empty while the hash and the spool
  // are still completed.
  if (h.grid_decoded) {
    sized(h.inline_values, traces);
    sized(h.crossline_values, traces);
  }
  if (h.placement_decoded) {
    sized(h.cdp_x, traces);
    sized(h.cdp_y, traces);
    sized(h.scalco, traces);
    sized(h.unit_counts, 65536);
  }

  std::optional<SourceFeed> feed;
  std::uint64_t length = 0;
  if (hash) {
    feed.emplace(*hash);
    // The length the walk of the file would feed: the file's as the pass begins.
    if (auto e = file.size(length)) read_failed(*e);
    feed->length(length);
  }

  // Blocks of whole traces; the first also carries everything before them.
  const std::size_t per_block =
      std::max<std::size_t>(1, quarvel_platform::hash::HashFeed::kChunkBytes / std::max<std::size_t>(trace_size, 1));
  // per_block is at least 1, so a trace larger than a hash chunk still gets a whole block.
  const std::size_t block_bytes = per_block * trace_size;
  std::shared_ptr<quarvel_platform::memory::BufferPool<std::uint8_t>> pool;
  std::vector<std::uint8_t> headers;
  try {
    pool = std::make_shared<quarvel_platform::memory::BufferPool<std::uint8_t>>(block_bytes);
    headers.resize(per_block * sio::reader::kTraceHeaderBytes);
  } catch (const std::bad_alloc&) {
    throw SeismicStoreError::io(ENOMEM);
  }
  // Each block takes its own buffer, because the hasher may still be reading the previous one.
  auto acquire = [&] {
    try {
      return pool->acquire();
    } catch (const std::bad_alloc&) {
      throw SeismicStoreError::io(ENOMEM);
    }
  };

  const sio::inspect::Endianness en = s.endianness;
  // What comes before the traces: the textual and binary headers.
  for (std::uint64_t at = 0; at < first;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes, first - at));
    std::shared_ptr<std::uint8_t[]> lead = acquire();
    const std::span<std::uint8_t> bytes(lead.get(), n);
    if (auto e = file.read_exact_at(at, bytes)) read_failed(*e);
    const std::size_t b0 = sio::inspect::kTextualHeaderBytes, b1 = b0 + sio::inspect::kBinaryHeaderBytes;
    if (at == 0 && n >= b1) h.binary_header.assign(reinterpret_cast<const char*>(bytes.data()) + b0, b1 - b0);
    // The data pointer comes from the span, as the moved-from lead may already be empty when the
    // arguments are evaluated.
    if (feed) feed->block(std::move(lead), bytes.data(), n);
    at += n;
  }
  for (std::uint64_t t0 = 0; t0 < traces;) {
    // The last block may be short: 10 traces at 4 per block are read as 4, 4 and 2.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(per_block, traces - t0));
    std::shared_ptr<std::uint8_t[]> buffer = acquire();
    const std::span<std::uint8_t> bytes(buffer.get(), n * trace_size);
    // With traces starting at 3600 and 4240 bytes each, the block at t0 = 4 begins at 3600 + 16960
    // = 20560.
    if (auto e = file.read_exact_at(first + t0 * s.trace_size_bytes, bytes)) read_failed(*e);
    for (std::size_t k = 0; k < n; ++k) {
      const std::span<const std::uint8_t> header(bytes.data() + k * trace_size, sio::reader::kTraceHeaderBytes);
      // Packs the headers without their samples, so one append writes the whole block's headers in
      // file order.
      std::memcpy(headers.data() + k * sio::reader::kTraceHeaderBytes, header.data(), header.size());
      const std::size_t row = static_cast<std::size_t>(t0 + k);
      if (h.grid_decoded) {
        h.inline_values[row] = static_cast<std::int32_t>(inline_field.read_from_slice(header, en));
        h.crossline_values[row] = static_cast<std::int32_t>(crossline_field.read_from_slice(header, en));
      }
      if (h.placement_decoded) {
        h.cdp_x[row] = static_cast<std::int32_t>(fields[2].read_from_slice(header, en));
        h.cdp_y[row] = static_cast<std::int32_t>(fields[3].read_from_slice(header, en));
        h.scalco[row] = static_cast<std::int16_t>(fields[4].read_from_slice(header, en));
        // The shift maps the signed 16-bit code onto 0 to 65535: code -1 counts at 32767 and code
        // 1 at 32769.
        ++h.unit_counts[static_cast<std::size_t>(static_cast<std::int16_t>(fields[5].read_from_slice(header, en)) + 32768)];
      }
    }
    // Handed over after decoding, since this gives up the pass's hold on the buffer; the spool
    // write below uses the separate header copy.
    if (feed) feed->block(std::move(buffer), bytes.data(), bytes.size());
    h.spool.append({headers.data(), n * sio::reader::kTraceHeaderBytes});
    t0 += n;
    quarvel_platform::process::test_stage("segy-header-block");
  }
  if (feed) {
    // Bytes left after the last whole trace also count as a mismatch: 3600 + 2 * 4240 = 12080
    // against a length of 12100 gives Changed.
    const std::uint64_t read = first + traces * s.trace_size_bytes;
    bool whole = read == length;
    if (whole) {
      // A file that grew since it was measured is not the file hashed.
      if (auto e = file.at_end(read, whole)) read_failed(*e);
    }
    feed->finish(whole ? SourceContentHashSlot::State::Fed : SourceContentHashSlot::State::Changed);
  }
  return h;
}

// Climbs from the root's parent: for "/data/new/store" with no "/data/new" yet, the answer is
// "/data". A relative path that runs out of parents gives the current folder.
fs::path header_spool_folder(const fs::path& store_root) {
  fs::path at = store_root.parent_path();
  for (;;) {
    if (at.empty()) return ".";
    // A failed query counts as no folder, so the climb goes on instead of throwing.
    std::error_code ec;
    if (fs::is_directory(at, ec)) return at;
    // The parent of a root path is that path itself, so the loop would not end without this stop.
    if (at == at.root_path()) return at;
    at = at.parent_path();
  }
}

metadata::SurveySpatialDescriptor survey_placement(const SurveyHeaders& h, const HeaderMapping& mapping,
                                                   const GeometryReport& report) {
  return seis_io([&] {
    // A non-cartesian survey goes on even with empty columns. Otherwise the table call on no bytes
    // is there to raise the reader's own error for the bad field, and the message after it covers
    // the case where it returns.
    if (report.classification != GeometryClassification::NonCartesian && !h.placement_decoded) {
      const auto fields = spatial_header_fields(mapping, report.inline_field, report.crossline_field);
      (void)sio::reader::header_table_from_header_bytes({}, fields, sio::inspect::Endianness::Big);
      throw SeismicStoreError::message("map placement header fields were not read");
    }
    return derive_survey_spatial_descriptor_from_columns(h.placement(), report);
  });
}

// The callback lets the export code name the destination. Once the move succeeds, h no longer owns
// the file and its destructor leaves it in place.
void attach_spooled_segy_export(const fs::path& store_root, const FileSummary& summary, SurveyHeaders& h,
                                bool contains_synthetic_traces, const GridColumns& grid) {
  segy_export::attach_store_segy_export_spooled(
      store_root, summary, h.binary_header, contains_synthetic_traces, h.spool.size(),
      [&](const fs::path& to) { h.spool.move_to(to); }, grid.inline_values, grid.crossline_values, grid.index);
}

}  // namespace quarvel_seismic_runtime::ingest
