// Opening arrays and reading regions chunk by chunk.

#include "quarvel_platform/zarr/zarr.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/fs/mmap.hpp"
#include "quarvel_platform/hash/crc32c.hpp"
#include "quarvel_platform/zarr/codecs.hpp"
#include "quarvel_platform/zarr/internal.hpp"
#include "quarvel_platform/zarr/metadata.hpp"

namespace quarvel_platform::zarr {

// Opens arrays in a directory store and copies a requested region of one into a flat row-major
// buffer. Opening finds the metadata file and hands its text to the version's reader, which fills
// the ArrayImpl that the resulting Array then shares as const. A read turns the region into a
// range of chunk coordinates and cuts it into one Box per chunk; each box is either filled with
// the fill value or decoded and copied through the Target, which describes the output for the
// whole read. Sharded arrays add a level: the box of a shard is cut again into boxes of its inner
// chunks. Failures leave as exceptions, so output may already be partly written when a read
// throws.
std::string_view data_type_name(DataType t) {
  switch (t) {
    case DataType::Bool: return "bool";
    case DataType::Int8: return "int8";
    case DataType::Int16: return "int16";
    case DataType::Int32: return "int32";
    case DataType::Int64: return "int64";
    case DataType::UInt8: return "uint8";
    case DataType::UInt16: return "uint16";
    case DataType::UInt32: return "uint32";
    case DataType::UInt64: return "uint64";
    case DataType::Float32: return "float32";
    case DataType::Float64: return "float64";
  }
  return "?";
}

std::size_t data_type_size(DataType t) {
  switch (t) {
    case DataType::Bool:
    case DataType::Int8:
    case DataType::UInt8: return 1;
    case DataType::Int16:
    case DataType::UInt16: return 2;
    case DataType::Int32:
    case DataType::UInt32:
    case DataType::Float32: return 4;
    // Int64, UInt64 and Float64 land here, and so would a newly added type, so a type of another
    // width needs its own case.
    default: return 8;
  }
}

Error::Error(ErrorKind kind, std::string message, std::string array_path, std::string chunk_key)
    : std::runtime_error(message), kind_(kind), array_path_(std::move(array_path)), chunk_key_(std::move(chunk_key)) {}

std::string normalize_node_path(std::string_view path) {
  std::string_view p = path;
  // Only one slash is dropped: "//a" becomes "/a", whose first segment is empty and is refused. A
  // trailing slash, as in "a/", fails the same way on its last segment.
  if (!p.empty() && p.front() == '/') p.remove_prefix(1);
  auto refuse = [&](const char* why) -> std::string {
    std::string shown;
    for (char c : path.substr(0, 200)) {
      // A raw NUL would cut the message short for anyone reading it through what(), so it is
      // written out as two visible characters.
      if (c == '\0') shown += "\\0";
      else shown.push_back(c);
    }
    throw Error(ErrorKind::InvalidPath, fmt::format("zarr node path \"{}\" is refused: {}", shown, why), shown);
  };
  if (p.find('\0') != std::string_view::npos) refuse("it holds a NUL byte");
  if (p.empty()) return {};
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = p.find('/', start);
    std::string_view seg = p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.empty()) refuse("it has an empty segment");
    if (seg == "." || seg == "..") refuse("it has a \".\" or \"..\" segment");
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::string(p);
}

namespace {

using detail::ArrayImpl;
using detail::compose;
using detail::DecodeScratch;

// Reads a metadata file; false when it is not there.
bool read_small_file(const std::filesystem::path& p, std::string& out, const std::string& node) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means that some parent in the path is a plain file, which counts as missing just
    // like an absent file.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw Error(ErrorKind::Io,
                compose(fmt::format("cannot open {}: {}", p.filename().string(), std::strerror(errno)), node, {}),
                node);
  }
  struct stat st {};
  // Opening a directory read-only succeeds, so it takes this check to turn one away.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(ErrorKind::Io, compose(fmt::format("{} is not a regular file", p.filename().string()), node, {}), node);
  }
  constexpr off_t kLimit = 64 << 20;
  if (st.st_size > kLimit) {
    ::close(fd);
    throw Error(ErrorKind::Metadata, compose(fmt::format("{} is larger than 64 MiB", p.filename().string()), node, {}),
                node);
  }
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 means the file ended before the size fstat gave, and it sets no errno, so
      // EIO stands in. The code is saved before close, which may overwrite errno.
      int e = n < 0 ? errno : EIO;
      ::close(fd);
      throw Error(ErrorKind::Io,
                  compose(fmt::format("cannot read {}: {}", p.filename().string(), std::strerror(e)), node, {}), node);
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

// A chunk file's bytes into `buf`; false when the chunk is missing. Files
// longer than `limit` are refused before anything is read.
bool read_chunk_file(const ArrayImpl& a, const std::string& key, std::vector<std::uint8_t>& buf, std::size_t& size,
                     std::uint64_t limit) {
  std::filesystem::path p = a.dir / key;
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    detail::fail(a, ErrorKind::Io, fmt::format("cannot open the chunk file: {}", std::strerror(errno)), key);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    detail::fail(a, ErrorKind::Io, "the chunk is not a regular file", key);
  }
  // Checked before the buffer grows, so an oversized file costs no memory.
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    detail::fail(a, ErrorKind::Decode,
                 fmt::format("the chunk file holds {} bytes, more than any encoding of the chunk", st.st_size), key);
  }
  size = static_cast<std::size_t>(st.st_size);
  // The buffer only grows here and may stay longer than this file, which is why the length goes
  // back in `size`. Clearing and shrinking first lets the old block go before the new one is
  // allocated, and spares copying bytes that are about to be overwritten.
  if (buf.size() < size) {
    buf.clear();
    buf.shrink_to_fit();
    buf.resize(size);
  }
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, buf.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n < 0 ? errno : EIO;
      ::close(fd);
      detail::fail(a, ErrorKind::Io, fmt::format("cannot read the chunk file: {}", std::strerror(e)), key);
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

// The output size in bytes from which read_into switches row copies to stream_copy.
constexpr std::uint64_t kStreamingBytes = std::uint64_t{64} << 20;
// Per-thread buffers whose capacity exceeds this are released when a read ends.
constexpr std::size_t kKeptScratchBytes = std::size_t{64} << 20;

// The largest stored form of a chunk of `bytes` decoded bytes that any of
// the codecs could produce.
std::uint64_t stored_limit(std::uint64_t bytes) { return bytes + bytes / 4 + (std::uint64_t{1} << 20); }

// One box of the region: for every dimension, the array-index range it
// covers, the chunk's origin and the strides on both sides.
struct Box {
  std::size_t rank = 0;
  // The covered range is half-open, lo to hi, in indices of the whole array rather than of the
  // chunk or the region.
  std::uint64_t lo[detail::kMaxDimensions];
  std::uint64_t hi[detail::kMaxDimensions];
  // Array index of the chunk's first element; lo minus this is the position inside the decoded
  // chunk.
  std::uint64_t chunk_origin[detail::kMaxDimensions];
  // Counted in elements, not bytes, and borrowed from the array's codec data. The box that
  // describes a whole shard does not use it, since each inner box sets its own.
  const std::uint64_t* src_strides = nullptr;
};

// The output side of one read, shared by all of its boxes. Both pointers are borrowed and must
// stay valid until the read ends.
struct Target {
  std::uint8_t* out;
  const Range* region;
  std::uint64_t strides[detail::kMaxDimensions];  // of the region, C order
  // Rows go to memory past the caches: the output is far larger than they are.
  bool streaming = false;
};

// Copies with non-temporal stores: the destination is not read for
// ownership first, which saves a third of the memory traffic of a copy into
// an output that is not read again soon. Needs an sfence before the output
// is handed over.
void stream_copy(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
#if defined(__x86_64__)
  // Bytes up to the next 16-byte boundary, which _mm_stream_si128 requires of its destination. An
  // address ending in 5 gives 11; an aligned one gives 16, which the outer mask turns into 0.
  std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) & 15;
  // Runs too short to hold one full 64-byte block after the head gain nothing from streaming.
  if (n < head + 64) {
    std::memcpy(dst, src, n);
    return;
  }
  std::memcpy(dst, src, head);
  dst += head;
  src += head;
  n -= head;
  for (; n >= 64; n -= 64, dst += 64, src += 64) {
    // Aligning dst says nothing about src, so the loads have to be the unaligned kind.
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
  }
  // The remaining 0 to 63 bytes.
  std::memcpy(dst, src, n);
#else
  std::memcpy(dst, src, n);
#endif
}

void stream_fence() {
#if defined(__x86_64__)
  // Non-temporal stores are weakly ordered. Without the fence, another thread told that the output
  // is ready could still see old bytes.
  _mm_sfence();
#endif
}

template <std::size_t ES>
void copy_box_sized(const Box& b, const Target& t, const std::uint8_t* src) {
  // The rank must be at least 1, or this wraps around.
  const std::size_t last = b.rank - 1;
  const std::uint64_t n_last = b.hi[last] - b.lo[last];
  std::uint64_t idx[detail::kMaxDimensions];
  std::uint64_t src_off = 0, dst_off = 0;
  for (std::size_t d = 0; d < b.rank; ++d) {
    idx[d] = b.lo[d];
    // Offsets are kept in elements and scaled by ES only when a pointer is formed. With a chunk
    // origin of 10 and lo of 12, the source starts two strides into the chunk.
    src_off += (b.lo[d] - b.chunk_origin[d]) * b.src_strides[d];
    dst_off += (b.lo[d] - t.region[d].start) * t.strides[d];
  }
  const std::uint64_t s_last = b.src_strides[last];
  for (;;) {
    std::uint8_t* dst = t.out + dst_off * ES;
    const std::uint8_t* s = src + src_off * ES;
    // Output rows are contiguous because the target strides are in C order, but the chunk's may
    // not be. With a source stride of 1 the whole row is one copy; otherwise its elements are
    // gathered one at a time.
    if (s_last == 1) {
      if (t.streaming) stream_copy(dst, s, n_last * ES);
      else std::memcpy(dst, s, n_last * ES);
    } else {
      for (std::uint64_t k = 0; k < n_last; ++k) std::memcpy(dst + k * ES, s + k * s_last * ES, ES);
    }
    // Advance the odometer over every dimension but the last.
    std::size_t d = last;
    for (;;) {
      // Every outer dimension has wrapped, so the box is done. A box of rank 1 gets here after its
      // single row.
      if (d == 0) return;
      --d;
      ++idx[d];
      src_off += b.src_strides[d];
      dst_off += t.strides[d];
      if (idx[d] < b.hi[d]) break;
      // On a carry, undo all the steps taken along this dimension. With lo 2 and hi 5, idx has
      // reached 5, so three strides come off both offsets before the next outer dimension
      // advances.
      src_off -= (idx[d] - b.lo[d]) * b.src_strides[d];
      dst_off -= (idx[d] - b.lo[d]) * t.strides[d];
      idx[d] = b.lo[d];
    }
  }
}

template <std::size_t ES>
void fill_box_sized(const Box& b, const Target& t, const std::uint8_t* fill) {
  const std::size_t last = b.rank - 1;
  const std::uint64_t n_last = b.hi[last] - b.lo[last];
  std::uint64_t idx[detail::kMaxDimensions];
  std::uint64_t dst_off = 0;
  for (std::size_t d = 0; d < b.rank; ++d) {
    idx[d] = b.lo[d];
    dst_off += (b.lo[d] - t.region[d].start) * t.strides[d];
  }
  bool zero = true;
  // memset repeats a single byte, so it suits only one-byte elements or a fill whose bytes are all
  // zero. A fill of -0.0 has its sign bit set and so takes the element loop, which keeps the sign.
  for (std::size_t i = 0; i < ES; ++i) zero = zero && fill[i] == 0;
  for (;;) {
    std::uint8_t* dst = t.out + dst_off * ES;
    if (zero || ES == 1) std::memset(dst, fill[0], n_last * ES);
    else
      for (std::uint64_t k = 0; k < n_last; ++k) std::memcpy(dst + k * ES, fill, ES);
    std::size_t d = last;
    for (;;) {
      if (d == 0) return;
      --d;
      ++idx[d];
      dst_off += t.strides[d];
      if (idx[d] < b.hi[d]) break;
      dst_off -= (idx[d] - b.lo[d]) * t.strides[d];
      idx[d] = b.lo[d];
    }
  }
}

void copy_box(std::size_t es, const Box& b, const Target& t, const std::uint8_t* src) {
  // Turns the runtime element size into a template constant, so that the per-element memcpy has a
  // fixed length. The cases match the sizes data_type_size returns: 1, 2, 4 and 8.
  switch (es) {
    case 1: copy_box_sized<1>(b, t, src); break;
    case 2: copy_box_sized<2>(b, t, src); break;
    case 4: copy_box_sized<4>(b, t, src); break;
    default: copy_box_sized<8>(b, t, src); break;
  }
}

void fill_box(std::size_t es, const Box& b, const Target& t, const std::uint8_t* fill) {
  switch (es) {
    case 1: fill_box_sized<1>(b, t, fill); break;
    case 2: fill_box_sized<2>(b, t, fill); break;
    case 4: fill_box_sized<4>(b, t, fill); break;
    default: fill_box_sized<8>(b, t, fill); break;
  }
}

// Walks the grid coordinates [first[d], last[d]] in C order.
template <typename F>
void for_each_coord(std::size_t rank, const std::uint64_t* first, const std::uint64_t* last, F&& f) {
  // Unlike a Range, `last` is inclusive, and each first[d] must not exceed last[d]. From (0,1) to
  // (1,2) the calls are (0,1), (0,2), (1,1), (1,2). The span passed to f views this counter, so it
  // holds its coordinates only during the call.
  std::uint64_t c[detail::kMaxDimensions];
  for (std::size_t d = 0; d < rank; ++d) c[d] = first[d];
  for (;;) {
    f(std::span<const std::uint64_t>(c, rank));
    std::size_t d = rank;
    for (;;) {
      if (d == 0) return;
      --d;
      if (c[d] < last[d]) {
        ++c[d];
        break;
      }
      c[d] = first[d];
    }
  }
}

std::uint64_t read_u64(const std::uint8_t* p, bool big) {
  std::uint64_t v;
  // The index can begin at any byte of the file, so the value is copied out rather than read
  // through a possibly misaligned pointer.
  std::memcpy(&v, p, 8);
  return big ? __builtin_bswap64(v) : v;
}

// Reads every chunk of one shard that the box of the region covers.
void read_shard(const ArrayImpl& a, const std::string& key, const Box& shard_box, const Target& t,
                DecodeScratch& scratch) {
  const detail::Sharding& s = *a.sharding;
  const std::size_t rank = shard_box.rank;
  fs::MappedFile file;
  try {
    file = fs::MappedFile::open(a.dir / key);
  } catch (const std::system_error& e) {
    // A missing shard means that all its inner chunks are missing, so its whole box takes the fill
    // value.
    if (e.code() == std::errc::no_such_file_or_directory || e.code() == std::errc::not_a_directory) {
      fill_box(a.element_size, shard_box, t, a.fill);
      return;
    }
    detail::fail(a, ErrorKind::Io, fmt::format("cannot read the shard: {}", e.code().message()), key);
  }
  const std::uint64_t size = file.size();
  // An index entry is two 64-bit numbers, the offset and the length of an inner chunk. With 64
  // inner chunks that makes 1024 bytes, or 1028 with the checksum.
  const std::uint64_t entries_bytes = s.inner_per_shard * 16;
  const std::uint64_t index_bytes = entries_bytes + (s.index_crc32c ? 4 : 0);
  // This must come before the subtraction below, which would wrap for a file shorter than its
  // index.
  if (size < index_bytes)
    detail::fail(a, ErrorKind::Decode,
                 fmt::format("shard of {} bytes is shorter than its index of {} bytes", size, index_bytes), key);
  const std::uint8_t* index = file.data() + (s.index_at_start ? 0 : size - index_bytes);
  if (s.index_crc32c) {
    std::uint32_t stored = 0;
    // The checksum follows the entries with its low byte first, whatever byte order the entries
    // use, and covers the entries alone.
    for (int b = 3; b >= 0; --b) stored = stored << 8 | index[entries_bytes + static_cast<std::size_t>(b)];
    std::uint32_t computed = hash::crc32c(index, entries_bytes);
    if (stored != computed)
      detail::fail(
          a, ErrorKind::Decode,
          fmt::format("shard index crc32c checksum mismatch: stored {:08x}, computed {:08x}", stored, computed), key);
  }
  std::uint64_t first[detail::kMaxDimensions], last[detail::kMaxDimensions];
  for (std::size_t d = 0; d < rank; ++d) {
    // Inner chunk coordinates count from the shard's origin. With origin 100, a box of [130, 165)
    // and inner chunks of 20, first is 30 / 20 = 1 and last is 64 / 20 = 3; the -1 is there
    // because hi is exclusive.
    first[d] = (shard_box.lo[d] - shard_box.chunk_origin[d]) / s.inner_chunks[d];
    last[d] = (shard_box.hi[d] - 1 - shard_box.chunk_origin[d]) / s.inner_chunks[d];
  }
  const std::uint64_t inner_elements = [&] {
    std::uint64_t n = 1;
    for (auto c : s.inner_chunks) n *= c;
    return n;
  }();
  // Turns an inner coordinate into its row-major entry number. For a grid of 4 by 8 the strides
  // are 8 and 1, so (2, 3) is entry 19, at byte 304 of the index.
  std::vector<std::uint64_t> grid_strides = detail::c_strides(s.inner_grid);
  for_each_coord(rank, first, last, [&](std::span<const std::uint64_t> c) {
    Box b;
    b.rank = rank;
    b.src_strides = s.inner.strides.data();
    std::uint64_t linear = 0;
    for (std::size_t d = 0; d < rank; ++d) {
      linear += c[d] * grid_strides[d];
      b.chunk_origin[d] = shard_box.chunk_origin[d] + c[d] * s.inner_chunks[d];
      b.lo[d] = std::max(shard_box.lo[d], b.chunk_origin[d]);
      // Comparing the remaining distance avoids forming origin plus chunk size, which could
      // overflow, unless it is known to stay below hi. With hi 165 and inner chunks of 20, origin
      // 140 gives 160 and origin 160 gives 165.
      b.hi[d] = shard_box.hi[d] - b.chunk_origin[d] > s.inner_chunks[d] ? b.chunk_origin[d] + s.inner_chunks[d]
                                                                        : shard_box.hi[d];
    }
    const std::uint64_t offset = read_u64(index + linear * 16, s.index_big_endian);
    const std::uint64_t nbytes = read_u64(index + linear * 16 + 8, s.index_big_endian);
    // Both numbers with all bits set mark an inner chunk that was not stored. This has to be
    // tested before the bounds check, which would reject such an entry.
    if (offset == ~std::uint64_t{0} && nbytes == ~std::uint64_t{0}) {
      fill_box(a.element_size, b, t, a.fill);
      return;
    }
    // Split in two so that nothing overflows: offset + nbytes could wrap to a small number and
    // pass, whereas size - offset is valid once the first test has passed.
    if (offset > size || nbytes > size - offset) {
      std::string where;
      for (std::size_t d = 0; d < rank; ++d) fmt::format_to(std::back_inserter(where), "{}{}", d ? ", " : "", c[d]);
      detail::fail(
          a, ErrorKind::Decode,
          fmt::format("shard index entry of inner chunk ({}) points at bytes [{}, +{}) past the shard's {} bytes",
                      where, offset, nbytes, size),
          key);
    }
    const std::uint8_t* data = detail::decode_chunk(
        a, s.inner, {file.data() + offset, static_cast<std::size_t>(nbytes)}, inner_elements, scratch, key);
    // Copied out before the next inner chunk is decoded, since every decode is given the same
    // scratch.
    copy_box(a.element_size, b, t, data);
  });
}

}  // namespace

// ---- Store ----

Store Store::open(const std::filesystem::path& root) {
  struct stat st {};
  // stat follows symbolic links, so the root may be a link to a directory.
  if (::stat(root.c_str(), &st) != 0)
    throw Error(ErrorKind::Io, fmt::format("zarr store {} cannot be opened: {}", root.string(), std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) throw Error(ErrorKind::Io, fmt::format("zarr store {} is not a directory", root.string()));
  return Store(root);
}

std::optional<Array> Store::try_open_array(std::string_view node_path) const {
  std::string node = normalize_node_path(node_path);
  auto impl = std::make_shared<ArrayImpl>();
  // Set here because the metadata readers leave both alone; chunk and shard files are later looked
  // up under dir.
  impl->path = node;
  impl->dir = node.empty() ? root_ : root_ / node;
  std::string text;
  // zarr.json takes precedence: .zarray is looked for only when the former is absent.
  if (read_small_file(impl->dir / "zarr.json", text, node)) {
    detail::read_v3_metadata(*impl, text);
  } else if (read_small_file(impl->dir / ".zarray", text, node)) {
    detail::read_v2_metadata(*impl, text);
  } else {
    return std::nullopt;
  }
  return Array(std::move(impl));
}

Array Store::open_array(std::string_view node_path) const {
  if (auto a = try_open_array(node_path)) return std::move(*a);
  // Needed only for the message. The same path already passed normalisation above, so this call
  // does not refuse it.
  std::string node = normalize_node_path(node_path);
  throw Error(ErrorKind::MissingArray,
              compose("array metadata is missing (neither zarr.json nor .zarray is there)", node, {}), node);
}

// ---- Array ----

const std::vector<std::uint64_t>& Array::shape() const {
  // Static, so that the returned reference outlives the call. A scalar reports no dimensions here,
  // although read_into handles it as one dimension of extent 1.
  static const std::vector<std::uint64_t> kEmpty;
  return impl_->scalar ? kEmpty : impl_->shape;
}
const std::vector<std::uint64_t>& Array::chunks() const {
  static const std::vector<std::uint64_t> kEmpty;
  if (impl_->scalar) return kEmpty;
  // For a sharded array, impl_->chunks is the shape of a whole shard, the unit read_into walks.
  return impl_->sharding ? impl_->sharding->inner_chunks : impl_->chunks;
}
DataType Array::data_type() const { return impl_->type; }
const std::optional<std::vector<std::optional<std::string>>>& Array::dimension_names() const {
  return impl_->dimension_names;
}
const std::string& Array::path() const { return impl_->path; }
int Array::zarr_format() const { return impl_->zarr_format; }
std::uint64_t Array::size() const { return impl_->size; }

std::vector<Range> Array::whole_region() const {
  std::vector<Range> r;
  for (auto s : shape()) r.push_back({0, s});
  return r;
}

std::uint64_t Array::region_size(std::span<const Range> region) const {
  const ArrayImpl& a = *impl_;
  std::size_t rank = a.scalar ? 0 : a.shape.size();
  if (region.size() != rank)
    detail::fail(a, ErrorKind::Region,
                 fmt::format("a region of {} ranges for an array of {} dimensions", region.size(), rank));
  std::uint64_t n = 1;
  for (std::size_t d = 0; d < rank; ++d) {
    // Once both tests pass, end - start cannot wrap. Empty ranges are allowed, even at the very
    // end of the extent, and make the count 0.
    if (region[d].start > region[d].end || region[d].end > a.shape[d])
      detail::fail(a, ErrorKind::Region,
                   fmt::format("range [{}, {}) of dimension {} lies outside its extent {}", region[d].start,
                               region[d].end, d, a.shape[d]));
    n *= region[d].end - region[d].start;  // bounded by the checked array size
  }
  return n;
}

void Array::read_into(std::span<const Range> region, DataType type, void* out, std::size_t out_elements) const {
  const ArrayImpl& a = *impl_;
  // `out` carries no type, and everything below writes elements of the array's own size, so a
  // wrong type must stop here.
  check_type(type);
  std::uint64_t n = region_size(region);
  if (n != out_elements)
    detail::fail(a, ErrorKind::Region, fmt::format("the region holds {} elements, the output {}", n, out_elements));
  // An empty region must return before the end - 1 below, which would wrap for an end of 0.
  if (n == 0) return;

  const Range scalar_range{0, 1};
  std::span<const Range> r = a.scalar ? std::span<const Range>(&scalar_range, 1) : region;
  const std::size_t rank = a.shape.size();
  Target t;
  t.out = static_cast<std::uint8_t*>(out);
  t.region = r.data();
  {
    std::uint64_t acc = 1;
    // Built from the last dimension backwards: a region of 3 by 4 by 5 gets the strides 20, 5 and
    // 1.
    for (std::size_t d = rank; d-- > 0;) {
      t.strides[d] = acc;
      acc *= r[d].end - r[d].start;
    }
  }
  std::uint64_t first[detail::kMaxDimensions], last[detail::kMaxDimensions];
  for (std::size_t d = 0; d < rank; ++d) {
    // First and last chunk touched, both inclusive. The range [5, 21) over chunks of 10 touches
    // chunks 0 to 2.
    first[d] = r[d].start / a.chunks[d];
    last[d] = (r[d].end - 1) / a.chunks[d];
  }
  const std::uint64_t chunk_bytes = a.chunk_elements * a.element_size;  // checked unless sharded
  t.streaming = n * a.element_size >= kStreamingBytes;
  // Buffers kept per thread from one read to the next; very large ones are
  // given back afterwards.
  thread_local DecodeScratch scratch;
  // Being per thread, the buffers let several threads read the same Array without locking.
  thread_local std::vector<std::uint8_t> file;
  // A destructor, so the buffers are trimmed and the fence is issued on a throw as well as on a
  // normal return. Swapping with an empty vector gives the memory back, which clear() would not.
  struct Trim {
    ~Trim() {
      for (auto* v : {&scratch.a, &scratch.b, &file})
        if (v->capacity() > kKeptScratchBytes) std::vector<std::uint8_t>().swap(*v);
      stream_fence();
    }
  } trim;
  for_each_coord(rank, first, last, [&](std::span<const std::uint64_t> c) {
    Box b;
    b.rank = rank;
    b.src_strides = a.codecs.strides.data();
    for (std::size_t d = 0; d < rank; ++d) {
      b.chunk_origin[d] = c[d] * a.chunks[d];
      b.lo[d] = std::max(r[d].start, b.chunk_origin[d]);
      // Clipped by distance, as in read_shard: a chunk reaching past the region's end stops at
      // that end.
      b.hi[d] = r[d].end - b.chunk_origin[d] > a.chunks[d] ? b.chunk_origin[d] + a.chunks[d] : r[d].end;
    }
    std::string key = a.chunk_key(c);
    // Here the key names a shard file, and read_shard handles the box, including the case of a
    // missing file.
    if (a.sharding) {
      read_shard(a, key, b, t, scratch);
      return;
    }
    std::size_t size = 0;
    if (!read_chunk_file(a, key, file, size, stored_limit(chunk_bytes))) {
      fill_box(a.element_size, b, t, a.fill);
      return;
    }
    // The length is `size`, not file.size(), because the buffer may still hold the tail of a
    // longer chunk read earlier.
    const std::uint8_t* data = detail::decode_chunk(a, a.codecs, {file.data(), size}, a.chunk_elements, scratch, key);
    copy_box(a.element_size, b, t, data);
  });
  // Stored and fill bytes may be any non-zero value for true. This runs after all chunks are in
  // place and brings them to exactly 0 or 1.
  if (a.type == DataType::Bool) {
    auto* p = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < out_elements; ++i) p[i] = p[i] != 0;
  }
}

void Array::check_type(DataType type) const {
  if (type != impl_->type)
    detail::fail(*impl_, ErrorKind::Type,
                 fmt::format("the array holds {} elements and cannot be read as {}", zarr::data_type_name(impl_->type),
                             zarr::data_type_name(type)));
}

std::vector<std::uint8_t> Array::read_bool(std::span<const Range> region) const {
  // Checked before the allocation, so a type mismatch is reported without sizing an output first.
  check_type(DataType::Bool);
  std::vector<std::uint8_t> out(region_size(region));
  read_into(region, DataType::Bool, out.data(), out.size());
  return out;
}

}  // namespace quarvel_platform::zarr
