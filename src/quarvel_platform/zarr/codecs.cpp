// Chunk decoding: crc32c, blosc, zstd, gzip and zlib, then the byte order.
// Every decoder is told how many bytes it must produce (or, for a
// compressor that feeds another one, an upper bound) and fails otherwise.

#include "quarvel_platform/zarr/codecs.hpp"

#include <blosc.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>

#include <fmt/format.h>

#include "quarvel_platform/hash/crc32c.hpp"

namespace quarvel_platform::zarr::detail {

// The context is held as an untyped pointer and created by decode_chunk at the first zstd step, so
// it is still null if no such step ran.
DecodeScratch::~DecodeScratch() {
  if (zstd) ZSTD_freeDCtx(static_cast<ZSTD_DCtx*>(zstd));
}

namespace {

// A buffer grown without zero-filling: decoders overwrite what they use.
struct Sized {
  std::vector<std::uint8_t>* v;
  std::uint8_t* ensure(std::size_t n) {
    if (v->size() < n) {
      // Emptying the vector first means the old bytes are not copied into the new block. Growth
      // can move the storage, so pointers from an earlier call on the same vector must no longer
      // be used.
      v->clear();
      v->shrink_to_fit();
      v->resize(n);
    }
    return v->data();
  }
};

// Callers rely on this not returning: the code after each check assumes that the check passed.
[[noreturn]] void damaged(const ArrayImpl& a, const std::string& key, std::string message) {
  fail(a, ErrorKind::Decode, std::move(message), key);
}

// Big-endian elements to native order, in place.
template <typename U>
void swap_bytes(std::uint8_t* data, std::size_t bytes) {
  // bytes must be a multiple of the element size, or the last step would run past the end. The
  // memcpy calls allow data of any alignment.
  for (std::size_t i = 0; i < bytes; i += sizeof(U)) {
    U v;
    std::memcpy(&v, data + i, sizeof(U));
    if constexpr (sizeof(U) == 2) v = __builtin_bswap16(v);
    else if constexpr (sizeof(U) == 4) v = __builtin_bswap32(v);
    else v = __builtin_bswap64(v);
    std::memcpy(data + i, &v, sizeof(U));
  }
}

const char* codec_name(BytesCodecKind k) {
  switch (k) {
    case BytesCodecKind::Blosc: return "blosc";
    case BytesCodecKind::Zstd: return "zstd";
    case BytesCodecKind::Gzip: return "gzip";
    case BytesCodecKind::Zlib: return "zlib";
    case BytesCodecKind::Crc32c: return "crc32c";
  }
  return "?";
}

// Decodes one whole zlib or gzip stream into out and returns the byte count, which may be below
// capacity. The header decides the format; kind only names the codec in messages.
std::size_t inflate_into(const ArrayImpl& a, const std::string& key, BytesCodecKind kind,
                         std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity) {
  z_stream zs{};
  // 15 + 32 accepts a zlib or a gzip header.
  if (inflateInit2(&zs, 15 + 32) != Z_OK)
    damaged(a, key, fmt::format("{} stream could not be started", codec_name(kind)));
  std::size_t produced = 0;
  std::size_t consumed = 0;
  const char* failure = nullptr;
  // zlib counts in 32-bit units: feed and drain in pieces.
  constexpr std::size_t kStep = std::size_t{1} << 30;
  for (;;) {
    if (zs.avail_in == 0 && consumed < in.size()) {
      std::size_t n = std::min(kStep, in.size() - consumed);
      zs.next_in = const_cast<Bytef*>(in.data() + consumed);
      zs.avail_in = static_cast<uInt>(n);
      consumed += n;
    }
    if (zs.avail_out == 0) {
      // Once capacity is reached n is 0, yet inflate still runs, so that a stream of exactly this
      // size can finish reading its end marker and checksum.
      std::size_t n = std::min(kStep, capacity - produced);
      zs.next_out = out + produced;
      zs.avail_out = static_cast<uInt>(n);
    }
    uInt before_out = zs.avail_out;
    int rc = inflate(&zs, Z_NO_FLUSH);
    produced += before_out - zs.avail_out;
    if (rc == Z_STREAM_END) {
      // Input may be left in the current piece or not yet fed at all, so both are checked. A
      // second gzip member after the first is refused here too.
      if (zs.avail_in != 0 || consumed != in.size()) failure = "bytes follow the end of the compressed stream";
      break;
    }
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR means no progress was possible. With the output full the stream wants more room
    // than allowed; otherwise the input ran out before the end of the stream.
    if (rc == Z_BUF_ERROR && zs.avail_out == 0 && produced == capacity) {
      failure = "stream decodes to more bytes than the chunk holds";
    } else if (rc == Z_BUF_ERROR) {
      failure = "stream is truncated";
    } else {
      failure = "stream is damaged";
    }
    break;
  }
  // Must come before damaged, which does not return and would leave zlib's state allocated.
  inflateEnd(&zs);
  if (failure) damaged(a, key, fmt::format("{} {}", codec_name(kind), failure));
  return produced;
}

}  // namespace

// Undoes the codecs from last to first and returns a pointer to the elements in native order. The
// pointer may lead into input itself or into scratch, so it is good only while input lives and
// until scratch is used again.
const std::uint8_t* decode_chunk(const ArrayImpl& a, const ChunkCodecs& codecs, std::span<const std::uint8_t> input,
                                 std::uint64_t elements, DecodeScratch& scratch, const std::string& key) {
  const std::size_t expected = static_cast<std::size_t>(elements * a.element_size);
  std::span<const std::uint8_t> cur = input;
  bool owned = false;  // whether `cur` lies in a scratch buffer we may change
  // The output goes to the buffer that does not hold cur. The two change roles after each
  // decompression, so no step overwrites its own input.
  std::vector<std::uint8_t>* next = &scratch.a;
  const auto& steps = codecs.bytes_codecs;
  for (std::size_t i = steps.size(); i-- > 0;) {
    const BytesCodecKind kind = steps[i].kind;
    // The exact size this step must produce, when only checksums lie
    // between it and the elements; else a bound for an encoded stream.
    bool exact = true;
    // Example for 100 bytes of elements: with steps crc32c, zstd the zstd step must give exactly
    // 104 bytes. With blosc, zstd the zstd step feeds a compressor, so its limit is 100 + 25 +
    // 1,048,576 bytes.
    std::size_t want = expected;
    for (std::size_t j = 0; j < i; ++j) {
      if (steps[j].kind == BytesCodecKind::Crc32c) want += 4;
      else exact = false;
    }
    if (!exact) want = expected + expected / 4 + (std::size_t{1} << 20);

    if (kind == BytesCodecKind::Crc32c) {
      if (cur.size() < 4) damaged(a, key, "chunk is too short to hold its crc32c checksum");
      std::uint32_t stored = 0;
      // The checksum is stored little-endian in the last four bytes and read from the highest
      // down: 78 56 34 12 becomes 0x12345678.
      for (int b = 3; b >= 0; --b) stored = stored << 8 | cur[cur.size() - 4 + static_cast<std::size_t>(b)];
      std::uint32_t computed = hash::crc32c(cur.data(), cur.size() - 4);
      if (stored != computed)
        damaged(a, key, fmt::format("crc32c checksum mismatch: stored {:08x}, computed {:08x}", stored, computed));
      // Only the view shrinks and nothing is copied, so owned and next stay as they are.
      cur = cur.first(cur.size() - 4);
      continue;
    }

    std::uint8_t* out = nullptr;
    std::size_t produced = 0;
    if (kind == BytesCodecKind::Blosc) {
      std::size_t nbytes = 0;
      if (blosc_cbuffer_validate(cur.data(), cur.size(), &nbytes) != 0)
        damaged(a, key, fmt::format("blosc header does not describe the {} stored bytes", cur.size()));
      // Compared before the buffer is sized, so a header claiming a huge length fails without a
      // large allocation.
      if (exact ? nbytes != want : nbytes > want)
        damaged(a, key, fmt::format("blosc chunk decodes to {} bytes, the chunk holds {}", nbytes, want));
      out = Sized{next}.ensure(nbytes);
      int r = nbytes == 0 ? 0 : blosc_decompress_ctx(cur.data(), out, nbytes, 1);
      if (r < 0 || static_cast<std::size_t>(r) != nbytes) damaged(a, key, "blosc data is damaged");
      produced = nbytes;
    } else if (kind == BytesCodecKind::Zstd) {
      unsigned long long declared = ZSTD_getFrameContentSize(cur.data(), cur.size());
      if (declared == ZSTD_CONTENTSIZE_ERROR) damaged(a, key, "zstd frame is damaged or truncated");
      // A frame may leave out its size. Then the capacity given to the decoder sets the limit, and
      // the exact check after the branches catches a short result.
      if (declared != ZSTD_CONTENTSIZE_UNKNOWN && (exact ? declared != want : declared > want))
        damaged(a, key, fmt::format("zstd frame decodes to {} bytes, the chunk holds {}", declared, want));
      // Made once and kept in scratch, so later zstd steps and chunks reuse it.
      if (!scratch.zstd) scratch.zstd = ZSTD_createDCtx();
      if (!scratch.zstd) damaged(a, key, "zstd decoder could not be created");
      out = Sized{next}.ensure(want);
      std::size_t r = ZSTD_decompressDCtx(static_cast<ZSTD_DCtx*>(scratch.zstd), out, want, cur.data(), cur.size());
      if (ZSTD_isError(r)) damaged(a, key, fmt::format("zstd frame is damaged: {}", ZSTD_getErrorName(r)));
      produced = r;
    } else {
      out = Sized{next}.ensure(want);
      produced = inflate_into(a, key, kind, cur, out, want);
    }
    // Decides for zstd frames without a declared size and for gzip and zlib, which may stop short
    // of want without an error.
    if (exact && produced != want)
      damaged(a, key,
              fmt::format("{} chunk decodes to {} bytes, the chunk holds {}", codec_name(kind), produced, want));
    cur = std::span<const std::uint8_t>(out, produced);
    owned = true;
    next = next == &scratch.a ? &scratch.b : &scratch.a;
  }
  // Covers what the steps could not: chunks with no codecs or only checksums, and the result of
  // steps that had just an upper bound.
  if (cur.size() != expected) damaged(a, key, fmt::format("chunk holds {} bytes, expected {}", cur.size(), expected));
  if (!codecs.big_endian || a.element_size == 1) return cur.data();
  std::uint8_t* data;
  // The swap works in place. Without a decompression step cur still views the caller's read-only
  // input, so the bytes are copied to scratch first.
  if (owned) {
    data = const_cast<std::uint8_t*>(cur.data());
  } else {
    data = Sized{next}.ensure(expected);
    std::memcpy(data, cur.data(), expected);
  }
  switch (a.element_size) {
    case 2: swap_bytes<std::uint16_t>(data, expected); break;
    case 4: swap_bytes<std::uint32_t>(data, expected); break;
    default: swap_bytes<std::uint64_t>(data, expected); break;
  }
  return data;
}

}  // namespace quarvel_platform::zarr::detail
