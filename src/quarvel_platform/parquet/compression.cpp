/*
 * Packs and unpacks page bodies by handing each codec to its library: snappy, zstd or zlib. The
 * two directions treat `out` differently: compress appends after what is already there, while
 * decompress replaces the contents and insists on the exact size the page header gave. Failures
 * and unsupported codecs throw Error, and `out` may by then have been resized or partly written.
 */
#include "quarvel_platform/parquet/compression.hpp"

#include <snappy.h>
#include <zlib.h>
#include <zstd.h>

#include <fmt/format.h>

#include "quarvel_platform/parquet/parquet.hpp"

namespace quarvel_platform::parquet {

const char* codec_name(Codec codec) {
  switch (codec) {
    case Codec::Uncompressed: return "UNCOMPRESSED";
    case Codec::Snappy: return "SNAPPY";
    case Codec::Gzip: return "GZIP";
    case Codec::Lzo: return "LZO";
    case Codec::Brotli: return "BROTLI";
    case Codec::Lz4: return "LZ4";
    case Codec::Zstd: return "ZSTD";
    case Codec::Lz4Raw: return "LZ4_RAW";
  }
  // Reached for a value with no case above, so an error message can still be built from it.
  return "UNKNOWN";
}

namespace {

// Compresses in a single deflate call, which works because the output is first grown to zlib's
// upper bound for this size and then cut back to the bytes written.
void gzip_compress(int level, const char* data, std::size_t size, std::string& out) {
  z_stream zs{};
  // 15 window bits + 16: a gzip wrapper rather than zlib's.
  if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Error("gzip compression could not be started");
  std::size_t base = out.size();
  out.resize(base + deflateBound(&zs, size) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = reinterpret_cast<Bytef*>(out.data() + base);
  zs.avail_out = static_cast<uInt>(out.size() - base);
  int rc = deflate(&zs, Z_FINISH);
  std::size_t written = zs.total_out;
  deflateEnd(&zs);
  // Anything but Z_STREAM_END means an unfinished stream. The check comes after deflateEnd so that
  // the zlib state is freed before the throw.
  if (rc != Z_STREAM_END) throw Error("gzip compression failed");
  out.resize(base + written);
}

void gzip_decompress(const std::uint8_t* data, std::size_t size, std::size_t expected, std::string& out) {
  z_stream zs{};
  // 15 + 32: accept a gzip or a zlib header.
  if (inflateInit2(&zs, 15 + 32) != Z_OK) throw Error("gzip decompression could not be started");
  // The buffer is exactly the promised size, so a page that holds more runs out of room instead of
  // growing.
  out.resize(expected);
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(expected);
  const char* failure = nullptr;
  for (;;) {
    int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // A finished member ends the page only when no input is left; otherwise the rest must start
      // another member.
      if (zs.avail_in == 0) break;
      // Several gzip members may follow one another.
      if (inflateReset(&zs) != Z_OK) {
        failure = "corrupt gzip page";
        break;
      }
      continue;
    }
    // inflate reports Z_BUF_ERROR once it can make no progress, so this loop ends even on
    // truncated input.
    if (rc == Z_OK) continue;
    failure = rc == Z_BUF_ERROR && zs.avail_out == 0 ? "gzip page is larger than its header says"
                                                     : "corrupt or truncated gzip page";
    break;
  }
  // Counted from the space left, because inflateReset clears total_out and that would cover the
  // last member only.
  std::size_t produced = expected - zs.avail_out;
  inflateEnd(&zs);
  if (failure) throw Error(failure);
  if (produced != expected)
    throw Error(fmt::format("gzip page decompressed to {} bytes, its header says {}", produced, expected));
}

}  // namespace

// Snappy and zstd follow one pattern: grow `out` by the worst case, write behind the old contents,
// then trim. With 10 bytes present and a bound of 50, `out` grows to 60 and ends at 10 + n. The
// level matters to zstd and gzip only.
void compress(Codec codec, int level, const char* data, std::size_t size, std::string& out) {
  switch (codec) {
    case Codec::Uncompressed: out.append(data, size); return;
    case Codec::Snappy: {
      std::size_t base = out.size();
      out.resize(base + snappy::MaxCompressedLength(size));
      std::size_t n = 0;
      snappy::RawCompress(data, size, out.data() + base, &n);
      out.resize(base + n);
      return;
    }
    case Codec::Zstd: {
      std::size_t base = out.size();
      out.resize(base + ZSTD_compressBound(size));
      std::size_t n = ZSTD_compress(out.data() + base, out.size() - base, data, size, level);
      // zstd returns errors in the same size_t as the length, so this must come before n is used
      // as a size.
      if (ZSTD_isError(n)) throw Error(fmt::format("zstd compression failed: {}", ZSTD_getErrorName(n)));
      out.resize(base + n);
      return;
    }
    case Codec::Gzip: gzip_compress(level, data, size, out); return;
    default: throw Error(fmt::format("compression codec {} is not supported", codec_name(codec)));
  }
}

void decompress(Codec codec, const std::uint8_t* data, std::size_t size, std::size_t expected, std::string& out) {
  switch (codec) {
    case Codec::Uncompressed:
      if (size != expected)
        throw Error(fmt::format("uncompressed page holds {} bytes, its header says {}", size, expected));
      out.assign(reinterpret_cast<const char*>(data), size);
      return;
    case Codec::Snappy: {
      std::size_t n = 0;
      const char* in = reinterpret_cast<const char*>(data);
      if (!snappy::GetUncompressedLength(in, size, &n)) throw Error("corrupt snappy page");
      // The length stored in the block is compared before allocating, so a corrupt one cannot
      // cause a huge resize, and RawUncompress gets a buffer of the length it will fill.
      if (n != expected)
        throw Error(fmt::format("snappy page decompresses to {} bytes, its header says {}", n, expected));
      out.resize(n);
      if (!snappy::RawUncompress(in, size, out.data())) throw Error("corrupt snappy page");
      return;
    }
    case Codec::Zstd: {
      out.resize(expected);
      std::size_t n = ZSTD_decompress(out.data(), expected, data, size);
      if (ZSTD_isError(n)) throw Error(fmt::format("corrupt zstd page: {}", ZSTD_getErrorName(n)));
      // The capacity passed above already makes a larger frame fail; this catches a shorter one.
      if (n != expected)
        throw Error(fmt::format("zstd page decompressed to {} bytes, its header says {}", n, expected));
      return;
    }
    case Codec::Gzip: gzip_decompress(data, size, expected, out); return;
    default: throw Error(fmt::format("compression codec {} is not supported", codec_name(codec)));
  }
}

}  // namespace quarvel_platform::parquet
