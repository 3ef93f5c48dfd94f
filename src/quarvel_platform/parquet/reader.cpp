/*
 * Opens a Parquet file, checks its footer and schema, and decodes its flat double and UTF-8 text
 * columns into Tables. Opening maps or reads the bytes, then init parses the footer and records
 * for each top-level field the column chunk to read, or -1 for a field that is listed by type but
 * not decoded. A read hands each decodable field to a ColumnDecoder, which walks the pages of a
 * chunk, undoes compression, definition levels and encoding, and appends to one Column; large
 * double columns are split by row group across workers instead. The offsets and lengths it takes
 * from the file are compared with the bytes that remain before data is read through them, and a
 * mismatch becomes an Error.
 */
#include "quarvel_platform/parquet/reader.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/parquet/arrow_schema.hpp"
#include "quarvel_platform/parquet/compression.hpp"
#include "quarvel_platform/parquet/encoding.hpp"
#include "quarvel_platform/parquet/format_io.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_platform/tuning/thresholds.hpp"

namespace quarvel_platform::parquet {

namespace {

// These are the ConvertedType numbers of the Parquet format, the older annotation that files may
// carry instead of, or beside, a logical type. They are compared with numbers read from the file,
// so they must not be renumbered.
constexpr std::int32_t kConvUtf8 = 0, kConvMap = 1, kConvMapKeyValue = 2, kConvList = 3, kConvEnum = 4,
                       kConvDecimal = 5, kConvDate = 6, kConvTimeMillis = 7, kConvTimeMicros = 8,
                       kConvTimestampMillis = 9, kConvTimestampMicros = 10, kConvUint8 = 11, kConvUint16 = 12,
                       kConvUint32 = 13, kConvUint64 = 14, kConvInt8 = 15, kConvInt16 = 16, kConvInt32 = 17,
                       kConvInt64 = 18, kConvJson = 19;

const char* encoding_name(Encoding e) {
  switch (e) {
    case Encoding::Plain: return "PLAIN";
    case Encoding::PlainDictionary: return "PLAIN_DICTIONARY";
    case Encoding::Rle: return "RLE";
    case Encoding::BitPacked: return "BIT_PACKED";
    case Encoding::DeltaBinaryPacked: return "DELTA_BINARY_PACKED";
    case Encoding::DeltaLengthByteArray: return "DELTA_LENGTH_BYTE_ARRAY";
    case Encoding::DeltaByteArray: return "DELTA_BYTE_ARRAY";
    case Encoding::RleDictionary: return "RLE_DICTIONARY";
    case Encoding::ByteStreamSplit: return "BYTE_STREAM_SPLIT";
  }
  // Reached by a value that matches no enumerator, so an error message can still be built for it.
  return "UNKNOWN";
}

// A unit outside 1 to 3, such as a 0 for a unit that was not set, gives "Unknown" rather than an
// error, because the result is only part of a type name.
std::string time_unit_name(int unit) {
  return unit == 1 ? "Millisecond" : unit == 2 ? "Microsecond" : unit == 3 ? "Nanosecond" : "Unknown";
}

bool is_text_annotation(const SchemaElement& e) {
  // When a logical type is present it decides alone; the converted type is consulted only without
  // one. A byte array with neither annotation is therefore binary, not text.
  if (e.logical_type) {
    auto l = *e.logical_type;
    return l == LogicalTypeId::String || l == LogicalTypeId::Json || l == LogicalTypeId::Enum;
  }
  return e.converted_type &&
         (*e.converted_type == kConvUtf8 || *e.converted_type == kConvJson || *e.converted_type == kConvEnum);
}

// The Arrow-style name of a leaf's type.
std::string leaf_type_name(const SchemaElement& e) {
  // The physical type is dereferenced below without a test, so callers must have checked that
  // e.type is set, as init does. Logical annotations are compared as optionals, and an empty
  // optional equals none of them.
  auto lt = e.logical_type;
  // -1 stands for no annotation and matches none of the kConv constants, so it falls through to
  // the physical type.
  auto ct = e.converted_type.value_or(-1);
  switch (*e.type) {
    case PhysicalType::Boolean: return "Boolean";
    case PhysicalType::Int32:
    case PhysicalType::Int64: {
      bool is64 = *e.type == PhysicalType::Int64;
      if (lt == LogicalTypeId::Integer) {
        // A bit width of 0 falls back to the physical width. An unsigned integer of width 16
        // stored as Int32 gives "UInt16", and a signed one without a width gives "Int32".
        int w = e.logical_bit_width ? e.logical_bit_width : (is64 ? 64 : 32);
        return fmt::format("{}Int{}", e.logical_signed ? "" : "U", w);
      }
      if (lt == LogicalTypeId::Date || ct == kConvDate) return "Date32";
      if (lt == LogicalTypeId::Decimal || ct == kConvDecimal)
        return fmt::format("Decimal128({}, {})", e.precision.value_or(0), e.scale.value_or(0));
      if (lt == LogicalTypeId::Timestamp)
        return fmt::format("Timestamp({}, None)", time_unit_name(e.logical_time_unit));
      if (ct == kConvTimestampMillis) return "Timestamp(Millisecond, None)";
      if (ct == kConvTimestampMicros) return "Timestamp(Microsecond, None)";
      if (lt == LogicalTypeId::Time)
        return fmt::format("Time{}({})", is64 ? 64 : 32, time_unit_name(e.logical_time_unit));
      if (ct == kConvTimeMillis) return "Time32(Millisecond)";
      if (ct == kConvTimeMicros) return "Time64(Microsecond)";
      switch (ct) {
        case kConvUint8: return "UInt8";
        case kConvUint16: return "UInt16";
        case kConvUint32: return "UInt32";
        case kConvUint64: return "UInt64";
        case kConvInt8: return "Int8";
        case kConvInt16: return "Int16";
        case kConvInt32: return "Int32";
        case kConvInt64: return "Int64";
        default: return is64 ? "Int64" : "Int32";
      }
    }
    case PhysicalType::Int96: return "Timestamp(Nanosecond, None)";
    case PhysicalType::Float: return "Float32";
    case PhysicalType::Double: return "Float64";
    case PhysicalType::ByteArray:
      if (lt == LogicalTypeId::Decimal || ct == kConvDecimal)
        return fmt::format("Decimal128({}, {})", e.precision.value_or(0), e.scale.value_or(0));
      // The name matters beyond display: init decodes a byte array column as text only when this
      // returns exactly "Utf8".
      return is_text_annotation(e) ? "Utf8" : "Binary";
    case PhysicalType::FixedLenByteArray:
      if (lt == LogicalTypeId::Float16) return "Float16";
      if (lt == LogicalTypeId::Decimal || ct == kConvDecimal)
        return fmt::format("Decimal128({}, {})", e.precision.value_or(0), e.scale.value_or(0));
      return fmt::format("FixedSizeBinary({})", e.type_length.value_or(0));
  }
  return "Unknown";
}

// Names a nested field for the schema only. Such fields are typed Other and their contents are not
// decoded, so the element types are left out of the name.
std::string group_type_name(const SchemaElement& e) {
  auto ct = e.converted_type.value_or(-1);
  if (e.logical_type == LogicalTypeId::List || ct == kConvList) return "List";
  if (e.logical_type == LogicalTypeId::Map || ct == kConvMap || ct == kConvMapKeyValue) return "Map";
  return "Struct";
}

// Copies the bytes because p may have any alignment inside a page. The caller must have checked
// that four bytes are there. The value is taken in the host's byte order, which matches Parquet's
// little-endian lengths on a little-endian machine.
std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Where a column chunk's bytes begin: its dictionary page when it has one
// before its data pages.
std::int64_t chunk_start(const ColumnMetaData& md) {
  std::int64_t start = md.data_page_offset;
  // An offset of 0, or one at or after the data pages, is ignored. With data at 500, a dictionary
  // offset of 120 makes the chunk start at 120, while an offset of 0 leaves it at 500.
  if (md.dictionary_page_offset && *md.dictionary_page_offset > 0 && *md.dictionary_page_offset < start)
    start = *md.dictionary_page_offset;
  return start;
}

// Column buffers are reserved at their exact size and filled front to back.
template <typename V>
void reserve_big(V& v, std::size_t n) {
  v.reserve(n);
  // The advice comes after the reserve, when data() is the final buffer, and before the column is
  // filled. Growing past n later would move the contents to a buffer that never got the advice,
  // hence the need for a good estimate of n.
  memory::advise_huge_pages(v.data(), v.capacity() * sizeof(v[0]), memory::Prefault::No);
}

// One flat column being decoded, across pages and row groups.
class ColumnDecoder {
 public:
  // The decoder keeps references to the field and the output column and a view of the file, so
  // those must outlive it. The calls go in order: reserve, then chunk once per row group in file
  // order, then finish.
  ColumnDecoder(std::string_view file, const Field& field, std::int16_t max_def, Column& out)
      : file_(file), field_(field), max_def_(max_def), out_(out), is_text_(field.type == ColumnType::Utf8) {}

  // Decodes one column chunk holding `rows` rows.
  void chunk(const ColumnChunk& cc, std::int64_t rows, std::size_t footer_start) {
    if (cc.file_path) fail("column chunks stored in other files are not supported");
    if (!cc.meta_data) fail("column chunk without metadata");
    const ColumnMetaData& md = *cc.meta_data;
    PhysicalType want = is_text_ ? PhysicalType::ByteArray : PhysicalType::Double;
    if (md.type != want) fail("column chunk type differs from the schema");
    // In a flat column a null still counts as a value, so the number of values must equal the
    // number of rows.
    if (md.num_values != rows) fail(fmt::format("column chunk holds {} values for {} rows", md.num_values, rows));
    const std::int64_t start = chunk_start(md);
    // Offsets below 4 would fall in the leading magic. The size is compared with the room left
    // after start, which is not negative here, instead of adding the two, which could overflow.
    // With the footer at 1000 and a start of 900, a size of 100 passes and 101 is refused.
    if (start < 4 || static_cast<std::uint64_t>(start) >= footer_start || md.total_compressed_size < 0 ||
        static_cast<std::uint64_t>(md.total_compressed_size) > footer_start - static_cast<std::uint64_t>(start))
      fail(fmt::format("column chunk at offset {} of {} bytes lies outside the file's data", start,
                       md.total_compressed_size));
    codec_ = md.codec;
    if (codec_ != Codec::Uncompressed && codec_ != Codec::Snappy && codec_ != Codec::Gzip && codec_ != Codec::Zstd)
      throw Error(
          fmt::format("unsupported compression codec {} in parquet column '{}'", codec_name(codec_), field_.name));
    const auto* base = reinterpret_cast<const std::uint8_t*>(file_.data());
    const std::uint8_t* p = base + start;
    const std::uint8_t* end = p + md.total_compressed_size;
    // A dictionary belongs to one chunk, so the one from the previous row group is dropped here.
    // The offsets start with a single 0, so entry i always spans offsets i to i + 1.
    dict_doubles_.clear();
    dict_offsets_.assign(1, 0);
    dict_chars_.clear();
    has_dict_ = false;
    std::int64_t done = 0;
    bool seen_data = false;
    // The loop ends on the count of decoded rows, not on the end of the bytes, so a chunk of zero
    // rows reads no page at all and trailing bytes are ignored.
    while (done < rows) {
      if (p >= end) fail(fmt::format("column chunk ends after {} of {} values", done, rows));
      std::size_t consumed = 0;
      PageHeader h;
      // The header decoder does not know the column, so its error is thrown again through fail,
      // which adds the column's name. The other decoding helpers are wrapped the same way.
      try {
        h = decode_page_header(p, static_cast<std::size_t>(end - p), consumed);
      } catch (const Error& e) {
        fail(e.what());
      }
      const std::uint8_t* body = p + consumed;
      if (h.compressed_page_size < 0 || h.uncompressed_page_size < 0 ||
          static_cast<std::size_t>(h.compressed_page_size) > static_cast<std::size_t>(end - body))
        fail(fmt::format("page of {} bytes runs past the end of its column chunk", h.compressed_page_size));
      std::size_t csize = static_cast<std::size_t>(h.compressed_page_size);
      switch (h.type) {
        case PageType::DictionaryPage:
          // Data pages look up their indices while they are decoded, so a dictionary has to come
          // before them, and a second one would change what indices mean halfway through the
          // chunk.
          if (seen_data || has_dict_) fail("dictionary page after the first page");
          dictionary_page(h, body, csize);
          break;
        case PageType::DataPage:
          seen_data = true;
          // Passing the rows still missing lets the page decoder refuse a page that would push the
          // column past its row count.
          done += data_page_v1(h, body, csize, rows - done);
          break;
        case PageType::DataPageV2:
          seen_data = true;
          done += data_page_v2(h, body, csize, rows - done);
          break;
        // Index pages hold no rows; the step over the body below skips them.
        case PageType::IndexPage: break;
        default: fail(fmt::format("unknown page type {}", static_cast<int>(h.type)));
      }
      // The next page starts after the compressed size, whatever the page decoder consumed of it.
      p = body + csize;
    }
  }

  // Room for the rows to come, so pages append without moving the column.
  void reserve(std::size_t rows, std::size_t text_bytes) {
    if (is_text_) {
      // Offsets need one entry more than there are rows, since a value's end is the next value's
      // start.
      reserve_big(out_.mutable_offsets(), rows + 1);
      reserve_big(out_.mutable_chars(), text_bytes);
    } else {
      reserve_big(out_.mutable_doubles(), rows);
    }
  }

  // Must be the last call, as it moves the validity out. A column without nulls keeps its validity
  // untouched, which is how readers of the column tell that nothing is null.
  void finish(std::size_t rows) {
    if (any_null_) out_.mutable_validity() = std::move(valid_);
    out_.set_size(rows);
  }

 private:
  [[noreturn]] void fail(const std::string& detail) const {
    throw Error(fmt::format("corrupt parquet column '{}': {}", field_.name, detail));
  }

  void dictionary_page(const PageHeader& h, const std::uint8_t* body, std::size_t csize) {
    if (!h.dictionary_page_header) fail("dictionary page without its header");
    const auto& d = *h.dictionary_page_header;
    if (d.encoding != Encoding::Plain && d.encoding != Encoding::PlainDictionary)
      fail(fmt::format("dictionary page encoded as {}", encoding_name(d.encoding)));
    if (d.num_values < 0) fail("negative dictionary size");
    // The result may point into scratch_, which the next data page overwrites, so the entries are
    // copied into the dict_ members below.
    const std::uint8_t* data = page_bytes(body, csize, static_cast<std::size_t>(h.uncompressed_page_size));
    std::size_t size = static_cast<std::size_t>(h.uncompressed_page_size);
    std::size_t n = static_cast<std::size_t>(d.num_values);
    if (is_text_) {
      std::size_t pos = 0;
      dict_offsets_.reserve(n + 1);
      for (std::size_t i = 0; i < n; ++i) {
        // Each entry is a four-byte length followed by its text. pos never exceeds size, so the
        // subtraction cannot wrap around.
        if (size - pos < 4) fail("dictionary page ends early");
        std::uint32_t len = load_u32(data + pos);
        pos += 4;
        if (len > size - pos) fail("dictionary entry runs past the end of its page");
        dict_chars_.append(reinterpret_cast<const char*>(data + pos), len);
        dict_offsets_.push_back(dict_chars_.size());
        pos += len;
      }
      // Checking the entries once here means pages that use them need no UTF-8 check of their own.
      check_utf8(dict_chars_, dict_offsets_, 0);
    } else {
      // Dividing the size instead of multiplying n by 8 keeps the test free of overflow.
      if (n > size / 8) fail("dictionary page ends early");
      dict_doubles_.resize(n);
      if (n > 0) std::memcpy(dict_doubles_.data(), data, n * 8);
    }
    has_dict_ = true;
  }

  // The page body after decompression (points into the file when stored
  // uncompressed).
  const std::uint8_t* page_bytes(const std::uint8_t* body, std::size_t csize, std::size_t usize) {
    // The two sizes must agree because callers read usize bytes from the result, which here lies
    // directly in the file.
    if (codec_ == Codec::Uncompressed) {
      if (csize != usize) fail(fmt::format("uncompressed page holds {} bytes, its header says {}", csize, usize));
      return body;
    }
    try {
      decompress(codec_, body, csize, usize, scratch_);
    } catch (const Error& e) {
      fail(e.what());
    }
    // This pointer holds only until the next call that decompresses, so a caller must finish with
    // one page before it asks for another.
    return reinterpret_cast<const std::uint8_t*>(scratch_.data());
  }

  // In this page version the definition levels and the values are compressed together, so the
  // whole body is decompressed first. The levels come behind a four-byte length and the values
  // fill the rest. The return value is the number of rows, nulls included, that the caller adds to
  // its progress.
  std::int64_t data_page_v1(const PageHeader& h, const std::uint8_t* body, std::size_t csize, std::int64_t left) {
    if (!h.data_page_header) fail("data page without its header");
    const auto& d = *h.data_page_header;
    if (d.num_values < 0 || d.num_values > left)
      fail(fmt::format("data page of {} values where {} remain", d.num_values, left));
    std::size_t n = static_cast<std::size_t>(d.num_values);
    std::size_t usize = static_cast<std::size_t>(h.uncompressed_page_size);
    const std::uint8_t* data = page_bytes(body, csize, usize);
    std::size_t pos = 0;
    // A required column stores no levels, not even their length, so its values begin at byte 0.
    if (max_def_ > 0) {
      if (d.definition_level_encoding != Encoding::Rle)
        fail(fmt::format("definition levels encoded as {}", encoding_name(d.definition_level_encoding)));
      if (usize < 4) fail("data page ends before its definition levels");
      std::uint32_t len = load_u32(data);
      // Four bytes are known to be present, so usize - 4 cannot wrap. With a length of 6 in a page
      // of 50 bytes, the values start at byte 10 and have 40 bytes.
      if (len > usize - 4) fail("definition levels run past the end of the page");
      read_levels(data + 4, len, n);
      pos = 4 + len;
    }
    values(d.encoding, data + pos, usize - pos, n);
    return d.num_values;
  }

  // In this version the levels sit uncompressed in front of the values, and their length is in the
  // header. They are read straight from the body, and only what follows them is decompressed.
  std::int64_t data_page_v2(const PageHeader& h, const std::uint8_t* body, std::size_t csize, std::int64_t left) {
    if (!h.data_page_header_v2) fail("data page without its header");
    const auto& d = *h.data_page_header_v2;
    if (d.num_values < 0 || d.num_values > left)
      fail(fmt::format("data page of {} values where {} remain", d.num_values, left));
    // Rows and values can differ only where values repeat, and such columns are not decoded here.
    if (d.num_rows != d.num_values) fail("data page rows differ from its values");
    if (d.repetition_levels_byte_length != 0) fail("repeated values are not supported");
    // The levels count towards both the stored and the uncompressed size. Checking them against
    // both keeps the two subtractions further down from wrapping.
    if (d.definition_levels_byte_length < 0 || static_cast<std::size_t>(d.definition_levels_byte_length) > csize ||
        d.definition_levels_byte_length > h.uncompressed_page_size)
      fail("definition levels run past the end of the page");
    std::size_t n = static_cast<std::size_t>(d.num_values);
    std::size_t dlen = static_cast<std::size_t>(d.definition_levels_byte_length);
    if (max_def_ > 0) {
      read_levels(body, dlen, n);
      // read_levels has just set last_page_valid_ for this page, so the header's null count can be
      // compared with the levels themselves.
      if (d.num_nulls < 0 || static_cast<std::size_t>(d.num_nulls) != n - last_page_valid_)
        fail("data page null count differs from its definition levels");
    } else {
      if (dlen != 0 || d.num_nulls != 0) fail("definition levels in a required column");
    }
    std::size_t usize = static_cast<std::size_t>(h.uncompressed_page_size) - dlen;
    const std::uint8_t* vbody = body + dlen;
    std::size_t vcsize = csize - dlen;
    const std::uint8_t* data;
    // A page can be stored uncompressed within a compressed chunk, so the codec alone does not
    // tell whether to decompress.
    if (d.is_compressed && codec_ != Codec::Uncompressed) {
      data = page_bytes(vbody, vcsize, usize);
    } else {
      if (vcsize != usize) fail(fmt::format("page holds {} value bytes, its header says {}", vcsize, usize));
      data = vbody;
    }
    values(d.encoding, data, usize, n);
    return d.num_values;
  }

  // Decodes the definition levels of n values into levels_ and appends the
  // rows' validity.
  void read_levels(const std::uint8_t* data, std::size_t size, std::size_t n) {
    levels_.resize(n);
    try {
      decode_levels(data, size, 1, n, levels_.data());
    } catch (const Error& e) {
      fail(e.what());
    }
    std::size_t valid = 0;
    // The maximum definition level is 1 for the columns decoded here, so a level is itself the
    // validity flag and their sum is the number of values that are not null.
    for (std::size_t i = 0; i < n; ++i) valid += levels_[i];
    last_page_valid_ = valid;
    // The validity is built only once the first null turns up. rows_ still excludes this page, so
    // earlier rows are filled in as valid. After 100 rows without nulls, a page with levels 1, 0,
    // 1 gives 103 entries of which only number 101 is 0.
    if (valid != n && !any_null_) {
      valid_.assign(rows_, 1);
      any_null_ = true;
    }
    // Once a null has been seen, pages without nulls must be appended too, or the validity would
    // fall out of step with the rows.
    if (any_null_) valid_.insert(valid_.end(), levels_.begin(), levels_.begin() + static_cast<std::ptrdiff_t>(n));
  }

  // Decodes the values of a page of n rows; for a nullable column
  // read_levels has run first.
  void values(Encoding enc, const std::uint8_t* data, std::size_t size, std::size_t n) {
    // Nulls take no space among the encoded values, so the decoders read `present` values but
    // append n rows.
    std::size_t present = max_def_ > 0 ? last_page_valid_ : n;
    // A null pointer means that the page has no nulls, and then present equals n. This lets the
    // decoders append in bulk even in a nullable column.
    const std::uint8_t* levels = (max_def_ > 0 && present != n) ? levels_.data() : nullptr;
    switch (enc) {
      case Encoding::Plain:
        is_text_ ? plain_text(data, size, n, present, levels) : plain_doubles(data, size, n, present, levels);
        break;
      case Encoding::PlainDictionary:
      case Encoding::RleDictionary: dictionary_values(data, size, n, present, levels); break;
      case Encoding::ByteStreamSplit:
        if (is_text_) unsupported(enc);
        split_doubles(data, size, n, present, levels);
        break;
      case Encoding::DeltaLengthByteArray:
        if (!is_text_) unsupported(enc);
        delta_length_text(data, size, n, present, levels);
        break;
      case Encoding::DeltaByteArray:
        if (!is_text_) unsupported(enc);
        delta_text(data, size, n, present, levels);
        break;
      // Plain RLE and the delta integer encoding, for example, do not apply to the two column
      // types decoded here.
      default: unsupported(enc);
    }
    // This has to come after the page is decoded, as read_levels relies on rows_ counting only the
    // rows before its page.
    rows_ += n;
  }

  // Kept apart from fail so that a valid file with a feature that is not handled is not reported
  // as corrupt.
  [[noreturn]] void unsupported(Encoding enc) const {
    throw Error(fmt::format("unsupported encoding {} in parquet column '{}'", encoding_name(enc), field_.name));
  }

  // Appends n rows from `present` dense doubles (nulls get 0).
  void place_doubles(const double* dense, std::size_t n, std::size_t present, const std::uint8_t* levels) {
    auto& out = out_.mutable_doubles();
    if (!levels) {
      out.insert(out.end(), dense, dense + n);
      return;
    }
    std::size_t k = 0;
    // Dense values 1.5 and 2.5 with levels 1, 0, 1 become 1.5, 0.0, 2.5. The 0.0 keeps later rows
    // in place, and the validity marks it as null.
    for (std::size_t i = 0; i < n; ++i) out.push_back(levels[i] && k < present ? dense[k++] : 0.0);
  }

  void plain_doubles(const std::uint8_t* data, std::size_t size, std::size_t n, std::size_t present,
                     const std::uint8_t* levels) {
    if (present > size / 8) fail(fmt::format("page of {} bytes cannot hold {} doubles", size, present));
    // Values may start at any byte, because they sit behind headers and levels of varying length.
    // They are read in place as doubles only when the address is aligned; otherwise they go
    // through dense_.
    if (!levels && reinterpret_cast<std::uintptr_t>(data) % alignof(double) == 0) {
      const auto* d = reinterpret_cast<const double*>(data);
      out_.mutable_doubles().insert(out_.mutable_doubles().end(), d, d + n);
      return;
    }
    dense_.resize(present);
    if (present > 0) std::memcpy(dense_.data(), data, present * 8);
    place_doubles(dense_.data(), n, present, levels);
  }

  // Byte-stream-split stores the first byte of each value, then the second byte of each, and so
  // on, which makes eight streams of `present` bytes. The loops put them back together. With two
  // values, byte b of the second one is data[b * 2 + 1].
  void split_doubles(const std::uint8_t* data, std::size_t size, std::size_t n, std::size_t present,
                     const std::uint8_t* levels) {
    // The size must match exactly, since the position of each stream follows from the value count.
    if (size != present * 8) fail("byte-stream-split page size differs from its value count");
    dense_.resize(present);
    auto* dst = reinterpret_cast<std::uint8_t*>(dense_.data());
    for (std::size_t b = 0; b < 8; ++b)
      for (std::size_t i = 0; i < present; ++i) dst[i * 8 + b] = data[b * present + i];
    place_doubles(dense_.data(), n, present, levels);
  }

  void push_text(const char* s, std::size_t len) {
    out_.mutable_chars().append(s, len);
    out_.mutable_offsets().push_back(out_.chars().size());
  }
  // A null is an empty span: the last offset repeated. The validity tells it apart from an empty
  // string.
  void push_null_text() { out_.mutable_offsets().push_back(out_.chars().size()); }

  void plain_text(const std::uint8_t* data, std::size_t size, std::size_t n, std::size_t present,
                  const std::uint8_t* levels) {
    // There is one offset more than there are values, so this is the index of the first value that
    // this page adds, and the UTF-8 check at the end starts there.
    std::size_t first = out_.offsets().size() - 1;
    std::size_t pos = 0;
    auto& chars = out_.mutable_chars();
    auto& offs = out_.mutable_offsets();
    offs.reserve(offs.size() + n);
    // Four bytes of each value are its length and not text, so a page of 100 bytes with 10 values
    // needs 60 bytes of room. The guard covers a page too small for its lengths, which the loop
    // then refuses.
    chars.reserve(chars.size() + (size > present * 4 ? size - present * 4 : 0));
    for (std::size_t i = 0; i < n; ++i) {
      // A null has no bytes in the page, so pos stays where it is.
      if (levels && !levels[i]) {
        offs.push_back(chars.size());
        continue;
      }
      if (size - pos < 4) fail("page ends before its values");
      std::uint32_t len = load_u32(data + pos);
      pos += 4;
      if (len > size - pos) fail("value runs past the end of its page");
      chars.append(reinterpret_cast<const char*>(data + pos), len);
      offs.push_back(chars.size());
      pos += len;
    }
    // One check for the whole page, after the loop, is cheaper than one for each value.
    check_utf8(chars, offs, first);
  }

  // The page holds the lengths of the values first, delta-encoded, and then their text without
  // gaps. Lengths 3, 0, 2 over the bytes abcde give "abc", "" and "de".
  void delta_length_text(const std::uint8_t* data, std::size_t size, std::size_t n, std::size_t present,
                         const std::uint8_t* levels) {
    std::size_t consumed = 0;
    std::vector<std::int64_t> lens;
    try {
      lens = decode_delta_binary_packed(data, size, present, consumed);
    } catch (const Error& e) {
      fail(e.what());
    }
    if (lens.size() != present) fail("delta lengths differ from the value count");
    std::size_t first = out_.offsets().size() - 1;
    // consumed is where the lengths end and the text begins. k counts the values that are not null
    // and so lags behind i after a null.
    std::size_t pos = consumed, k = 0;
    auto& chars = out_.mutable_chars();
    auto& offs = out_.mutable_offsets();
    for (std::size_t i = 0; i < n; ++i) {
      if (levels && !levels[i]) {
        offs.push_back(chars.size());
        continue;
      }
      std::int64_t len = lens[k++];
      // Delta decoding can yield negative lengths, which have to be refused before the cast to an
      // unsigned size.
      if (len < 0 || static_cast<std::uint64_t>(len) > size - pos) fail("value runs past the end of its page");
      chars.append(reinterpret_cast<const char*>(data + pos), static_cast<std::size_t>(len));
      offs.push_back(chars.size());
      pos += static_cast<std::size_t>(len);
    }
    check_utf8(chars, offs, first);
  }

  // Each value is stored as the number of leading bytes it shares with the previous value, plus
  // the rest. Prefix lengths 0, 2 and suffix lengths 3, 1 over the bytes abcd give "abc" and then
  // "abd".
  void delta_text(const std::uint8_t* data, std::size_t size, std::size_t n, std::size_t present,
                  const std::uint8_t* levels) {
    std::size_t c1 = 0, c2 = 0;
    std::vector<std::int64_t> prefix, suffix;
    try {
      prefix = decode_delta_binary_packed(data, size, present, c1);
      // The suffix lengths follow the prefix lengths directly, so c1 locates them, and the suffix
      // text begins at c1 + c2.
      suffix = decode_delta_binary_packed(data + c1, size - c1, present, c2);
    } catch (const Error& e) {
      fail(e.what());
    }
    if (prefix.size() != present || suffix.size() != present) fail("delta lengths differ from the value count");
    std::size_t first = out_.offsets().size() - 1;
    std::size_t pos = c1 + c2, k = 0;
    // prev starts empty in each page, so the first value must have a prefix of 0. Nulls leave it
    // alone, which makes the next prefix refer to the last value that was not null.
    std::string prev, cur;
    auto& chars = out_.mutable_chars();
    auto& offs = out_.mutable_offsets();
    for (std::size_t i = 0; i < n; ++i) {
      if (levels && !levels[i]) {
        offs.push_back(chars.size());
        continue;
      }
      std::int64_t pl = prefix[k], sl = suffix[k];
      ++k;
      if (pl < 0 || static_cast<std::uint64_t>(pl) > prev.size()) fail("prefix longer than the previous value");
      if (sl < 0 || static_cast<std::uint64_t>(sl) > size - pos) fail("value runs past the end of its page");
      cur.assign(prev, 0, static_cast<std::size_t>(pl));
      cur.append(reinterpret_cast<const char*>(data + pos), static_cast<std::size_t>(sl));
      pos += static_cast<std::size_t>(sl);
      chars.append(cur);
      offs.push_back(chars.size());
      // Swapping keeps both buffers allocated, and the next round overwrites the old contents of
      // cur.
      prev.swap(cur);
    }
    check_utf8(chars, offs, first);
  }

  void dictionary_values(const std::uint8_t* data, std::size_t size, std::size_t n, std::size_t present,
                         const std::uint8_t* levels) {
    if (!has_dict_) fail("dictionary-encoded page without a dictionary");
    // A page of nulls alone needs no indices, so it is finished before the bit width is read, and
    // its body may be empty.
    if (present == 0) {
      if (is_text_) {
        for (std::size_t i = 0; i < n; ++i) push_null_text();
      } else {
        out_.mutable_doubles().resize(out_.doubles().size() + n, 0.0);
      }
      return;
    }
    if (size < 1) fail("dictionary-encoded page without its bit width");
    // The first byte gives the bits per index, and the indices follow as a mix of runs and
    // bit-packed groups.
    int bw = data[0];
    indices_.resize(present);
    try {
      decode_hybrid(data + 1, size - 1, bw, present, indices_.data());
    } catch (const Error& e) {
      fail(e.what());
    }
    std::size_t dict_size = is_text_ ? dict_offsets_.size() - 1 : dict_doubles_.size();
    // The indices are checked before the first row is appended, so the lookups below need no test
    // of their own.
    for (std::size_t i = 0; i < present; ++i)
      if (indices_[i] >= dict_size)
        fail(fmt::format("dictionary index {} out of range ({} entries)", indices_[i], dict_size));
    if (is_text_) {
      auto& chars = out_.mutable_chars();
      auto& offs = out_.mutable_offsets();
      std::size_t k = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (levels && !levels[i]) {
          offs.push_back(chars.size());
          continue;
        }
        std::uint32_t ix = indices_[k++];
        // With dictionary offsets 0, 2, 5, index 1 copies the three bytes from position 2.
        chars.append(dict_chars_, dict_offsets_[ix], dict_offsets_[ix + 1] - dict_offsets_[ix]);
        offs.push_back(chars.size());
      }
    } else {
      dense_.resize(present);
      // Entries 1.5 and 2.5 with indices 1, 0 give the dense values 2.5 and 1.5, which
      // place_doubles then spreads around the nulls.
      for (std::size_t i = 0; i < present; ++i) dense_[i] = dict_doubles_[indices_[i]];
      place_doubles(dense_.data(), n, present, levels);
    }
  }

  // Checks that the text appended since value `first` is valid UTF-8 and
  // every value starts at a character boundary.
  void check_utf8(const std::string& chars, const std::vector<std::uint64_t>& offs, std::size_t first) {
    std::string_view added(chars.data() + offs[first], chars.size() - offs[first]);
    if (!text::is_valid_utf8(added)) fail("encountered non UTF-8 data");
    for (std::size_t i = first; i + 1 < offs.size(); ++i) {
      // An empty value has no first byte, and its offset may even equal the size of the text.
      if (offs[i] == offs[i + 1]) continue;
      // Joined text can be valid although a character is split between two values: bytes C3 and A9
      // make one character, but a value starting with A9 is broken. A9 & C0 is 80, the mark of a
      // continuation byte, so it is refused.
      if ((static_cast<unsigned char>(chars[offs[i]]) & 0xC0) == 0x80) fail("encountered non UTF-8 data");
    }
  }

  std::string_view file_;
  const Field& field_;
  std::int16_t max_def_;
  Column& out_;
  bool is_text_;
  Codec codec_ = Codec::Uncompressed;
  // Holds the last decompressed page and is reused from page to page to spare allocations.
  std::string scratch_;
  // The definition levels of the current page; they stay in place until its values have been
  // decoded.
  std::vector<std::uint8_t> levels_;
  std::size_t last_page_valid_ = 0;
  // Stays empty until the first null, and from then on has one entry for each row decoded.
  std::vector<std::uint8_t> valid_;
  bool any_null_ = false;
  // The rows decoded so far, across pages and chunks.
  std::size_t rows_ = 0;
  // The values of the current page that are not null, without gaps.
  std::vector<double> dense_;
  std::vector<std::uint32_t> indices_;
  bool has_dict_ = false;
  std::vector<double> dict_doubles_;
  std::vector<std::uint64_t> dict_offsets_;
  std::string dict_chars_;
};

}  // namespace

ParquetReader ParquetReader::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved first, because building the message or closing the file may change it.
    int err = errno;
    throw Error(fmt::format("cannot open {}: {}", path.string(), std::strerror(err)), err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw Error(fmt::format("cannot read {}: {}", path.string(), std::strerror(err)), err);
  }
  ParquetReader r;
  std::size_t size = static_cast<std::size_t>(st.st_size);
  // Mapped without its pages: a read maps in the chunks it decodes (see
  // map_in_chunks), which for a few columns of many is a part of the file.
  void* map = (S_ISREG(st.st_mode) && size > 0) ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  if (map != MAP_FAILED) {
    r.mapped_ = true;
    ::close(fd);
    // The mapping outlives the closed descriptor. The shared owner unmaps it when its last copy
    // goes, so the views into it stay valid as long as some reader holds the owner.
    r.owner_ = std::shared_ptr<const void>(map, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
    r.bytes_ = std::string_view(static_cast<const char*>(map), size);
  } else {
    // Empty files, pipes and file systems without mappings: read it all.
    auto bytes = std::make_shared<std::string>();
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      // A signal can interrupt a read before it delivers anything; that is no failure, so it is
      // tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        ::close(fd);
        throw Error(fmt::format("cannot read {}: {}", path.string(), std::strerror(err)), err);
      }
      if (n == 0) break;
      bytes->append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The view refers to the string on the heap. Moving the shared pointer in the next line does
    // not move that string.
    r.bytes_ = *bytes;
    r.owner_ = std::move(bytes);
  }
  r.init();
  return r;
}

ParquetReader ParquetReader::from_buffer(std::string bytes) {
  ParquetReader r;
  // The string is moved to its final place before a view is taken. A short string keeps its
  // characters inside the object, so a view of the parameter would be left dangling.
  auto owned = std::make_shared<std::string>(std::move(bytes));
  r.bytes_ = *owned;
  r.owner_ = std::move(owned);
  r.init();
  return r;
}

// Both ways of opening end here, once bytes_ is set. The steps depend on each other: the footer
// gives the schema, the schema gives the leaf count that each row group must match, and the reads
// rely on these checks without repeating them.
void ParquetReader::init() {
  const std::size_t size = bytes_.size();
  // Twelve bytes are the least possible: the magic at both ends and the four-byte footer length.
  if (size < 12) throw Error(fmt::format("file of {} bytes is too small to be a parquet file", size));
  // Files with an encrypted footer end in this other magic. Testing it first gives a clearer
  // message than a missing PAR1.
  if (bytes_.compare(size - 4, 4, "PARE") == 0) throw Error("encrypted parquet files are not supported");
  if (bytes_.compare(0, 4, "PAR1") != 0 || bytes_.compare(size - 4, 4, "PAR1") != 0)
    throw Error("not a parquet file: the PAR1 magic is missing");
  std::uint32_t footer_len = load_u32(reinterpret_cast<const std::uint8_t*>(bytes_.data()) + size - 8);
  if (footer_len > size - 12)
    throw Error(fmt::format("corrupt parquet file: footer of {} bytes in a file of {} bytes", footer_len, size));
  // The footer sits before its length and the closing magic. In a file of 1000 bytes with a footer
  // of 200, it starts at 792.
  const std::size_t footer_start = size - 8 - footer_len;
  meta_ = decode_file_metadata(reinterpret_cast<const std::uint8_t*>(bytes_.data()) + footer_start, footer_len);

  // The schema: a root group, then its children depth first.
  const auto& s = meta_.schema;
  if (s.empty()) throw Error("corrupt parquet file metadata: empty schema");
  if (!s[0].num_children || *s[0].num_children < 0)
    throw Error("corrupt parquet file metadata: the schema root is not a group");
  std::size_t pos = 1;
  int leaves = 0;
  // Counts the leaves below a group, checking every child count.
  auto walk = [&](auto&& self, std::size_t count, int depth) -> void {
    // The depth comes from the file, so it is limited to keep the recursion from exhausting the
    // stack.
    if (depth > 64) throw Error("corrupt parquet file metadata: schema nested too deeply");
    for (std::size_t i = 0; i < count; ++i) {
      if (pos >= s.size()) throw Error("corrupt parquet file metadata: schema ends early");
      const SchemaElement& e = s[pos++];
      if (e.num_children && *e.num_children > 0) {
        if (static_cast<std::size_t>(*e.num_children) > s.size() - pos)
          throw Error("corrupt parquet file metadata: schema ends early");
        self(self, static_cast<std::size_t>(*e.num_children), depth + 1);
      } else {
        if (!e.type) throw Error(fmt::format("corrupt parquet file metadata: column '{}' has no type", e.name));
        ++leaves;
      }
    }
  };
  std::size_t top = static_cast<std::size_t>(*s[0].num_children);
  if (top > s.size() - 1) throw Error("corrupt parquet file metadata: schema ends early");
  // Column chunks are stored per leaf, so leaves counts along with the fields. For a double a, a
  // struct b with two members and a text c, the leaf numbers are 0, then 1 and 2, then 3, and
  // leaf_of_field_ becomes 0, -1, 3.
  for (std::size_t i = 0; i < top; ++i) {
    if (pos >= s.size()) throw Error("corrupt parquet file metadata: schema ends early");
    const SchemaElement& e = s[pos];
    Field f;
    f.name = e.name;
    auto rep = e.repetition_type.value_or(Repetition::Required);
    f.nullable = rep != Repetition::Required;
    int leaf = -1;
    std::int16_t max_def = rep == Repetition::Optional ? 1 : 0;
    if (e.num_children && *e.num_children > 0) {
      f.type = ColumnType::Other;
      f.type_name = group_type_name(e);
      // pos still points at the group itself, so walking one element covers the group with
      // everything below it and moves pos to the next field.
      walk(walk, 1, 0);
    } else {
      if (!e.type) throw Error(fmt::format("corrupt parquet file metadata: column '{}' has no type", e.name));
      std::string name = leaf_type_name(e);
      // A repeated leaf holds a list in each row. It keeps leaf at -1, so it is named but not
      // decoded.
      if (rep == Repetition::Repeated) {
        f.type = ColumnType::Other;
        f.type_name = fmt::format("List({})", name);
      } else if (*e.type == PhysicalType::Double) {
        f.type = ColumnType::Float64;
        f.type_name = name;
        leaf = leaves;
      } else if (*e.type == PhysicalType::ByteArray && name == "Utf8") {
        f.type = ColumnType::Utf8;
        f.type_name = name;
        leaf = leaves;
      } else {
        f.type = ColumnType::Other;
        f.type_name = name;
      }
      ++pos;
      ++leaves;
    }
    schema_.fields.push_back(std::move(f));
    leaf_of_field_.push_back(leaf);
    max_def_of_field_.push_back(max_def);
  }
  if (pos != s.size()) throw Error("corrupt parquet file metadata: schema has elements outside the root");
  // This runs before the cell limit below, so columns it turns into Other no longer count as
  // decoded ones.
  apply_arrow_schema();

  std::int64_t total = 0;
  for (std::size_t g = 0; g < meta_.row_groups.size(); ++g) {
    const RowGroup& rg = meta_.row_groups[g];
    if (rg.columns.size() != static_cast<std::size_t>(leaves))
      throw Error(fmt::format("corrupt parquet file metadata: row group {} has {} columns, the schema {}", g,
                              rg.columns.size(), leaves));
    // Testing against what is left up to INT64_MAX keeps the sum from overflowing.
    if (rg.num_rows < 0 || rg.num_rows > INT64_MAX - total)
      throw Error(fmt::format("corrupt parquet file metadata: row group {} has {} rows", g, rg.num_rows));
    total += rg.num_rows;
  }
  if (total != meta_.num_rows)
    throw Error(fmt::format("corrupt parquet file metadata: row groups hold {} rows, the file records {}", total,
                            meta_.num_rows));
  // Runs of nulls cost almost nothing on disk, so the cells a file may
  // claim are bounded generously by its size: a corrupt row count must not
  // make the reader allocate without bound.
  std::uint64_t value_columns = 0;
  for (int l : leaf_of_field_) value_columns += l >= 0;
  std::uint64_t cap = std::max<std::uint64_t>(static_cast<std::uint64_t>(size) * 1024, std::uint64_t{1} << 26);
  // Dividing the limit avoids an overflow in rows times columns. A file of 1000 bytes gets the
  // minimum of 67108864 cells, so with four decoded columns it may claim up to 16777216 rows.
  if (value_columns > 0 && static_cast<std::uint64_t>(total) > cap / value_columns)
    throw Error(fmt::format("corrupt parquet file metadata: {} rows in a file of {} bytes", total, size));
}

std::size_t ParquetReader::text_estimate(const std::vector<const ColumnChunk*>& chunks) const {
  // The uncompressed chunk sizes bound the text of PLAIN pages; the file's
  // own size caps what a corrupt footer can make us reserve.
  std::uint64_t n = 0, cap = static_cast<std::uint64_t>(bytes_.size()) * 8;
  for (const ColumnChunk* c : chunks)
    if (c->meta_data && c->meta_data->total_uncompressed_size > 0)
      n += static_cast<std::uint64_t>(c->meta_data->total_uncompressed_size);
  // The result is only a reservation. Dictionary pages can expand to more text than this, and the
  // column then grows as it is appended to.
  return static_cast<std::size_t>(std::min(n, cap));
}

void ParquetReader::apply_arrow_schema() {
  // Arrow-based writers record the Arrow type of each column; a Float64 or
  // Utf8 column that Arrow calls something else (large strings, string
  // views, dictionary-encoded strings) reads back as that other type.
  const KeyValue* kv = nullptr;
  // The loop does not stop at a match, so the last entry with this key is the one used.
  for (const auto& e : meta_.key_value_metadata)
    if (e.key == "ARROW:schema" && e.value) kv = &e;
  if (!kv) return;
  auto arrow = decode_arrow_schema(*kv->value);
  if (!arrow || arrow->size() != schema_.fields.size()) return;
  // The two schemas are matched by position, so a differing count or name makes the whole Arrow
  // schema be ignored rather than applied to the wrong columns.
  for (std::size_t i = 0; i < arrow->size(); ++i)
    if ((*arrow)[i].name != schema_.fields[i].name) return;
  for (std::size_t i = 0; i < arrow->size(); ++i) {
    Field& f = schema_.fields[i];
    if (f.type == ColumnType::Other || (*arrow)[i].type_name == f.type_name) continue;
    f.type = ColumnType::Other;
    f.type_name = (*arrow)[i].type_name;
    // Without a leaf the reads return a placeholder column of the right length instead of decoding
    // it.
    leaf_of_field_[i] = -1;
  }
}

Table ParquetReader::read_row_group(std::size_t index) const {
  if (index >= meta_.row_groups.size())
    throw Error(fmt::format("row group {} does not exist ({} row groups)", index, meta_.row_groups.size()));
  const RowGroup& rg = meta_.row_groups[index];
  // init has checked the footer length stored in the file, so it can be read again here without a
  // test.
  std::size_t footer_start =
      bytes_.size() - 8 - load_u32(reinterpret_cast<const std::uint8_t*>(bytes_.data()) + bytes_.size() - 8);
  std::vector<Column> cols;
  for (std::size_t f = 0; f < schema_.fields.size(); ++f) {
    const Field& field = schema_.fields[f];
    if (leaf_of_field_[f] < 0) {
      // A field that is not decoded still takes its place, so the columns stay lined up with the
      // schema.
      cols.push_back(Column::other(static_cast<std::size_t>(rg.num_rows)));
      continue;
    }
    Column col(field.type);
    ColumnDecoder dec(bytes_, field, max_def_of_field_[f], col);
    const ColumnChunk& cc = rg.columns[static_cast<std::size_t>(leaf_of_field_[f])];
    dec.reserve(static_cast<std::size_t>(rg.num_rows), text_estimate({&cc}));
    dec.chunk(cc, rg.num_rows, footer_start);
    dec.finish(static_cast<std::size_t>(rg.num_rows));
    cols.push_back(std::move(col));
  }
  return Table(schema_, std::move(cols));
}

namespace {

// A numeric column of many row groups, its chunks decoded side by side
// (decompression is most of the work): each chunk by a decoder of its own
// into a small column, then copied to its rows. Values, nulls and the first
// failure in row-group order are those of decoding the chunks in turn.
// Nothing where that gains nothing: a text column, few rows or row groups,
// one worker.
std::optional<Column> doubles_by_row_group(std::string_view file, const FileMetaData& meta, const Field& field,
                                           std::int16_t max_def, std::size_t leaf, std::size_t rows,
                                           std::size_t footer_start) {
  const std::vector<RowGroup>& groups = meta.row_groups;
  if (field.type != ColumnType::Float64 || groups.size() < 2 || rows < tuning::kParquetDecodeParallelRows ||
      parallel::max_concurrency() < 2)
    return std::nullopt;
  // The file's opening checked the row counts and that they add up to `rows`.
  std::vector<std::size_t> first(groups.size() + 1, 0);
  // Row groups of 3, 5 and 2 rows give the starts 0, 3, 8, 10. Group g writes only to rows
  // first[g] up to first[g + 1], so workers never touch the same element.
  for (std::size_t g = 0; g < groups.size(); ++g)
    first[g + 1] = first[g] + static_cast<std::size_t>(groups[g].num_rows);

  Column out(ColumnType::Float64);
  std::vector<double>& values = out.mutable_doubles();
  reserve_big(values, rows);
  // The values must exist before the workers start, since they write by position and none of them
  // may grow the vector.
  values.resize(rows);
  std::vector<std::vector<std::uint8_t>> validity(groups.size());
  std::vector<std::exception_ptr> failures(groups.size());
  parallel::parallel_for(parallel::Range(0, groups.size(), 1), [&](const parallel::Range& range) {
    Column part(ColumnType::Float64);
    for (std::size_t g = range.begin(); g != range.end(); ++g) {
      try {
        const std::size_t n = first[g + 1] - first[g];
        part.mutable_doubles().clear();
        part.mutable_validity().clear();
        // A decoder counts its rows and nulls from its first chunk on, so each group needs a new
        // one for its validity to start at row 0.
        ColumnDecoder dec(file, field, max_def, part);
        dec.reserve(n, 0);
        dec.chunk(groups[g].columns[leaf], groups[g].num_rows, footer_start);
        dec.finish(n);
        const std::vector<double>& got = part.doubles();
        std::copy_n(got.begin(), std::min(n, got.size()), values.begin() + static_cast<std::ptrdiff_t>(first[g]));
        // Left empty when the group has no nulls, which the merge below reads as all valid. The
        // clear at the start of the next round makes the moved-from vector usable again.
        if (!part.validity().empty()) validity[g] = std::move(part.mutable_validity());
      } catch (...) {
        // Stored by group and not thrown here, so that the error reported does not depend on which
        // worker fails first.
        failures[g] = std::current_exception();
      }
    }
  });
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  bool any_null = false;
  for (const auto& v : validity) any_null = any_null || !v.empty();
  if (any_null) {
    std::vector<std::uint8_t>& valid = out.mutable_validity();
    // Starting from all valid means that only groups with nulls need copying.
    valid.assign(rows, 1);
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (!validity[g].empty())
        std::copy(validity[g].begin(), validity[g].end(), valid.begin() + static_cast<std::ptrdiff_t>(first[g]));
  }
  out.set_size(rows);
  return out;
}

}  // namespace

Table ParquetReader::read_all() const { return read_selected(nullptr); }

// Fields come back in schema order, not in the order of the names. A name that matches no field is
// ignored, and one given twice does not repeat its column.
Table ParquetReader::read_fields(const std::vector<std::string>& names) const { return read_selected(&names); }

void ParquetReader::map_in_chunks(const std::vector<std::size_t>& leaves) const {
  if (!mapped_) return;
  // The byte ranges of those chunks, joined where they touch, each mapped in
  // with one call instead of one fault per few pages; a range a corrupt
  // footer puts outside the file is left to the decoder to refuse.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const RowGroup& rg : meta_.row_groups)
    for (std::size_t leaf : leaves) {
      if (leaf >= rg.columns.size() || !rg.columns[leaf].meta_data) continue;
      const ColumnMetaData& md = *rg.columns[leaf].meta_data;
      const std::int64_t start = chunk_start(md);
      if (start < 0 || md.total_compressed_size <= 0 || static_cast<std::uint64_t>(start) >= bytes_.size()) continue;
      const auto from = static_cast<std::uint64_t>(start);
      const std::uint64_t to =
          std::min<std::uint64_t>(bytes_.size(), from + static_cast<std::uint64_t>(md.total_compressed_size));
      // Only neighbours in reading order are joined, so chunks listed out of file order stay
      // separate ranges.
      if (!ranges.empty() && ranges.back().second == from) ranges.back().second = to;
      else ranges.emplace_back(from, to);
    }
  const auto base = reinterpret_cast<std::uintptr_t>(bytes_.data());
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (const auto& [from, to] : ranges) {
    // madvise requires an address at the start of a page, so the start is rounded down. With pages
    // of 4096 bytes, address 5000 becomes 4096.
    const std::uintptr_t a = (base + from) & ~(page - 1);
    const std::uintptr_t b = base + to;
#ifdef MADV_POPULATE_READ
    // Older kernels refuse the advice; the pages then fault in as read.
    ::madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_READ);
#else
    (void)a, (void)b;
#endif
  }
}

Table ParquetReader::read_selected(const std::vector<std::string>* names) const {
  std::size_t footer_start =
      bytes_.size() - 8 - load_u32(reinterpret_cast<const std::uint8_t*>(bytes_.data()) + bytes_.size() - 8);
  std::size_t rows = static_cast<std::size_t>(meta_.num_rows);
  std::vector<std::size_t> fields, leaves;
  for (std::size_t f = 0; f < schema_.fields.size(); ++f) {
    // A null list of names selects each field; an empty list selects none.
    if (names && std::find(names->begin(), names->end(), schema_.fields[f].name) == names->end()) continue;
    fields.push_back(f);
    if (leaf_of_field_[f] >= 0) leaves.push_back(static_cast<std::size_t>(leaf_of_field_[f]));
  }
  map_in_chunks(leaves);
  std::vector<Column> cols;
  Schema schema;
  for (const std::size_t f : fields) {
    const Field& field = schema_.fields[f];
    schema.fields.push_back(field);
    if (leaf_of_field_[f] < 0) {
      cols.push_back(Column::other(rows));
      continue;
    }
    const auto leaf = static_cast<std::size_t>(leaf_of_field_[f]);
    // An empty result means that decoding in parallel does not pay off or does not apply, and the
    // column is decoded in sequence below.
    if (auto col = doubles_by_row_group(bytes_, meta_, field, max_def_of_field_[f], leaf, rows, footer_start)) {
      cols.push_back(std::move(*col));
      continue;
    }
    Column col(field.type);
    ColumnDecoder dec(bytes_, field, max_def_of_field_[f], col);
    std::vector<const ColumnChunk*> chunks;
    for (const RowGroup& rg : meta_.row_groups)
      chunks.push_back(&rg.columns[static_cast<std::size_t>(leaf_of_field_[f])]);
    dec.reserve(rows, field.type == ColumnType::Utf8 ? text_estimate(chunks) : 0);
    // One decoder serves the row groups in order, so the values append to the same column and the
    // validity continues across group boundaries.
    for (const RowGroup& rg : meta_.row_groups)
      dec.chunk(rg.columns[static_cast<std::size_t>(leaf_of_field_[f])], rg.num_rows, footer_start);
    dec.finish(rows);
    cols.push_back(std::move(col));
  }
  return Table(std::move(schema), std::move(cols));
}

std::vector<Table> ParquetReader::read_batches(std::size_t batch_size) const {
  std::vector<Table> out;
  std::size_t rows = static_cast<std::size_t>(meta_.num_rows);
  // A file without rows gives no batches, not a single empty one.
  if (rows == 0) return out;
  // A step of 0 would keep the loop below from ever ending.
  if (batch_size == 0) batch_size = 1;
  Table all = read_all();
  if (batch_size >= rows) {
    out.push_back(std::move(all));
    return out;
  }
  // The last batch takes what is left: 10 rows in batches of 4 give slices of 4, 4 and 2.
  for (std::size_t at = 0; at < rows; at += batch_size) out.push_back(all.slice(at, std::min(batch_size, rows - at)));
  return out;
}

namespace {

// Shared by both page index kinds, which differ in the offset and length members and in the
// decoder passed in. A chunk without an index gives an empty result, while a row group or column
// that does not exist is an error. The column number counts leaves, not top-level fields.
template <typename T, typename Decode>
std::optional<T> read_index(std::string_view bytes, const FileMetaData& meta, std::size_t row_group, std::size_t column,
                            std::optional<std::int64_t> ColumnChunk::*off,
                            std::optional<std::int32_t> ColumnChunk::*len, Decode decode) {
  if (row_group >= meta.row_groups.size() || column >= meta.row_groups[row_group].columns.size())
    throw Error(fmt::format("column chunk {} of row group {} does not exist", column, row_group));
  const ColumnChunk& cc = meta.row_groups[row_group].columns[column];
  if (!(cc.*off) || !(cc.*len)) return std::nullopt;
  std::int64_t o = *(cc.*off);
  std::int32_t l = *(cc.*len);
  // The offset is tested first, so the subtraction that gives the room for the length cannot wrap.
  if (o < 4 || l < 0 || static_cast<std::uint64_t>(o) > bytes.size() ||
      static_cast<std::uint64_t>(l) > bytes.size() - static_cast<std::uint64_t>(o))
    throw Error(fmt::format("corrupt parquet page index: {} bytes at offset {} lie outside the file", l, o));
  return decode(reinterpret_cast<const std::uint8_t*>(bytes.data()) + o, static_cast<std::size_t>(l));
}

}  // namespace

std::optional<ColumnIndex> ParquetReader::column_index(std::size_t row_group, std::size_t column) const {
  return read_index<ColumnIndex>(bytes_, meta_, row_group, column, &ColumnChunk::column_index_offset,
                                 &ColumnChunk::column_index_length, decode_column_index);
}

std::optional<OffsetIndex> ParquetReader::offset_index(std::size_t row_group, std::size_t column) const {
  return read_index<OffsetIndex>(bytes_, meta_, row_group, column, &ColumnChunk::offset_index_offset,
                                 &ColumnChunk::offset_index_length, decode_offset_index);
}

}  // namespace quarvel_platform::parquet
