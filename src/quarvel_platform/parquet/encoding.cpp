/*
 * Reads and writes Parquet's packed integers: the hybrid of repeated and bit-packed runs, used for
 * definition levels and dictionary indices, and the delta encoding. The decoders move a ByteCursor
 * over the page and check the bytes left before each bulk read, since unpack_bits itself checks
 * nothing. Malformed input throws Error naming the kind of data. The one encoder here writes
 * one-bit levels, in the form that decode_levels reads with bit width 1.
 */
#include "quarvel_platform/parquet/encoding.hpp"

#include <cstring>

#include <fmt/format.h>

#include "quarvel_platform/parquet/parquet.hpp"

namespace quarvel_platform::parquet {

namespace {

// Writes seven bits per byte, lowest first, with the top bit set on all but the last: 300 becomes
// AC 02.
void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// A reading position in borrowed bytes. `what` names the data in error messages, and callers that
// move `p` themselves must compare with left() first.
struct ByteCursor {
  const std::uint8_t* p;
  const std::uint8_t* end;
  const char* what;

  [[noreturn]] void fail(const std::string& detail) const { throw Error(fmt::format("corrupt {}: {}", what, detail)); }
  std::uint64_t varint() {
    std::uint64_t v = 0;
    // Shifts 0 to 63 allow ten bytes; of the tenth only the lowest bit still fits.
    for (int shift = 0; shift < 64; shift += 7) {
      if (p >= end) fail("unexpected end of data");
      std::uint8_t b = *p++;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return v;
    }
    fail("varint longer than 10 bytes");
  }
  std::int64_t zigzag() {
    std::uint64_t u = varint();
    // Undoes the mapping of signed values to unsigned, where 0, 1, 2, 3 stand for 0, -1, 1, -2.
    // The right-hand side is 0 for even u and all ones for odd u.
    return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
  }
  std::size_t left() const { return static_cast<std::size_t>(end - p); }
};

// Unpacks `count` values of `w` bits (LSB first) starting at `src`; the
// caller has checked that ceil(count * w / 8) bytes are there.
template <typename T>
void unpack_bits(const std::uint8_t* src, int w, std::size_t count, T* out) {
  if (w == 0) {
    for (std::size_t i = 0; i < count; ++i) out[i] = 0;
    return;
  }
  if (w == 1) {
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<T>((src[i >> 3] >> (i & 7)) & 1);
    return;
  }
  // Shifting a 64-bit value by 64 is undefined, so the full mask is a case of its own.
  std::uint64_t mask = (w == 64) ? ~0ull : ((1ull << w) - 1);
  std::size_t bitpos = 0;
  std::size_t total_bytes = (count * static_cast<std::size_t>(w) + 7) / 8;
  for (std::size_t i = 0; i < count; ++i, bitpos += static_cast<std::size_t>(w)) {
    std::size_t byte = bitpos >> 3;
    int shift = static_cast<int>(bitpos & 7);
    // Gather up to 9 bytes without reading past the packed data.
    std::uint64_t lo = 0;
    std::size_t avail = total_bytes - byte;
    std::size_t take = avail < 8 ? avail : 8;
    // Copying bytes straight into the integer gives the right bit order on a little-endian host.
    std::memcpy(&lo, src + byte, take);
    std::uint64_t v = lo >> shift;
    // A wide value that starts mid-byte can reach a ninth byte. At width 61 the second value
    // starts at bit 61, so shift is 5: the load supplies 59 bits and this byte the last 2.
    if (shift + w > 64 && avail > 8) v |= static_cast<std::uint64_t>(src[byte + 8]) << (64 - shift);
    out[i] = static_cast<T>(v & mask);
  }
}

template <typename T>
void decode_hybrid_impl(const std::uint8_t* data, std::size_t size, int bit_width, std::size_t n, T* out,
                        const char* what) {
  ByteCursor c{data, data + size, what};
  // A repeated value is stored in whole bytes: width 12 takes 2, and width 0 takes none and means
  // 0.
  std::size_t value_bytes = static_cast<std::size_t>((bit_width + 7) / 8);
  std::uint64_t max_value = bit_width >= 32 ? 0xFFFFFFFFull : ((1ull << bit_width) - 1);
  std::size_t done = 0;
  while (done < n) {
    std::uint64_t header = c.varint();
    if ((header & 1) == 0) {
      std::uint64_t count = header >> 1;
      if (count == 0) c.fail("empty run");
      if (c.left() < value_bytes) c.fail("unexpected end of data");
      std::uint64_t v = 0;
      for (std::size_t b = 0; b < value_bytes; ++b) v |= static_cast<std::uint64_t>(c.p[b]) << (8 * b);
      c.p += value_bytes;
      if (v > max_value) c.fail(fmt::format("run value {} wider than {} bits", v, bit_width));
      // A run may be longer than the values still wanted; the surplus is ignored.
      std::size_t take = count < n - done ? static_cast<std::size_t>(count) : n - done;
      for (std::size_t i = 0; i < take; ++i) out[done + i] = static_cast<T>(v);
      done += take;
    } else {
      std::uint64_t groups = header >> 1;
      if (groups == 0) c.fail("empty bit-packed run");
      // Each group of 8 values takes bit_width bytes; a last run may stop
      // after the bytes its real values need.
      std::size_t want = n - done;
      // Groups are compared before multiplying, so a huge count cannot overflow. With 10 values
      // wanted, 1 group gives 8 and 2 or more give 10.
      std::size_t take = groups < (want + 7) / 8 ? static_cast<std::size_t>(groups) * 8 : want;
      std::size_t need = (take * static_cast<std::size_t>(bit_width) + 7) / 8;
      if (need > c.left()) c.fail("bit-packed run runs past the end of the data");
      unpack_bits(c.p, bit_width, take, out + done);
      std::size_t left = c.left();
      std::size_t w = static_cast<std::size_t>(bit_width);
      // Steps over the whole groups, padding included, or to the end if the last run was cut
      // short. Dividing avoids overflow, and width 0 is handled first so that it never divides by
      // zero.
      c.p += w == 0 ? 0 : (groups > left / w ? left : static_cast<std::size_t>(groups) * w);
      done += take;
    }
  }
}

}  // namespace

// Counts the bits up to the highest one set: 5 needs 3, and 0 needs 0.
int bit_width_for(std::uint64_t max_value) {
  int w = 0;
  while (max_value) {
    ++w;
    max_value >>= 1;
  }
  return w;
}

// Levels must be 0 or 1. The scan goes eight at a time: a uniform group starts a repeated run,
// while mixed groups wait between `lit` and `i` for one bit-packed run. Eight mixed levels
// followed by eleven ones give header 3 with one packed byte, then header 22 with value 1. With n
// = 0 nothing is written.
void encode_levels_bw1(const std::uint8_t* levels, std::size_t n, std::string& out) {
  auto group_value = [&](std::size_t i) -> int {
    // 0 or 1 when the 8 levels from i are all that value, else -1.
    std::uint64_t g;
    std::memcpy(&g, levels + i, 8);
    if (g == 0) return 0;
    if (g == 0x0101010101010101ull) return 1;
    return -1;
  };
  auto flush_literals = [&](std::size_t from, std::size_t to) {
    if (from >= to) return;
    std::size_t count = to - from;
    std::size_t groups = (count + 7) / 8;
    put_varint(out, (groups << 1) | 1);
    std::size_t base = out.size();
    out.resize(base + groups, '\0');
    for (std::size_t i = 0; i < count; ++i)
      if (levels[from + i]) out[base + (i >> 3)] |= static_cast<char>(1 << (i & 7));
  };
  std::size_t lit = 0, i = 0;
  while (i + 8 <= n) {
    int v = group_value(i);
    if (v < 0) {
      i += 8;
      continue;
    }
    // `i` moves in eights from `lit`, so this run has full groups only. Padding here would be read
    // back as extra levels; just the final run may have it.
    flush_literals(lit, i);
    std::size_t j = i + 8;
    while (j < n && levels[j] == v) ++j;
    put_varint(out, (j - i) << 1);
    out.push_back(static_cast<char>(v));
    i = lit = j;
  }
  // The tail: one run when it is uniform, else one padded bit-packed run.
  if (lit < n) {
    bool uniform = true;
    // Checks the last few levels, then any waiting groups. A waiting group is mixed, so the short
    // form is chosen only when none is waiting.
    for (std::size_t k = i; k < n && uniform; ++k) uniform = levels[k] == levels[lit];
    for (std::size_t k = lit; k < i && uniform; ++k) uniform = levels[k] == levels[lit];
    if (uniform) {
      put_varint(out, (n - lit) << 1);
      out.push_back(static_cast<char>(levels[lit]));
    } else {
      flush_literals(lit, n);
    }
  }
}

void decode_hybrid(const std::uint8_t* data, std::size_t size, int bit_width, std::size_t n, std::uint32_t* out) {
  // Checked first, because the shared decoder shifts by this width and the output holds 32 bits.
  if (bit_width < 0 || bit_width > 32) throw Error(fmt::format("corrupt dictionary indices: bit width {}", bit_width));
  decode_hybrid_impl(data, size, bit_width, n, out, "dictionary indices");
}

void decode_levels(const std::uint8_t* data, std::size_t size, int bit_width, std::size_t n, std::uint8_t* out) {
  if (bit_width < 0 || bit_width > 1) throw Error(fmt::format("corrupt definition levels: bit width {}", bit_width));
  decode_hybrid_impl(data, size, bit_width, n, out, "definition levels");
}

// Rebuilds each value from the one before it, a minimum delta per block and a packed remainder per
// value. `consumed` is set to the bytes read, so the caller can find what follows; when the page
// is corrupt it throws instead.
std::vector<std::int64_t> decode_delta_binary_packed(const std::uint8_t* data, std::size_t size, std::size_t max_values,
                                                     std::size_t& consumed) {
  ByteCursor c{data, data + size, "delta-encoded values"};
  std::uint64_t block_size = c.varint();
  std::uint64_t miniblocks = c.varint();
  std::uint64_t total = c.varint();
  std::int64_t first = c.zigzag();
  // A multiple of 32 values per miniblock makes every miniblock a whole number of bytes: 32 values
  // of width 5 take 20.
  if (block_size == 0 || block_size % 128 != 0 || miniblocks == 0 || block_size % miniblocks != 0 ||
      (block_size / miniblocks) % 32 != 0)
    c.fail("invalid block layout");
  // Values of bit width 0 take no bytes, so the count is bounded by what
  // the page says it holds.
  if (total > max_values) c.fail(fmt::format("{} values where the page holds {}", total, max_values));
  std::uint64_t per_mini = block_size / miniblocks;
  std::vector<std::int64_t> values;
  values.reserve(static_cast<std::size_t>(total));
  // The first value is in the header even when the count is zero, so it has been read but must not
  // be returned.
  if (total == 0) {
    consumed = static_cast<std::size_t>(c.p - data);
    return values;
  }
  values.push_back(first);
  std::uint64_t last = static_cast<std::uint64_t>(first);
  std::vector<std::uint64_t> buf(per_mini);
  while (values.size() < total) {
    std::int64_t min_delta = c.zigzag();
    if (c.left() < miniblocks) c.fail("unexpected end of data");
    const std::uint8_t* widths = c.p;
    c.p += miniblocks;
    // Stops at the last value: later miniblocks of the block have a width byte but no data is
    // expected for them.
    for (std::uint64_t m = 0; m < miniblocks && values.size() < total; ++m) {
      int w = widths[m];
      if (w > 64) c.fail(fmt::format("bit width {}", w));
      std::size_t bytes = static_cast<std::size_t>(per_mini * static_cast<std::uint64_t>(w) / 8);
      // The miniblock holding the last value must still be there in full, padding included.
      if (c.left() < bytes) c.fail("unexpected end of data");
      unpack_bits(c.p, w, static_cast<std::size_t>(per_mini), buf.data());
      c.p += bytes;
      for (std::uint64_t k = 0; k < per_mini && values.size() < total; ++k) {
        // From 7, a minimum delta of -2 and a packed 3 give 8. The sum is unsigned because deltas
        // may wrap around, which is undefined for signed integers.
        last = last + static_cast<std::uint64_t>(min_delta) + buf[k];
        values.push_back(static_cast<std::int64_t>(last));
      }
    }
  }
  consumed = static_cast<std::size_t>(c.p - data);
  return values;
}

}  // namespace quarvel_platform::parquet
