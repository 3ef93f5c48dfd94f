/*
 * Builds, writes, reads, copies and crops the four header files that let a store be exported as
 * SEG-Y again, and records their descriptor in the store manifest. Trace headers are captured as
 * raw bytes, and their inline and crossline values are turned into grid positions through
 * GridIndex, so that index entry n describes header record n. Writing replaces the export folder,
 * fills it and patches the manifest last, so a descriptor is recorded only after its files are
 * written. Reading runs from the manifest to the descriptor, then to path checks, open files and
 * size checks.
 */
#include "quarvel_seismic_runtime/segy_export/bundle.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/mmap.hpp"
#include "quarvel_platform/fs/owned_fd.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/json/fast_read.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/pool/compute_pool.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_seismic_io/file_io.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/os_call.hpp"
#include "quarvel_seismic_runtime/storage/qmvol_manifest.hpp"

namespace quarvel_seismic_runtime::segy_export {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
namespace sio = quarvel_seismic_io;
namespace sse = seismic_store_error;
namespace parallel = quarvel_platform::parallel;
using storage::qmvol::QmvolManifest;

namespace {

constexpr std::size_t kTraceHeaderBytes = sio::inspect::kTraceHeaderBytes;

SeismicStoreError io_error(const sio::IoError& e) { return SeismicStoreError(sse::Io{e.os_code, e.text}); }

using storage::os_call;

// count x size; one that overflows is more than memory holds.
std::uint64_t buffer_bytes(std::uint64_t a, std::uint64_t b) {
  const auto r = quarvel_platform::algo::checked_mul(a, b);
  if (!r) throw SeismicStoreError::io(ENOMEM);
  return *r;
}

// A buffer of `n` bytes; a size the machine cannot hold is an Io error.
std::string sized_buffer(std::uint64_t n) {
  // Guards the narrowing cast below on machines where size_t is smaller than 64 bits.
  if (n > SIZE_MAX) throw SeismicStoreError::io(ENOMEM);
  try {
    return std::string(static_cast<std::size_t>(n), '\0');
  } catch (const std::bad_alloc&) {
    throw SeismicStoreError::io(ENOMEM);
  } catch (const std::length_error&) {
    // Reached when n is above the string's max_size, which the constructor rejects before it tries
    // to allocate.
    throw SeismicStoreError::io(ENOMEM);
  }
}

std::string read_whole(const fs::path& p) {
  return os_call([&] { return quarvel_platform::fs::read_file(p); });
}

void write_whole(const fs::path& p, std::string_view bytes) {
  os_call([&] { quarvel_platform::fs::write_file(p, bytes); });
}

// Parses the manifest afresh on each call. Malformed JSON leaves as a SeismicStoreError, so
// callers need not know the codec's own error type.
QmvolManifest read_manifest(const fs::path& store_root) {
  const std::string text = read_whole(store_root / storage::qmvol::kManifestFile);
  try {
    return json::from_str_fast<QmvolManifest>(text);
  } catch (const json::Error& e) {
    throw SeismicStoreError::json(e);
  }
}

// Decodes one field from each 240-byte record, in trace order. The division drops an incomplete
// record at the end: 500 bytes give 2 rows. The field reader is handed exactly one record, so it
// sees no bytes of the next.
std::vector<std::int64_t> header_column(std::string_view headers, const sio::reader::HeaderField& field,
                                        sio::inspect::Endianness endianness) {
  const std::size_t rows = headers.size() / kTraceHeaderBytes;
  std::vector<std::int64_t> values(rows);
  const auto* base = reinterpret_cast<const std::uint8_t*>(headers.data());
  for (std::size_t r = 0; r < rows; ++r)
    values[r] = field.read_from_slice({base + r * kTraceHeaderBytes, kTraceHeaderBytes}, endianness);
  return values;
}

// Stores the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put_le32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

// The cast to an unsigned byte matters: where char is signed, a byte of 0x80 or more would
// otherwise be sign-extended and overwrite the bytes already gathered.
std::uint32_t get_le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(p[i]);
  return v;
}

// A bundle file written front to back, a block at a time (created or
// truncated; a link at its name is refused, not followed).
class SequentialOutput {
 public:
  // The mode 0666 is narrowed by the process umask when the file is created.
  explicit SequentialOutput(const fs::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666)) {
    if (fd_.get() < 0) throw SeismicStoreError::io(errno);
  }
  // Appends after the previous block. The offset moves only once the whole block has been handed
  // over, so it is also the length written so far.
  void write(std::span<const std::uint8_t> bytes) {
    storage::qmvol::write_all_at(fd_.get(), bytes, offset_, "SEG-Y export bundle");
    offset_ += bytes.size();
  }
  // Has to be called once the last block is written: an error that the system reports only at
  // close becomes an exception here, which a destructor could not pass on.
  void close() {
    if (const int err = fd_.close()) throw SeismicStoreError::io(err);
  }

 private:
  quarvel_platform::fs::OwnedFd fd_;
  std::uint64_t offset_ = 0;
};

// A view, not a copy: the characters must stay alive and unchanged while the span is in use.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The four files of a store's bundle, opened in the order the bundle is read
// and measured: what a copy or a crop moves, checked against the descriptor
// before anything is written.
struct OpenedBundle {
  SegyExportDescriptor descriptor;
  // Kept beside the open files because whole files are copied by path, while the crop reads header
  // records and index entries through the open files.
  fs::path text_headers_path, binary_header_path, trace_headers_path, trace_index_path;
  quarvel_platform::fs::PositionalFile text_headers, binary_header, trace_headers, trace_index;
};

// The bundle that `descriptor` (the store manifest's) describes.
std::optional<OpenedBundle> open_export_bundle(const fs::path& store_root,
                                               const std::optional<SegyExportDescriptor>& descriptor) {
  // A store without a bundle is a normal case, not a failure, and is answered before any path or
  // file is looked at.
  if (!descriptor) return std::nullopt;
  OpenedBundle b;
  b.descriptor = *descriptor;
  // Gives path problems found by the check below and by safe_join the same wording.
  auto bad_path = [](const std::string& problem) {
    return SeismicStoreError::message(fmt::format("SEG-Y export bundle {}", problem));
  };
  // Every path is checked before any file is opened.
  for (const std::string* rel : {&b.descriptor.text_headers_path, &b.descriptor.binary_header_path,
                                 &b.descriptor.trace_headers_path, &b.descriptor.trace_index_path})
    if (auto problem = quarvel_platform::paths::relative_path_problem(*rel)) throw bad_path(*problem);
  auto member = [&](const std::string& rel, fs::path& path, quarvel_platform::fs::PositionalFile& file) {
    path = quarvel_platform::paths::safe_join(store_root.native(), rel, bad_path);
    file = os_call([&] { return quarvel_platform::fs::PositionalFile::open(path); });
  };
  member(b.descriptor.text_headers_path, b.text_headers_path, b.text_headers);
  member(b.descriptor.binary_header_path, b.binary_header_path, b.binary_header);
  member(b.descriptor.trace_headers_path, b.trace_headers_path, b.trace_headers);
  member(b.descriptor.trace_index_path, b.trace_index_path, b.trace_index);
  // The counts come from the files' sizes, checked as the decoded files are.
  const std::uint64_t index_bytes = b.trace_index.size();
  // Must come before the division: 20 bytes would divide down to 2 entries and pass for a trace
  // count of 2.
  if (index_bytes % 8 != 0)
    throw SeismicStoreError::message(fmt::format("invalid SEG-Y trace index byte length {}", index_bytes));
  if (index_bytes / 8 != b.descriptor.trace_count)
    throw SeismicStoreError::message(
        fmt::format("captured SEG-Y trace index count {} does not match manifest descriptor count {}",
                    index_bytes / 8, b.descriptor.trace_count));
  // Each trace owns one 8-byte index entry and one 240-byte header record, so a trace count of 3
  // needs 24 index bytes and 720 header bytes.
  const std::uint64_t expected = buffer_bytes(b.descriptor.trace_count, kTraceHeaderBytes);
  if (b.trace_headers.size() != expected)
    throw SeismicStoreError::message(fmt::format(
        "captured SEG-Y trace header byte length {} does not match expected {}", b.trace_headers.size(), expected));
  return b;
}

// For callers that have not parsed the manifest yet; the overload above spares the others a second
// read of it.
std::optional<OpenedBundle> open_export_bundle(const fs::path& store_root) {
  return open_export_bundle(store_root, read_manifest(store_root).volume.segy_export);
}

// The buffer takes its length from the opened file, not from the descriptor, and the whole file is
// held in memory.
std::string read_bundle_member(const quarvel_platform::fs::PositionalFile& file) {
  std::string bytes = sized_buffer(file.size());
  os_call([&] { file.read_exact_at(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}); });
  return bytes;
}

// A fresh, empty "segy-export" folder (a link there is removed, not followed).
fs::path fresh_export_folder(const fs::path& store_root) {
  const fs::path folder = store_root / std::string(kExportFolder);
  // Removing the old folder first keeps files of an earlier bundle from lying among the new ones.
  // Whatever is still needed from it must have been read before this call.
  os_call([&] { quarvel_platform::fs::remove_tree(folder); });
  os_call([&] { fs::create_directories(folder); });
  return folder;
}

// A little-endian u32 of the trace index, as one load.
std::uint32_t le32_at(const std::uint8_t* p) {
  std::uint32_t v;
  // Entries are addressed through a byte pointer with no promise of alignment. A copy of four
  // bytes is valid at any address, where a cast to a u32 pointer would not be.
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

// One axis of a crop, the half-open range [start, end) of grid positions:
// one 32-bit unsigned compare tells whether a position lies inside.
class AxisWindow {
 public:
  // Index positions have 32 bits, so a start beyond that range can match nothing and leaves the
  // window empty, as does an end at or before the start. The range 10 to 20 gives first_ 10 and
  // last_ 9: position 19 has offset 9 and is inside, 20 has offset 10 and is outside, and 9 wraps
  // round to 4294967295 and is outside too.
  AxisWindow(std::uint64_t start, std::uint64_t end) {
    if (start > UINT32_MAX || end <= start) return;
    empty_ = false;
    first_ = static_cast<std::uint32_t>(start);
    // The end is clamped before the subtraction, so the offset fits 32 bits. Storing the last
    // offset and not the length lets a window cover all 2^32 positions. Here end is at least 1, so
    // end - 1 cannot wrap.
    last_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - 1, UINT32_MAX) - start);
  }
  bool empty() const { return empty_; }
  // For a window that is not empty.
  bool holds(std::uint32_t v) const { return static_cast<std::uint32_t>(v - first_) <= last_; }
  // Turns a survey position into one counted from the crop's corner: with a window that starts at
  // 10, position 12 becomes 2. Only meaningful for a position that the window holds.
  std::uint32_t shifted(std::uint32_t v) const { return v - first_; }

 private:
  // An empty window keeps zero in both fields below, with which holds(0) would be true. That is
  // why empty() has to be asked first.
  bool empty_ = true;
  std::uint32_t first_ = 0;
  std::uint32_t last_ = 0;  // the offset of the window's last position from its first
};

// Whether any of 64 consecutive index entries lies inside both windows: a
// loop of fixed length without branches, which the compiler can run on
// several entries at once.
bool any_held(const std::uint8_t* entries, const AxisWindow& inlines, const AxisWindow& crosslines) {
  // The loop reads 512 bytes, so the caller must have 64 whole entries left. Using & and |
  // evaluates both compares for each entry; && would bring a data-dependent branch back.
  unsigned hits = 0;
  for (std::size_t k = 0; k < 64; ++k)
    hits |= unsigned{inlines.holds(le32_at(entries + 8 * k))} & unsigned{crosslines.holds(le32_at(entries + 8 * k + 4))};
  return hits != 0;
}

// Blocks of index entries, each read with one positional read.
constexpr std::size_t kIndexBlock = 16384;  // entries: 128 KiB

class IndexBlocks {
 public:
  IndexBlocks(const quarvel_platform::fs::PositionalFile& file, std::uint64_t entries)
      : file_(file), entries_(entries) {}

  // Rounds up so that a short last block is counted: 40000 entries make 3 blocks, the last with
  // 7232 entries, and 0 entries make none.
  std::size_t count() const { return static_cast<std::size_t>((entries_ + kIndexBlock - 1) / kIndexBlock); }

  // The entries of block b, read into `buffer` (8 * kIndexBlock bytes).
  std::span<const std::uint8_t> read(std::size_t b, std::string& buffer) const {
    // Needs b below count(); past it, the subtraction of first from the entry count would wrap
    // round to a huge number.
    const std::uint64_t first = std::uint64_t{b} * kIndexBlock;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kIndexBlock, entries_ - first));
    // The returned span points into the caller's buffer, so it is valid only until the next read
    // into that buffer. Only the last block can be shorter than the buffer.
    const std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(buffer.data()), 8 * n);
    os_call([&] { file_.read_exact_at(8 * first, out); });
    return out;
  }

  // For each block, whether any of its entries lies inside both windows.
  // Blocks are taken in turn by up to one worker per thread; the failure of
  // the first failed block in block order is thrown once all have ended.
  std::vector<std::uint8_t> holding(const AxisWindow& inlines, const AxisWindow& crosslines) const {
    const std::size_t blocks = count();
    // One byte per block, not vector<bool>: that type packs neighbouring flags into shared words,
    // and workers setting different blocks would then race.
    std::vector<std::uint8_t> holds(blocks, 0);
    std::vector<std::exception_ptr> errors(blocks);
    std::atomic<std::size_t> next{0};
    // Each call has its own buffer and takes block numbers until none are left, so a single call
    // is enough to finish the whole index. fetch_add hands out each number once, and relaxed order
    // suffices because results are read only after the workers have ended.
    auto work = [&] {
      std::string buffer = sized_buffer(8 * kIndexBlock);
      for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
        try {
          holds[b] = block_holds(read(b, buffer), inlines, crosslines);
        } catch (...) {
          // The error is kept in the block's own slot and the worker goes on, so the error thrown
          // in the end does not depend on which thread failed first.
          errors[b] = std::current_exception();
        }
      }
    };
    // An index of a few blocks is read on this thread alone, a longer one
    // on the compute pool (as every processing run's work).
    constexpr std::size_t kBlocksPerWorker = 2;
    // Up to 3 blocks give 0 or 1 here and stay on the calling thread; 4 blocks ask for 2 workers.
    const std::size_t wanted = blocks / kBlocksPerWorker;
    if (wanted <= 1) {
      work();
    } else {
      quarvel_platform::pool::compute_arena().execute([&] {
        // The lower bound of 1 keeps at least one worker and keeps a non-positive count away from
        // the unsigned cast.
        const auto workers = std::min(wanted, static_cast<std::size_t>(std::max(1, parallel::max_concurrency())));
        // The range counts workers, not blocks: each index runs the shared loop once. A worker
        // that starts late finds the counter used up and returns.
        parallel::parallel_for(
            parallel::Range(0, workers, 1),
            [&](const parallel::Range& r) {
              for (std::size_t w = r.begin(); w < r.end(); ++w) work();
            },
            parallel::Partition::Simple);
      });
    }
    // Safe to read without locks, as all workers have ended by now. Going through the slots from
    // the front picks the failed block with the lowest number.
    for (const auto& e : errors)
      if (e) std::rethrow_exception(e);
    return holds;
  }

 private:
  // Answers only yes or no, so it can stop at the first group with a hit. A block of 100 entries
  // is tested as one group of 64 and then 36 single entries. Both windows must be non-empty; the
  // crop ensures this by passing an entry count of 0 otherwise, which leaves no block to test.
  static bool block_holds(std::span<const std::uint8_t> bytes, const AxisWindow& inlines,
                          const AxisWindow& crosslines) {
    const std::size_t n = bytes.size() / 8;
    const std::uint8_t* at = bytes.data();
    std::size_t k = 0;
    for (; k + 64 <= n; k += 64)
      if (any_held(at + 8 * k, inlines, crosslines)) return true;
    for (; k < n; ++k)
      if (inlines.holds(le32_at(at + 8 * k)) && crosslines.holds(le32_at(at + 8 * k + 4))) return true;
    return false;
  }

  // Borrowed: the opened file must outlive this object.
  const quarvel_platform::fs::PositionalFile& file_;
  std::uint64_t entries_;
};

// Paths are relative to the store root, so the descriptor stays valid when the whole store is
// moved.
SegyExportDescriptor new_descriptor(std::uint64_t trace_count, std::uint64_t textual_header_count,
                                    sio::inspect::Endianness endianness, bool synthetic) {
  SegyExportDescriptor d;
  d.schema_version = kBundleSchemaVersion;
  d.text_headers_path = export_relative_path(kTextHeadersFile);
  d.binary_header_path = export_relative_path(kBinaryHeaderFile);
  d.trace_headers_path = export_relative_path(kTraceHeadersFile);
  d.trace_index_path = export_relative_path(kTraceIndexFile);
  d.trace_count = trace_count;
  d.textual_header_count = textual_header_count;
  // Recorded because the captured headers keep the source's byte order, while the trace index is
  // little-endian whatever the source uses.
  d.endianness = std::string(endianness.text());
  d.contains_synthetic_traces = synthetic;
  return d;
}

}  // namespace

std::string export_relative_path(std::string_view file_name) { return fmt::format("{}/{}", kExportFolder, file_name); }

std::unordered_map<std::int64_t, std::size_t> geometry_index_lookup(std::span<const std::int64_t> values) {
  return sio::reader::index_lookup(values);
}

// In SEG-Y the binary header follows directly after the first textual header, so the read starts
// at that header's length. A file too short for both fails in the exact read.
std::string read_binary_header(const fs::path& source_path) {
  sio::SegyFile file;
  if (auto e = sio::SegyFile::open(source_path, file)) throw io_error(*e);
  if (auto e = file.seek(sio::inspect::kTextualHeaderBytes)) throw io_error(*e);
  std::string header(sio::inspect::kBinaryHeaderBytes, '\0');
  if (auto e = file.read_exact({reinterpret_cast<std::uint8_t*>(header.data()), header.size()})) throw io_error(*e);
  return header;
}

// Reads at an explicit offset through the file the reader already has open, so no seek is needed.
std::string read_binary_header(const SegyReader& reader) {
  std::string header(sio::inspect::kBinaryHeaderBytes, '\0');
  if (auto e = reader.file().read_exact_at(sio::inspect::kTextualHeaderBytes,
                                           {reinterpret_cast<std::uint8_t*>(header.data()), header.size()}))
    throw io_error(*e);
  return header;
}

std::string read_trace_headers(const fs::path& source_path, const FileSummary& summary) {
  // A trace must at least contain its header, or the reads below would take bytes of the next
  // trace for part of this one.
  if (summary.trace_size_bytes < kTraceHeaderBytes)
    throw SeismicStoreError::message(
        fmt::format("SEG-Y trace size {} is shorter than a trace header", summary.trace_size_bytes));
  if (summary.trace_size_bytes > SIZE_MAX || summary.trace_count > SIZE_MAX) throw SeismicStoreError::io(ENOMEM);
  std::string out = sized_buffer(buffer_bytes(summary.trace_count, kTraceHeaderBytes));
  // With no traces the result is empty and the source file is not opened.
  if (summary.trace_count == 0) return out;
  try {
    sio::reader::read_trace_header_bytes_into(source_path, summary,
                                              {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  } catch (const sio::reader::ReadError& e) {
    // An I/O failure is unwrapped so that it looks the same as one from the other reads here;
    // other read errors are passed on whole, with their detail.
    if (const auto* io = std::get_if<sio::reader::read_error::Io>(&e.detail())) throw io_error(io->error);
    throw SeismicStoreError(e);
  }
  return out;
}

// Chooses between a direct table and a hash map. 500 values from 1000 to 1998 in steps of 2 span
// 998, under the limit of 6096, and get a table of 999 slots. The two values 0 and 1000000 exceed
// their limit of 4104 and go into the map. An empty list leaves both empty, so find() answers
// nothing.
GridIndex::Axis::Axis(std::span<const std::int64_t> values) {
  if (values.empty()) return;
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  // Subtracted as unsigned because the distance between two int64 values can exceed the signed
  // range, where overflow would be undefined.
  const std::uint64_t span = static_cast<std::uint64_t>(*hi) - static_cast<std::uint64_t>(*lo);
  // The first test bounds the table's memory by the number of values. The second is needed because
  // a slot stores position + 1 in 32 bits.
  if (span < 4 * std::uint64_t{values.size()} + 4096 && values.size() < UINT32_MAX) {
    low_ = *lo;
    // Zero marks a value that does not occur, which is why the slots hold the position plus one.
    table_.assign(static_cast<std::size_t>(span) + 1, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::uint32_t& slot =
          table_[static_cast<std::size_t>(static_cast<std::uint64_t>(values[i]) - static_cast<std::uint64_t>(low_))];
      if (slot == 0) slot = static_cast<std::uint32_t>(i + 1);  // the first of repeated values, as the map keeps
    }
    return;
  }
  map_ = geometry_index_lookup(values);
}

std::optional<std::size_t> GridIndex::Axis::find(std::int64_t value) const {
  // A table that is not empty means the constructor chose it; otherwise the map is the only
  // source.
  if (!table_.empty()) {
    const std::uint64_t at = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(low_);
    // The range tests must stand before the table access. With low_ 1000, the value 1004 reads
    // slot 4; a 3 there means position 2, while a 0 means the value lies in a gap of the axis.
    if (value < low_ || at >= table_.size() || table_[static_cast<std::size_t>(at)] == 0) return std::nullopt;
    return table_[static_cast<std::size_t>(at)] - 1;
  }
  auto it = map_.find(value);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

// A value's position in the report's list is its grid index, so the order of these lists fixes the
// cell that each trace is assigned to.
GridIndex::GridIndex(const GeometryReport& report)
    : inlines_(report.inline_values), crosslines_(report.crossline_values) {}

// A value the geometry does not contain is an error and not a skipped trace: leaving one out would
// shift the later index entries against their header records.
std::size_t GridIndex::inline_position(std::int64_t value) const {
  if (auto at = inlines_.find(value)) return *at;
  throw SeismicStoreError::message(fmt::format("inline header value {} is outside resolved geometry", value));
}

std::size_t GridIndex::crossline_position(std::int64_t value) const {
  if (auto at = crosslines_.find(value)) return *at;
  throw SeismicStoreError::message(fmt::format("crossline header value {} is outside resolved geometry", value));
}

std::vector<TraceIndexEntry> trace_index_from_columns(std::span<const std::int64_t> inline_values,
                                                      std::span<const std::int64_t> crossline_values,
                                                      const GeometryReport& report) {
  const GridIndex grid(report);
  // The shorter column sets the count, so neither is read past its end.
  const std::size_t rows = std::min(inline_values.size(), crossline_values.size());
  std::vector<TraceIndexEntry> entries(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t i = grid.inline_position(inline_values[r]);
    const std::size_t x = grid.crossline_position(crossline_values[r]);
    // Checked before the casts, which would silently drop the high bits and name a different cell.
    if (i > UINT32_MAX || x > UINT32_MAX)
      throw SeismicStoreError::message(fmt::format("trace grid position ({}, {}) does not fit the trace index", i, x));
    entries[r] = {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(x)};
  }
  return entries;
}

// Loads just the two position fields through the reader, for callers without the raw header bytes.
// The conversion is shared with the other route, so both map values to cells alike.
std::vector<TraceIndexEntry> build_trace_index(const SegyReader& reader, const GeometryReport& report) {
  const sio::reader::HeaderField fields[] = {report.inline_field, report.crossline_field};
  sio::reader::HeaderTable table = reader.load_trace_headers(fields, sio::reader::TraceSelection::All());
  const auto* il = table.column(report.inline_field);
  if (!il) throw SeismicStoreError::message("missing inline header column");
  const auto* xl = table.column(report.crossline_field);
  if (!xl) throw SeismicStoreError::message("missing crossline header column");
  return trace_index_from_columns(*il, *xl, report);
}

// The inline position comes first in each entry: {2, 5} is written as 02 00 00 00 05 00 00 00. The
// readers and the crop rely on this order and on the 8-byte step.
std::string encode_trace_index(std::span<const TraceIndexEntry> entries) {
  std::string bytes = sized_buffer(buffer_bytes(entries.size(), 8));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put_le32(bytes.data() + 8 * i, entries[i].inline_index);
    put_le32(bytes.data() + 8 * i + 4, entries[i].crossline_index);
  }
  return bytes;
}

std::vector<TraceIndexEntry> decode_trace_index(std::string_view bytes) {
  // Half an entry means the file was cut or is not an index; without this test the division below
  // would drop the tail unnoticed.
  if (bytes.size() % 8 != 0)
    throw SeismicStoreError::message(fmt::format("invalid SEG-Y trace index byte length {}", bytes.size()));
  std::vector<TraceIndexEntry> entries(bytes.size() / 8);
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i] = {get_le32(bytes.data() + 8 * i), get_le32(bytes.data() + 8 * i + 4)};
  return entries;
}

SegyExportBundle build_export_bundle(const fs::path& source_path, const FileSummary& summary, const SegyReader& reader,
                                     const GeometryReport& report, bool contains_synthetic_traces) {
  // The headers are read once and serve twice, as the bytes to store and as the source of the
  // index.
  std::string headers = read_trace_headers(source_path, summary);
  // The captured headers are the bytes a header table of the two fields
  // would be decoded from.
  std::vector<TraceIndexEntry> index =
      trace_index_from_columns(header_column(headers, report.inline_field, summary.endianness),
                               header_column(headers, report.crossline_field, summary.endianness), report);
  // The index must be complete before this line, as the headers are moved away here.
  return build_export_bundle(source_path, summary, reader, report, contains_synthetic_traces, std::move(headers),
                             std::move(index));
}

SegyExportBundle build_export_bundle(const fs::path& source_path, const FileSummary& summary, const SegyReader& reader,
                                     const GeometryReport& /*report*/, bool contains_synthetic_traces,
                                     std::string trace_headers, std::vector<TraceIndexEntry> trace_index) {
  SegyExportBundle b;
  // The textual headers are joined without a separator, in file order; their number goes into the
  // descriptor.
  for (const auto& h : summary.textual_headers) b.text_headers.append(h.raw.begin(), h.raw.end());
  // The reader's descriptor is the source's: it is not opened again.
  b.binary_header = reader.path() == source_path ? read_binary_header(reader) : read_binary_header(source_path);
  b.trace_headers = std::move(trace_headers);
  b.trace_index = std::move(trace_index);
  // Record n and entry n belong to the same trace, so there must be exactly one record per entry.
  // This matters most for callers that supply both ready-made.
  if (b.trace_headers.size() != kTraceHeaderBytes * b.trace_index.size())
    throw SeismicStoreError::message(
        fmt::format("captured trace header byte length {} does not match trace index length {}", b.trace_headers.size(),
                    b.trace_index.size()));
  b.descriptor = new_descriptor(b.trace_index.size(), summary.textual_headers.size(), summary.endianness,
                                contains_synthetic_traces);
  return b;
}

// Reads the whole manifest, replaces this one field and writes the whole text again, so nothing
// else may change the manifest in between. An empty descriptor clears the field.
void patch_store_manifest_descriptor(const fs::path& store_root,
                                     const std::optional<SegyExportDescriptor>& descriptor) {
  QmvolManifest manifest = read_manifest(store_root);
  manifest.volume.segy_export = descriptor;
  storage::qmvol::rewrite_manifest_file(store_root / storage::qmvol::kManifestFile,
                                        storage::qmvol::manifest_text(manifest));
}

void write_export_bundle(const fs::path& store_root, const SegyExportBundle& bundle) {
  const fs::path folder = fresh_export_folder(store_root);
  write_whole(folder / std::string(kTextHeadersFile), bundle.text_headers);
  write_whole(folder / std::string(kBinaryHeaderFile), bundle.binary_header);
  write_whole(folder / std::string(kTraceHeadersFile), bundle.trace_headers);
  write_whole(folder / std::string(kTraceIndexFile), encode_trace_index(bundle.trace_index));
  // Comes last, so that a failed file write does not leave the manifest with a descriptor for
  // files that were not completed.
  patch_store_manifest_descriptor(store_root, bundle.descriptor);
}

// Holds the whole bundle in memory, 248 bytes per trace plus the textual and binary headers: about
// 248 MB for a million traces. The opening step has already checked index and header sizes against
// the descriptor.
std::optional<SegyExportBundle> read_export_bundle(const fs::path& store_root) {
  std::optional<OpenedBundle> opened = open_export_bundle(store_root);
  if (!opened) return std::nullopt;
  SegyExportBundle b;
  b.descriptor = opened->descriptor;
  b.text_headers = read_bundle_member(opened->text_headers);
  b.binary_header = read_bundle_member(opened->binary_header);
  b.trace_headers = read_bundle_member(opened->trace_headers);
  b.trace_index = decode_trace_index(read_bundle_member(opened->trace_index));
  return b;
}

SegyExportDescriptor attach_store_segy_export(const fs::path& store_root, const fs::path& source_path,
                                              const FileSummary& summary, const SegyReader& reader,
                                              const GeometryReport& report, bool contains_synthetic_traces) {
  // Building before writing means that a bad header value or an unreadable source fails while the
  // store's present export folder is still untouched.
  SegyExportBundle bundle = build_export_bundle(source_path, summary, reader, report, contains_synthetic_traces);
  write_export_bundle(store_root, bundle);
  return bundle.descriptor;
}

// Attaches a bundle whose trace headers never enter memory here: the caller states their length
// and supplies a callback that puts them in place, and the index is encoded in blocks from the two
// columns.
SegyExportDescriptor attach_store_segy_export_spooled(
    const fs::path& store_root, const FileSummary& summary, std::string_view binary_header,
    bool contains_synthetic_traces, std::uint64_t trace_header_bytes,
    const std::function<void(const fs::path&)>& move_trace_headers, std::span<const std::int32_t> inline_values,
    std::span<const std::int32_t> crossline_values, const GridIndex& grid) {
  const std::size_t rows = std::min(inline_values.size(), crossline_values.size());
  // Tested before the folder is replaced, so a mismatch costs the store nothing. For 3 rows the
  // caller must announce 720 bytes.
  if (trace_header_bytes != buffer_bytes(rows, kTraceHeaderBytes))
    throw SeismicStoreError::message(fmt::format(
        "captured trace header byte length {} does not match trace index length {}", trace_header_bytes, rows));
  std::string text_headers;
  for (const auto& h : summary.textual_headers) text_headers.append(h.raw.begin(), h.raw.end());
  const fs::path folder = fresh_export_folder(store_root);
  write_whole(folder / std::string(kTextHeadersFile), text_headers);
  write_whole(folder / std::string(kBinaryHeaderFile), binary_header);
  // The callback gets the full path of a file that does not exist yet, in a new folder, and must
  // leave the header records there in the same order as the two columns.
  move_trace_headers(folder / std::string(kTraceHeadersFile));
  {
    SequentialOutput index(folder / std::string(kTraceIndexFile));
    constexpr std::size_t kBlock = 65536;
    std::string block = sized_buffer(kBlock * 8);
    // 70000 rows are written as blocks of 65536 and 4464 entries, so memory stays at 512 KiB
    // however long the index is.
    for (std::size_t r0 = 0; r0 < rows; r0 += kBlock) {
      const std::size_t n = std::min(kBlock, rows - r0);
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = grid.inline_position(inline_values[r0 + k]);
        const std::size_t x = grid.crossline_position(crossline_values[r0 + k]);
        if (i > UINT32_MAX || x > UINT32_MAX)
          throw SeismicStoreError::message(
              fmt::format("trace grid position ({}, {}) does not fit the trace index", i, x));
        put_le32(block.data() + 8 * k, static_cast<std::uint32_t>(i));
        put_le32(block.data() + 8 * k + 4, static_cast<std::uint32_t>(x));
      }
      // Only the first n entries are passed on; in a short last block, the rest of the buffer
      // still holds entries of the block before.
      index.write(as_bytes(std::string_view(block).substr(0, 8 * n)));
    }
    // Closed explicitly so that a late write error stops the function before the manifest is
    // patched.
    index.close();
  }
  const SegyExportDescriptor d =
      new_descriptor(rows, summary.textual_headers.size(), summary.endianness, contains_synthetic_traces);
  patch_store_manifest_descriptor(store_root, d);
  return d;
}

std::optional<SegyExportDescriptor> copy_store_segy_export(const fs::path& source_root, const fs::path& target_root) {
  std::optional<OpenedBundle> source = open_export_bundle(source_root);
  // Returns before the target is touched, so a source without a bundle leaves any bundle already
  // in the target as it is.
  if (!source) return std::nullopt;
  // File to file: a clone where the file system shares extents, else an
  // in-kernel copy; nothing passes through memory.
  const fs::path folder = fresh_export_folder(target_root);
  const std::pair<const fs::path*, std::string_view> files[] = {{&source->text_headers_path, kTextHeadersFile},
                                                                {&source->binary_header_path, kBinaryHeaderFile},
                                                                {&source->trace_headers_path, kTraceHeadersFile},
                                                                {&source->trace_index_path, kTraceIndexFile}};
  for (const auto& [from, name] : files)
    os_call([&] { quarvel_platform::fs::copy_file(*from, folder / std::string(name)); });
  patch_store_manifest_descriptor(target_root, source->descriptor);
  return source->descriptor;
}

std::optional<SegyExportDescriptor> crop_store_segy_export(const fs::path& source_root, const fs::path& target_root,
                                                           std::uint64_t inline_start, std::uint64_t inline_end,
                                                           std::uint64_t crossline_start, std::uint64_t crossline_end) {
  return crop_store_segy_export(source_root, read_manifest(source_root).volume.segy_export, target_root, inline_start,
                                inline_end, crossline_start, crossline_end);
}

// Copies the textual and binary headers whole and filters the trace records to those whose cell
// lies in the half-open windows. Kept traces stay in source order and get positions counted from
// the crop's corner. Taking the descriptor as an argument spares callers that already have it
// another manifest read.
std::optional<SegyExportDescriptor> crop_store_segy_export(const fs::path& source_root,
                                                           const std::optional<SegyExportDescriptor>& source_descriptor,
                                                           const fs::path& target_root, std::uint64_t inline_start,
                                                           std::uint64_t inline_end, std::uint64_t crossline_start,
                                                           std::uint64_t crossline_end) {
  std::optional<OpenedBundle> source = open_export_bundle(source_root, source_descriptor);
  if (!source) return std::nullopt;
  const fs::path folder = fresh_export_folder(target_root);
  os_call([&] { quarvel_platform::fs::copy_file(source->text_headers_path, folder / std::string(kTextHeadersFile)); });
  os_call(
      [&] { quarvel_platform::fs::copy_file(source->binary_header_path, folder / std::string(kBinaryHeaderFile)); });
  // Both outputs grow together: each kept trace adds one record and one entry in the same order,
  // although the two buffers are flushed at different times.
  SequentialOutput headers(folder / std::string(kTraceHeadersFile));
  SequentialOutput index(folder / std::string(kTraceIndexFile));

  // The header records of the kept traces are read by positional reads of
  // runs of neighbouring records.
  constexpr std::size_t kKeptBlock = 65536;  // entries: 512 KiB
  constexpr std::size_t kHeaderRun = 4096;   // records: 960 KiB
  // These two buffers have a fixed size, so memory for kept data does not grow with the crop.
  std::string kept_index = sized_buffer(8 * kKeptBlock);
  std::string run_headers = sized_buffer(kTraceHeaderBytes * kHeaderRun);
  std::size_t kept_in_block = 0;
  std::uint64_t kept = 0;
  // The pending run: source records from run_first, run_len of them, already accepted but not yet
  // copied.
  std::uint64_t run_first = 0, run_len = 0;
  // Copies the pending run with one read and one write. It does nothing for an empty run, so it
  // may be called at any time, and setting run_len to 0 lets the next kept trace start a new run.
  auto flush_run = [&] {
    if (run_len == 0) return;
    const std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(run_headers.data()),
                                      static_cast<std::size_t>(run_len * kTraceHeaderBytes));
    os_call([&] { source->trace_headers.read_exact_at(run_first * kTraceHeaderBytes, out); });
    headers.write(out);
    run_len = 0;
  };
  // Takes the trace's position p in the source, used to find its header, and its cell already
  // shifted to the crop.
  auto keep = [&](std::uint64_t p, std::uint32_t i, std::uint32_t x) {
    put_le32(kept_index.data() + 8 * kept_in_block, i);
    put_le32(kept_index.data() + 8 * kept_in_block + 4, x);
    if (++kept_in_block == kKeptBlock) {
      index.write(as_bytes(kept_index));
      kept_in_block = 0;
    }
    ++kept;
    // A run ends when its buffer is full or the next trace is not its neighbour. For positions 10,
    // 11, 12 and 40, the arrival of 40 first copies 720 bytes from offset 2400 and then starts a
    // new run at 40. The flush must come before the new trace is counted, or the read would cover
    // the wrong record.
    if (run_len == kHeaderRun || (run_len > 0 && p != run_first + run_len)) flush_run();
    if (run_len == 0) run_first = p;
    ++run_len;
  };
  const AxisWindow inlines(inline_start, inline_end), crosslines(crossline_start, crossline_end);
  // A window empty on either axis keeps nothing: the index is not walked.
  const IndexBlocks blocks(source->trace_index,
                           inlines.empty() || crosslines.empty() ? 0 : source->descriptor.trace_count);
  // Any entry may name a cell of the crop, so the whole index is read: the
  // one cost of a small crop that grows with the survey. Which blocks hold a
  // kept entry is found first, on several threads (one thread reads the page
  // cache at the speed of one core's copy); only those blocks are then read
  // again, in order, for their entries.
  const std::vector<std::uint8_t> holds = blocks.holding(inlines, crosslines);
  std::string block = sized_buffer(8 * kIndexBlock);
  // Walking the blocks in rising order keeps the traces in source order and lets a run continue
  // across a block border.
  for (std::size_t b = 0; b < holds.size(); ++b) {
    if (!holds[b]) continue;
    const std::span<const std::uint8_t> read = blocks.read(b, block);
    const std::uint8_t* at = read.data();
    // Turns a place within the block back into a position in the whole index: entry 5 of block 2
    // is trace 32773, whose header is the record with that number.
    const std::uint64_t p0 = std::uint64_t{b} * kIndexBlock;
    for (std::size_t k = 0; k < read.size() / 8; ++k) {
      const std::uint32_t i = le32_at(at + 8 * k), x = le32_at(at + 8 * k + 4);
      // Tested again per entry, because a marked block promises only that at least one of its
      // entries is inside.
      if (inlines.holds(i) && crosslines.holds(x)) keep(p0 + k, inlines.shifted(i), crosslines.shifted(x));
    }
  }
  // The last run and the last part-filled index block are still in memory at this point; without
  // these two writes the files would end short of the kept count.
  flush_run();
  index.write(as_bytes(std::string_view(kept_index).substr(0, 8 * kept_in_block)));
  // Both files are closed before the manifest is patched, so an error reported at close prevents
  // the new descriptor from being recorded.
  headers.close();
  index.close();
  SegyExportDescriptor cropped = source->descriptor;
  // Must equal the number of entries written, or opening the cropped bundle would fail its size
  // checks. A crop that keeps no trace still gets a descriptor, with a count of 0 and empty trace
  // files.
  cropped.trace_count = kept;
  patch_store_manifest_descriptor(target_root, cropped);
  return cropped;
}

}  // namespace quarvel_seismic_runtime::segy_export
