/*
 * Computes BLAKE3 hashes incrementally, with output of any length. Input fills 64-byte blocks,
 * blocks are chained into 1024-byte chunks, and finished chunks are merged as a binary tree whose
 * pending left subtrees wait on a stack. The newest block and chunk are held back until more input
 * arrives, because the final ones need different flags. Finalizing joins the held chunk with the
 * stack on local copies, so the hasher can be read and then updated further.
 */
#include "quarvel_platform/hash/blake3.hpp"

#include <algorithm>
#include <cstring>

namespace quarvel_platform::hash {

namespace {

constexpr std::array<std::uint32_t, 8> kIv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                              0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
// Entry i gives the old position of new message word i: after one step, word 0 is the former word
// 2.
constexpr std::array<std::size_t, 16> kPermutation = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
// The flags are separate bits and are combined with |; a chunk that fits in one block carries both
// start and end.
constexpr std::uint32_t kChunkStart = 1;
constexpr std::uint32_t kChunkEnd = 2;
constexpr std::uint32_t kParent = 4;
constexpr std::uint32_t kRoot = 8;
constexpr std::size_t kBlockLen = 64;
constexpr std::size_t kChunkLen = 1024;

using Words8 = std::array<std::uint32_t, 8>;
using Words16 = std::array<std::uint32_t, 16>;

// `n` must be 1 to 31, since a shift by 32 would be undefined. The callers use 16, 12, 8 and 7.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline void g(Words16& s, std::size_t a, std::size_t b, std::size_t c, std::size_t d, std::uint32_t mx,
              std::uint32_t my) {
  s[a] = s[a] + s[b] + mx;
  s[d] = rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + my;
  s[d] = rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 7);
}

// The first four calls mix the columns of the 4x4 state, the last four its diagonals. Calls within
// a group touch separate words, but the diagonals need the finished columns.
inline void round_fn(Words16& s, const Words16& m) {
  g(s, 0, 4, 8, 12, m[0], m[1]);
  g(s, 1, 5, 9, 13, m[2], m[3]);
  g(s, 2, 6, 10, 14, m[4], m[5]);
  g(s, 3, 7, 11, 15, m[6], m[7]);
  g(s, 0, 5, 10, 15, m[8], m[9]);
  g(s, 1, 6, 11, 12, m[10], m[11]);
  g(s, 2, 7, 8, 13, m[12], m[13]);
  g(s, 3, 4, 9, 14, m[14], m[15]);
}

Words16 compress(const Words8& cv, const Words16& block, std::uint64_t counter, std::uint32_t block_len,
                 std::uint32_t flags) {
  Words16 s = {cv[0],
               cv[1],
               cv[2],
               cv[3],
               cv[4],
               cv[5],
               cv[6],
               cv[7],
               kIv[0],
               kIv[1],
               kIv[2],
               kIv[3],
               static_cast<std::uint32_t>(counter),
               static_cast<std::uint32_t>(counter >> 32),
               block_len,
               flags};
  Words16 m = block;
  for (int r = 0; r < 7; ++r) {
    round_fn(s, m);
    // Seven rounds need only six reorderings; one after the last round would go unused.
    if (r == 6) break;
    Words16 p;
    for (std::size_t i = 0; i < 16; ++i) p[i] = m[kPermutation[i]];
    m = p;
  }
  for (std::size_t i = 0; i < 8; ++i) {
    // This must come before the next line, as it needs the upper word before `cv` is mixed in.
    // Chaining values use only the lower half; root output uses all 16 words.
    s[i] ^= s[i + 8];
    s[i + 8] ^= cv[i];
  }
  return s;
}

// Reads little-endian words on any host: bytes 01 02 03 04 become 0x04030201. The casts keep a
// high byte from being shifted into the sign bit of an int.
Words16 block_words(const std::uint8_t* bytes) {
  Words16 w;
  for (std::size_t i = 0; i < 16; ++i)
    w[i] = static_cast<std::uint32_t>(bytes[4 * i]) | static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
  return w;
}

Words8 first8(const Words16& w) {
  Words8 out;
  std::copy(w.begin(), w.begin() + 8, out.begin());
  return out;
}

// A node whose compression is still to be done: as a chaining value, or as
// the root with its extendable output.
struct Output {
  Words8 cv;
  Words16 block;
  std::uint64_t counter;
  std::uint32_t block_len;
  std::uint32_t flags;

  Words8 chaining_value() const { return first8(compress(cv, block, counter, block_len, flags)); }

  // Each compression yields 64 bytes and differs only in the block counter, so 100 bytes take 64
  // from counter 0 and 36 from counter 1. A shorter output is therefore a prefix of a longer one.
  // The node's own `counter` is not used here.
  void root_bytes(std::uint8_t* out, std::size_t n) const {
    std::uint64_t block_counter = 0;
    std::size_t done = 0;
    while (done < n) {
      Words16 w = compress(cv, block, block_counter++, block_len, flags | kRoot);
      for (std::size_t i = 0; i < 16 && done < n; ++i)
        for (int k = 0; k < 4 && done < n; ++k) out[done++] = static_cast<std::uint8_t>(w[i] >> (8 * k));
    }
  }
};

// The order of the children matters: left fills words 0 to 7, right 8 to 15. Parents start from
// kIv with counter 0, whatever their place in the tree.
Output parent_output(const Words8& left, const Words8& right) {
  Words16 block;
  std::copy(left.begin(), left.end(), block.begin());
  std::copy(right.begin(), right.end(), block.begin() + 8);
  return Output{kIv, block, 0, static_cast<std::uint32_t>(kBlockLen), kParent};
}

}  // namespace

std::string to_hex(const std::uint8_t* data, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

Blake3::Blake3() { chunk_.cv = kIv; }

// `total_chunks` counts the finished chunks including this one and must be at least 1. With 4
// (binary 100), the stack holds the pair 0-1 and chunk 2; chunk 3 merges with chunk 2, then with
// the pair, leaving one entry. The stack keeps one entry per set bit of the count.
void Blake3::push_chunk_cv(std::array<std::uint32_t, 8> cv, std::uint64_t total_chunks) {
  // Merge completed subtrees: one merge per trailing zero bit of the count.
  while ((total_chunks & 1) == 0) {
    cv = parent_output(stack_.back(), cv).chaining_value();
    stack_.pop_back();
    total_chunks >>= 1;
  }
  stack_.push_back(cv);
}

void Blake3::update(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    // Exactly 1024 bytes stay in chunk_, so finalize can still make them the root; byte 1025
    // pushes the chunk onto the stack.
    if (chunk_.len() == kChunkLen) {
      // The chunk is complete and more input follows: it is not the root.
      Output o{chunk_.cv, block_words(chunk_.block.data()), chunk_.counter,
               static_cast<std::uint32_t>(chunk_.block_len), kChunkEnd};
      std::uint64_t total = chunk_.counter + 1;
      push_chunk_cv(o.chaining_value(), total);
      chunk_ = Chunk{};
      chunk_.cv = kIv;
      chunk_.counter = total;
    }
    // Fill the block buffer; compress a full block only once more input
    // arrives, since the last block of a chunk carries the end flag.
    if (chunk_.block_len == kBlockLen) {
      // Only a chunk's first block carries the start flag. The end flag is never needed here,
      // because more input for the same chunk follows.
      std::uint32_t flags = chunk_.blocks_compressed == 0 ? kChunkStart : 0;
      chunk_.cv = first8(compress(chunk_.cv, block_words(chunk_.block.data()), chunk_.counter,
                                  static_cast<std::uint32_t>(kBlockLen), flags));
      ++chunk_.blocks_compressed;
      // Clearing the buffer leaves a short last block padded with zeros instead of old input.
      chunk_.block.fill(0);
      chunk_.block_len = 0;
    }
    // Limited to the room left in the block. As a chunk is a whole number of blocks, one step
    // cannot cross a chunk boundary either.
    std::size_t take = std::min(kBlockLen - chunk_.block_len, n);
    std::memcpy(chunk_.block.data() + chunk_.block_len, p, take);
    chunk_.block_len += take;
    p += take;
    n -= take;
  }
}

void Blake3::finalize(std::uint8_t* out, std::size_t n) const {
  std::uint32_t flags = kChunkEnd | (chunk_.blocks_compressed == 0 ? kChunkStart : 0);
  Output o{chunk_.cv, block_words(chunk_.block.data()), chunk_.counter, static_cast<std::uint32_t>(chunk_.block_len),
           flags};
  // Goes from the top of the stack, the most recent subtree, down to the oldest, with each entry
  // as the left child. For three chunks, the stack holds the pair 0-1 and chunk 2 becomes its
  // right sibling. kRoot is added only in root_bytes, so inner nodes never carry it.
  for (std::size_t i = stack_.size(); i-- > 0;) o = parent_output(stack_[i], o.chaining_value());
  o.root_bytes(out, n);
}

// The 32 bytes are the start of the extendable output, so they match the first 32 of a longer
// finalize.
std::array<std::uint8_t, 32> Blake3::digest() const {
  std::array<std::uint8_t, 32> out{};
  finalize(out.data(), out.size());
  return out;
}

std::string Blake3::hex() const {
  auto d = digest();
  return to_hex(d.data(), d.size());
}

std::string blake3_hex(std::string_view data) {
  Blake3 h;
  h.update(data);
  return h.hex();
}

}  // namespace quarvel_platform::hash
