#pragma once
// BLAKE3 (the default hash mode, portable code): the digest behind seismic
// source, pipeline and artifact identities.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel_platform::hash {

// Incremental BLAKE3; feeding in pieces equals feeding the concatenation.
class Blake3 {
 public:
  Blake3();
  void update(const void* data, std::size_t n);
  void update(std::string_view s) { update(s.data(), s.size()); }
  // The first `n` bytes of the extendable output (32 is the usual digest).
  // Does not change the state: more input may follow.
  void finalize(std::uint8_t* out, std::size_t n) const;
  std::array<std::uint8_t, 32> digest() const;
  // The 32-byte digest as 64 lowercase hexadecimal digits.
  std::string hex() const;

 private:
  struct Chunk {
    std::array<std::uint32_t, 8> cv;
    std::uint64_t counter = 0;
    std::array<std::uint8_t, 64> block{};
    std::size_t block_len = 0;
    std::size_t blocks_compressed = 0;
    std::size_t len() const { return 64 * blocks_compressed + block_len; }
  };
  void push_chunk_cv(std::array<std::uint32_t, 8> cv, std::uint64_t total_chunks);

  Chunk chunk_;
  std::vector<std::array<std::uint32_t, 8>> stack_;
};

std::string blake3_hex(std::string_view data);

// Lowercase hexadecimal text of bytes.
std::string to_hex(const std::uint8_t* data, std::size_t n);

}  // namespace quarvel_platform::hash
