#include "quarvel_platform/parquet/writer.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "quarvel_platform/parquet/compression.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/parquet/encoding.hpp"
#include "quarvel_platform/parquet/format_io.hpp"
#include "quarvel_platform/parquet/stats.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_platform/tuning/thresholds.hpp"

namespace quarvel_platform::parquet {

namespace memory = quarvel_platform::memory;
namespace parallel = quarvel_platform::parallel;

static_assert(std::endian::native == std::endian::little, "the page encoders assume a little-endian host");

namespace {

constexpr std::int32_t kConvertedUtf8 = 0;

Codec codec_of(Compression c) {
  switch (c) {
    case Compression::Uncompressed: return Codec::Uncompressed;
    case Compression::Snappy: return Codec::Snappy;
    case Compression::Gzip: return Codec::Gzip;
    case Compression::Zstd: return Codec::Zstd;
  }
  return Codec::Uncompressed;
}

void put_u32(std::string& out, std::uint32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}

std::int32_t checked_i32(std::size_t v, const char* what) {
  if (v > static_cast<std::size_t>(INT32_MAX))
    throw Error(fmt::format("{} of {} bytes is too large for one page", what, v));
  return static_cast<std::int32_t>(v);
}

struct ChunkIndex {
  ColumnIndex column_index;
  bool column_index_valid = true;
  OffsetIndex offset_index;
};

// One column chunk encoded on its own: its bytes and its metadata, with
// every offset counted from the start of `bytes`.
struct EncodedChunk {
  std::string bytes;
  std::string_view kept;  // instead, when collected in pieces: the bytes in the arena
  ColumnChunk chunk;
  ChunkIndex index;
};

// Where the pieces of a file encoded in memory are kept: a few large blocks
// (huge pages where allowed) rather than one allocation per column chunk,
// each of which would come fresh from the system, page by page.
class ChunkArena {
 public:
  // A copy of `bytes` that lives as long as the arena; any thread.
  std::string_view keep(std::string_view bytes) {
    char* at;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (bytes.size() > left_) {
        const std::size_t n = std::max(kBlock, bytes.size());
        blocks_.emplace_back(new char[n]);
        memory::advise_huge_pages(blocks_.back().get(), n, memory::Prefault::No);
        next_ = blocks_.back().get();
        left_ = n;
      }
      at = next_;
      next_ += bytes.size();
      left_ -= bytes.size();
    }
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    return std::string_view(at, bytes.size());
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{32} << 20;
  std::mutex mutex_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// The encoded page minimums and maximums of the chunk being written, for its
// column index's boundary order.
struct PageBounds {
  std::vector<std::string> mins;
  std::vector<std::string> maxs;
};

// A column as the writer reads it: held as a Column, or a source of doubles.
struct ColumnInput {
  const Column* column = nullptr;
  const Float64Source* source = nullptr;
  std::size_t size() const { return column ? column->size() : source->size(); }
  bool has_nulls() const { return column ? column->null_count() > 0 : source->has_nulls(); }
};

std::vector<ColumnInput> inputs_of(const Table& table) {
  std::vector<ColumnInput> out;
  for (const auto& c : table.columns()) out.push_back({&c, nullptr});
  return out;
}

// Scratch buffers of one thread, kept between column chunks: fresh large
// blocks would come from the system, zeroed, for every chunk.
struct ChunkScratch {
  std::vector<double> values;
  std::vector<std::uint8_t> valid;
  std::string body, compressed, chunk;
};

ChunkScratch& chunk_scratch() {
  thread_local ChunkScratch scratch;
  return scratch;
}

class FileWriter {
 public:
  FileWriter(const Table& table, const WriterOptions& options)
      : FileWriter(table.schema(), inputs_of(table), table.num_rows(), options) {}
  FileWriter(const Schema& schema, std::vector<ColumnInput> columns, std::size_t rows, const WriterOptions& options)
      : schema_(schema), cols_(std::move(columns)), rows_(rows), opt_(options), codec_(codec_of(options.compression)) {
    level_ = options.compression == Compression::Zstd   ? options.zstd_level
             : options.compression == Compression::Gzip ? options.gzip_level
                                                        : 0;
  }

  // Streams the file to `fd` instead of building it in memory.
  void attach(int fd, std::string path) {
    fd_ = fd;
    path_ = std::move(path);
  }

  // Hands the file over as pieces kept in `arena` (each column chunk as it
  // was encoded), every chunk encoded at once, instead of building one
  // buffer.
  void collect(std::vector<std::string_view>* pieces, ChunkArena* arena) {
    pieces_ = pieces;
    arena_ = arena;
  }

  std::string run() {
    if (!checked_) check_table();
    if (pieces_) out_.reserve(1 << 16);
    else if (fd_ < 0) out_.reserve(estimate_size());
    else out_.reserve(kFlushBytes + (1 << 20));
    out_.append("PAR1");
    FileMetaData meta;
    meta.version = 1;
    meta.schema = schema_elements();
    meta.num_rows = static_cast<std::int64_t>(rows_);
    meta.key_value_metadata = opt_.key_value_metadata;
    meta.created_by = opt_.created_by;
    if (opt_.statistics != StatisticsLevel::None) meta.column_orders.assign(cols_.size(), 1);  // TYPE_ORDER

    std::size_t rows = rows_;
    std::size_t group_rows = opt_.max_row_group_rows == 0 ? rows : opt_.max_row_group_rows;
    std::size_t groups = rows == 0 ? 0 : (rows + group_rows - 1) / group_rows;
    const std::size_t ncols = cols_.size();
    std::vector<std::vector<ChunkIndex>> indexes;
    // Column chunks are encoded and compressed in parallel, a window of row
    // groups at a time, each into its own buffer with offsets counted from
    // its start; they are then placed in file order and their offsets moved
    // by where they land, so the bytes are those of encoding one by one.
    // Collected in pieces, the file is one window.
    const std::size_t window = pieces_ ? std::max<std::size_t>(groups, 1) : groups_per_window(group_rows);
    std::vector<EncodedChunk> encoded;
    for (std::size_t g0 = 0; g0 < groups; g0 += window) {
      const std::size_t g1 = std::min(groups, g0 + window);
      encoded.clear();
      encoded.resize((g1 - g0) * ncols);
      auto encode_one = [&](std::size_t k) {
        std::size_t g = g0 + k / ncols, c = k % ncols;
        std::size_t start = g * group_rows, end = std::min(rows, start + group_rows);
        encode_chunk(c, start, end, encoded[k]);
      };
      if (encoded.size() > 1 && (g1 - g0) * group_rows * ncols >= tuning::kParquetEncodeParallelCells)
        parallel::parallel_for(std::size_t{0}, encoded.size(), encode_one);
      else
        for (std::size_t k = 0; k < encoded.size(); ++k) encode_one(k);

      for (std::size_t g = g0; g < g1; ++g) {
        std::size_t start = g * group_rows, end = std::min(rows, start + group_rows);
        RowGroup rg;
        rg.num_rows = static_cast<std::int64_t>(end - start);
        rg.file_offset = static_cast<std::int64_t>(pos());
        rg.sorting_columns = opt_.sorting_columns;
        rg.ordinal = static_cast<std::int16_t>(meta.row_groups.size());
        std::vector<ChunkIndex> chunk_indexes;
        std::int64_t compressed_total = 0;
        for (std::size_t c = 0; c < ncols; ++c) {
          EncodedChunk& e = encoded[(g - g0) * ncols + c];
          place(e);
          rg.columns.push_back(std::move(e.chunk));
          rg.total_byte_size += rg.columns.back().meta_data->total_uncompressed_size;
          compressed_total += rg.columns.back().meta_data->total_compressed_size;
          chunk_indexes.push_back(std::move(e.index));
          e.bytes = std::string();
        }
        rg.total_compressed_size = compressed_total;
        meta.row_groups.push_back(std::move(rg));
        indexes.push_back(std::move(chunk_indexes));
      }
    }

    // The page index lies between the row groups and the footer: every
    // column index first, then every offset index.
    if (opt_.statistics == StatisticsLevel::Page) {
      for (std::size_t g = 0; g < indexes.size(); ++g)
        for (std::size_t c = 0; c < indexes[g].size(); ++c) {
          if (!indexes[g][c].column_index_valid) continue;
          std::size_t at = pos();
          encode_column_index(out_, indexes[g][c].column_index);
          auto& cc = meta.row_groups[g].columns[c];
          cc.column_index_offset = static_cast<std::int64_t>(at);
          cc.column_index_length = checked_i32(pos() - at, "column index");
          maybe_flush();
        }
    }
    if (opt_.write_offset_index) {
      for (std::size_t g = 0; g < indexes.size(); ++g)
        for (std::size_t c = 0; c < indexes[g].size(); ++c) {
          std::size_t at = pos();
          encode_offset_index(out_, indexes[g][c].offset_index);
          auto& cc = meta.row_groups[g].columns[c];
          cc.offset_index_offset = static_cast<std::int64_t>(at);
          cc.offset_index_length = checked_i32(pos() - at, "offset index");
          maybe_flush();
        }
    }

    std::size_t footer_at = pos();
    encode_file_metadata(out_, meta);
    put_u32(out_, static_cast<std::uint32_t>(checked_i32(pos() - footer_at, "file metadata")));
    out_.append("PAR1");
    if (pieces_) {
      pieces_->push_back(arena_->keep(out_));
      return {};
    }
    if (fd_ >= 0) {
      flush();
      return {};
    }
    return std::move(out_);
  }

 public:
  // Refuses a table this layer cannot store, before anything is written.
  void check_table() {
    checked_ = true;
    const auto& fields = schema_.fields;
    for (std::size_t c = 0; c < fields.size(); ++c) {
      const Field& f = fields[c];
      const ColumnInput& col = cols_[c];
      if (f.type != ColumnType::Float64 && f.type != ColumnType::Utf8)
        throw Error(fmt::format("column '{}' has type {}, which cannot be written", f.name,
                                f.type_name.empty() ? "Other" : f.type_name));
      if (!f.nullable && col.has_nulls())
        throw Error(fmt::format("column '{}' is declared non-nullable but contains null values", f.name));
      if (f.type == ColumnType::Utf8 && !text::is_valid_utf8(col.column->chars()))
        throw Error(fmt::format("column '{}' holds text that is not valid UTF-8", f.name));
    }
    for (const auto& s : opt_.sorting_columns)
      if (s.column_idx < 0 || static_cast<std::size_t>(s.column_idx) >= fields.size())
        throw Error(
            fmt::format("sorting column {} is not a column of the table ({} columns)", s.column_idx, fields.size()));
  }

 private:
  std::size_t estimate_size() const {
    std::size_t n = 1024;
    for (const auto& col : cols_) {
      if (col.source || col.column->type() == ColumnType::Float64) n += col.size() * 8;
      else if (col.column->type() == ColumnType::Utf8) n += col.size() * 4 + col.column->chars().size();
    }
    // Room for the values uncompressed and the headers: compressed pages are
    // usually smaller, and reserved pages never written cost no memory,
    // while a buffer regrown near the end would hold the file twice.
    return n + n / 16;
  }

  std::vector<SchemaElement> schema_elements() const {
    std::vector<SchemaElement> s;
    SchemaElement root;
    root.name = "schema";
    root.num_children = static_cast<std::int32_t>(cols_.size());
    s.push_back(root);
    for (const Field& f : schema_.fields) {
      SchemaElement e;
      e.name = f.name;
      e.repetition_type = f.nullable ? Repetition::Optional : Repetition::Required;
      if (f.type == ColumnType::Float64) {
        e.type = PhysicalType::Double;
      } else {
        e.type = PhysicalType::ByteArray;
        e.converted_type = kConvertedUtf8;
        e.logical_type = LogicalTypeId::String;
      }
      s.push_back(e);
    }
    return s;
  }

  // Rows [start, end) of column c as one column chunk, encoded into
  // `e.bytes` with offsets counted from its start. Touches nothing shared, so
  // chunks can be encoded at once.
  void encode_chunk(std::size_t c, std::size_t start, std::size_t end, EncodedChunk& e) const {
    ChunkIndex& idx = e.index;
    ChunkScratch& scratch = chunk_scratch();
    // Collected in pieces, the chunk is built in the thread's buffer and
    // then kept in the arena.
    std::string& out = arena_ ? scratch.chunk : e.bytes;
    out.clear();
    std::string& body = scratch.body;
    std::string& compressed = scratch.compressed;
    PageBounds bounds;
    const Field& f = schema_.fields[c];
    const ColumnInput& input = cols_[c];
    const bool nullable = f.nullable;
    const bool is_text = f.type == ColumnType::Utf8;
    const bool want_stats = opt_.statistics != StatisticsLevel::None;
    // The chunk's doubles and validity, counted from row `start`: a source's
    // read into the scratch buffers, a Column's where they are.
    const double* d = nullptr;
    const std::uint8_t* valid = nullptr;
    if (input.source) {
      scratch.values.resize(end - start);
      scratch.valid.resize(input.source->has_nulls() ? end - start : 0);
      input.source->read(start, end, scratch.values.data(), scratch.valid.empty() ? nullptr : scratch.valid.data());
      d = scratch.values.data();
      if (!scratch.valid.empty()) valid = scratch.valid.data();
    } else {
      if (!is_text) d = input.column->doubles().data() + start;
      if (!input.column->validity().empty()) valid = input.column->validity().data() + start;
    }

    ColumnMetaData meta;
    meta.type = is_text ? PhysicalType::ByteArray : PhysicalType::Double;
    meta.encodings = nullable ? std::vector<Encoding>{Encoding::Plain, Encoding::Rle}
                              : std::vector<Encoding>{Encoding::Plain};
    meta.path_in_schema = {f.name};
    meta.codec = codec_;
    meta.num_values = static_cast<std::int64_t>(end - start);
    meta.data_page_offset = 0;

    ValueStats chunk_stats(is_text);
    std::int32_t pages = 0;
    std::size_t page_rows = opt_.data_page_row_limit == 0 ? end - start : opt_.data_page_row_limit;
    std::size_t size_limit = opt_.data_page_size_limit == 0 ? SIZE_MAX : opt_.data_page_size_limit;

    for (std::size_t p = start; p < end;) {
      // Close the page at the row limit or once the values reach the size limit.
      std::size_t q = std::min(end, p + page_rows);
      if (is_text) {
        std::size_t bytes = 0;
        for (std::size_t r = p; r < q; ++r) {
          if (valid && !valid[r - start]) continue;
          bytes += 4 + (input.column->offsets()[r + 1] - input.column->offsets()[r]);
          if (bytes >= size_limit) {
            q = r + 1;
            break;
          }
        }
      } else {
        std::size_t max_rows = std::max<std::size_t>(1, size_limit / 8);
        q = std::min(q, p + max_rows);
      }

      body.clear();
      if (nullable) {
        put_u32(body, 0);
        std::size_t before = body.size();
        if (valid) {
          encode_levels_bw1(valid + (p - start), q - p, body);
        } else {
          // No nulls: one run of level 1.
          std::uint64_t header = static_cast<std::uint64_t>(q - p) << 1;
          while (header >= 0x80) {
            body.push_back(static_cast<char>((header & 0x7F) | 0x80));
            header >>= 7;
          }
          body.push_back(static_cast<char>(header));
          body.push_back(1);
        }
        std::uint32_t len = static_cast<std::uint32_t>(body.size() - before);
        std::memcpy(body.data(), &len, 4);
      }

      ValueStats page_stats(is_text);
      std::size_t nulls = 0;
      if (is_text) {
        const auto& offs = input.column->offsets();
        const char* chars = input.column->chars().data();
        for (std::size_t r = p; r < q; ++r) {
          if (valid && !valid[r - start]) {
            ++nulls;
            continue;
          }
          std::uint64_t n = offs[r + 1] - offs[r];
          put_u32(body, static_cast<std::uint32_t>(n));
          body.append(chars + offs[r], n);
          if (want_stats) page_stats.add_text(std::string_view(chars + offs[r], n));
        }
      } else {
        const double* pd = d + (p - start);
        if (!valid) {
          std::size_t at = body.size();
          body.resize(at + (q - p) * 8);
          std::memcpy(body.data() + at, pd, (q - p) * 8);
          if (want_stats) page_stats.add_doubles(pd, q - p);
        } else {
          // The present values packed without a branch: each one is
          // written, and the next overwrites it when it was a null.
          const std::uint8_t* pv = valid + (p - start);
          const std::size_t at = body.size();
          body.resize(at + (q - p) * 8);
          char* dst = body.data() + at;
          std::size_t kept = 0;
          for (std::size_t r = 0; r < q - p; ++r) {
            std::memcpy(dst + kept * 8, pd + r, 8);
            kept += pv[r] != 0;
          }
          body.resize(at + kept * 8);
          nulls = (q - p) - kept;
          if (want_stats) page_stats.add_doubles_masked(pd, pv, q - p);
        }
      }
      page_stats.null_count = nulls;

      const std::string* stored = &body;
      if (codec_ != Codec::Uncompressed) {
        compressed.clear();
        compress(codec_, level_, body.data(), body.size(), compressed);
        stored = &compressed;
      }

      PageHeader h;
      h.type = PageType::DataPage;
      h.uncompressed_page_size = checked_i32(body.size(), "page");
      h.compressed_page_size = checked_i32(stored->size(), "page");
      DataPageHeader dp;
      dp.num_values = static_cast<std::int32_t>(q - p);
      dp.encoding = Encoding::Plain;
      dp.definition_level_encoding = Encoding::Rle;
      dp.repetition_level_encoding = Encoding::Rle;
      if (opt_.statistics_in_page_headers && want_stats) dp.statistics = page_stats.to_statistics();
      h.data_page_header = dp;

      std::size_t page_at = out.size();
      encode_page_header(out, h);
      std::size_t header_len = out.size() - page_at;
      out.append(*stored);
      meta.total_uncompressed_size += static_cast<std::int64_t>(header_len + body.size());
      meta.total_compressed_size += static_cast<std::int64_t>(header_len + stored->size());

      idx.offset_index.page_locations.push_back({static_cast<std::int64_t>(page_at),
                                                 checked_i32(header_len + stored->size(), "page"),
                                                 static_cast<std::int64_t>(p - start)});
      if (want_stats) {
        add_page_to_column_index(idx, bounds, page_stats, q - p);
        chunk_stats.merge(page_stats);
      }
      ++pages;
      p = q;
    }
    if (want_stats) {
      meta.statistics = chunk_stats.to_statistics();
      finish_column_index(idx, bounds, is_text);
    } else {
      idx.column_index_valid = false;
    }
    meta.encoding_stats.push_back({PageType::DataPage, Encoding::Plain, pages});

    e.chunk.file_offset = meta.data_page_offset;
    e.chunk.meta_data = std::move(meta);
    if (arena_) e.kept = arena_->keep(out);
  }

  // Appends an encoded chunk at the current position, moving its offsets there.
  void place(EncodedChunk& e) {
    const auto at = static_cast<std::int64_t>(pos());
    e.chunk.file_offset += at;
    e.chunk.meta_data->data_page_offset += at;
    for (auto& loc : e.index.offset_index.page_locations) loc.offset += at;
    if (pieces_) {
      // The bytes so far, then the chunk as its own piece.
      if (!out_.empty()) {
        flushed_ += out_.size();
        pieces_->push_back(arena_->keep(out_));
        out_.clear();
      }
      flushed_ += e.kept.size();
      pieces_->push_back(e.kept);
      return;
    }
    out_.append(e.bytes);
    maybe_flush();
  }

  // Enough row groups per window to keep every core busy, while the window's
  // encoded bytes stay a few megabytes.
  std::size_t groups_per_window(std::size_t group_rows) const {
    std::size_t row_bytes = 0;
    for (const auto& col : cols_) {
      if (col.source || col.column->type() == ColumnType::Float64) row_bytes += 8;
      else if (col.column->type() == ColumnType::Utf8)
        row_bytes += 4 + col.column->chars().size() / std::max<std::size_t>(1, col.size());
    }
    std::size_t group_bytes = std::max<std::size_t>(1, group_rows * std::max<std::size_t>(1, row_bytes));
    return std::max<std::size_t>(1, kWindowBytes / group_bytes);
  }

  void add_page_to_column_index(ChunkIndex& idx, PageBounds& b, const ValueStats& s, std::size_t rows) const {
    ColumnIndex& ci = idx.column_index;
    bool all_null = s.null_count == rows;
    ci.null_pages.push_back(all_null);
    ci.null_counts.push_back(static_cast<std::int64_t>(s.null_count));
    if (all_null) {
      ci.min_values.emplace_back();
      ci.max_values.emplace_back();
      b.mins.emplace_back();
      b.maxs.emplace_back();
      return;
    }
    if (!s.has_min_max()) {
      // Values but no orderable one (only NaN): a column index cannot
      // describe this page, so the chunk gets none.
      idx.column_index_valid = false;
      ci.min_values.emplace_back();
      ci.max_values.emplace_back();
      b.mins.emplace_back();
      b.maxs.emplace_back();
      return;
    }
    std::string mn = s.min_bytes(), mx = s.max_bytes();
    if (s.is_text && opt_.column_index_truncate_length > 0) {
      mn = truncate_min(mn, opt_.column_index_truncate_length);
      mx = truncate_max(mx, opt_.column_index_truncate_length);
    }
    b.mins.push_back(mn);
    b.maxs.push_back(mx);
    ci.min_values.push_back(std::move(mn));
    ci.max_values.push_back(std::move(mx));
  }

  static void finish_column_index(ChunkIndex& idx, PageBounds& b, bool is_text) {
    ColumnIndex& ci = idx.column_index;
    bool asc = true, desc = true;
    std::optional<std::size_t> prev;
    for (std::size_t i = 0; i < ci.null_pages.size(); ++i) {
      if (ci.null_pages[i]) continue;
      if (prev) {
        int cmin = compare_encoded(b.mins[*prev], b.mins[i], is_text);
        int cmax = compare_encoded(b.maxs[*prev], b.maxs[i], is_text);
        if (cmin > 0 || cmax > 0) asc = false;
        if (cmin < 0 || cmax < 0) desc = false;
      }
      prev = i;
    }
    ci.boundary_order = asc ? BoundaryOrder::Ascending : desc ? BoundaryOrder::Descending : BoundaryOrder::Unordered;
    b.mins.clear();
    b.maxs.clear();
  }

  std::size_t pos() const { return flushed_ + out_.size(); }
  void maybe_flush() {
    if (fd_ >= 0 && out_.size() >= kFlushBytes) flush();
  }
  void flush() {
    const char* p = out_.data();
    std::size_t left = out_.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        throw Error(fmt::format("cannot write {}: {}", path_, std::strerror(err)), err);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    flushed_ += out_.size();
    out_.clear();
  }

  static constexpr std::size_t kFlushBytes = 4 << 20;
  static constexpr std::size_t kWindowBytes = 8 << 20;

  const Schema& schema_;
  std::vector<ColumnInput> cols_;
  std::size_t rows_ = 0;
  const WriterOptions& opt_;
  Codec codec_;
  int level_ = 0;
  int fd_ = -1;
  bool checked_ = false;
  std::string path_;
  std::vector<std::string_view>* pieces_ = nullptr;
  ChunkArena* arena_ = nullptr;
  std::size_t flushed_ = 0;
  // The file's bytes not yet handed to fd_ (all of them without a file).
  std::string out_;
};

}  // namespace

std::string write_to_buffer(const Table& table, const WriterOptions& options) {
  return FileWriter(table, options).run();
}

std::uint64_t EncodedFile::size() const {
  std::uint64_t n = 0;
  for (const auto& p : pieces) n += p.size();
  return n;
}

EncodedFile encode_file(const Schema& schema, const std::vector<ColumnData>& columns, const WriterOptions& options) {
  if (columns.size() != schema.fields.size())
    throw Error(fmt::format("table has {} fields but {} columns", schema.fields.size(), columns.size()));
  std::vector<ColumnInput> inputs;
  std::size_t rows = 0;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ColumnData& d = columns[c];
    const Field& f = schema.fields[c];
    if ((d.column == nullptr) == (d.source == nullptr))
      throw Error(fmt::format("column '{}' needs one of a column and a source", f.name));
    if (d.source && f.type != ColumnType::Float64)
      throw Error(fmt::format("column '{}' of type {} cannot be read from a source of doubles", f.name,
                              column_type_name(f.type)));
    // As a Table refuses them.
    if (d.column && d.column->type() != f.type)
      throw Error(fmt::format("column '{}' is declared {} but holds {} values", f.name, column_type_name(f.type),
                              column_type_name(d.column->type())));
    ColumnInput in{d.column, d.source};
    if (c == 0) rows = in.size();
    if (in.size() != rows)
      throw Error(fmt::format("column '{}' has {} rows but column '{}' has {}", f.name, in.size(),
                              schema.fields[0].name, rows));
    inputs.push_back(in);
  }
  EncodedFile file;
  auto arena = std::make_shared<ChunkArena>();
  FileWriter writer(schema, std::move(inputs), rows, options);
  writer.collect(&file.pieces, arena.get());
  writer.run();
  file.storage = std::move(arena);
  return file;
}

void write_encoded_file(const std::filesystem::path& path, const EncodedFile& file) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    throw Error(fmt::format("cannot create {}: {}", path.string(), std::strerror(err)), err);
  }
  auto fail = [&](int err) {
    ::close(fd);
    throw Error(fmt::format("cannot write {}: {}", path.string(), std::strerror(err)), err);
  };
  for (const auto& piece : file.pieces) {
    const char* p = piece.data();
    std::size_t left = piece.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  if (::close(fd) != 0) {
    int err = errno;
    throw Error(fmt::format("cannot write {}: {}", path.string(), std::strerror(err)), err);
  }
}

void write_file(const std::filesystem::path& path, const Table& table, const WriterOptions& options) {
  // The table is checked before the file is created, so a refused table
  // leaves an existing file untouched.
  FileWriter writer(table, options);
  writer.check_table();
  // As the file layer's writes: a link at the path is refused, never written through.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    throw Error(fmt::format("cannot create {}: {}", path.string(), std::strerror(err)), err);
  }
  try {
    writer.attach(fd, path.string());
    writer.run();
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) {
    int err = errno;
    throw Error(fmt::format("cannot write {}: {}", path.string(), std::strerror(err)), err);
  }
}

}  // namespace quarvel_platform::parquet
