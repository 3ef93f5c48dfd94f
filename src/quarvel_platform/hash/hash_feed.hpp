#pragma once
// Large payloads hashed beside the work that produces them: every hasher of
// a set gets the same chunks, each on a thread of its own, out of a small
// ring of buffers that the producer fills. Between payloads (after drain)
// the producer may feed the hashers directly.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "quarvel_platform/hash/content_hash.hpp"

namespace quarvel_platform::hash {

class HashFeed {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{8} << 20;
  static constexpr std::size_t kRingSize = 4;

  // The hashers stay the caller's and must outlive the feed. Throws
  // std::system_error when a thread cannot start.
  explicit HashFeed(std::vector<ContentHasher>& hashers);
  HashFeed(const HashFeed&) = delete;
  HashFeed& operator=(const HashFeed&) = delete;
  ~HashFeed();

  // The buffer of the next chunk (kChunkBytes), once no hasher reads it any more.
  char* next_buffer();
  // The buffer from next_buffer now holds `n` bytes for the hashers.
  void publish(std::size_t n);
  // Copies `n` bytes in, chunk by chunk.
  void feed(const void* data, std::size_t n);
  // Feeds `n` zero bytes.
  void feed_zeros(std::uint64_t n);
  // Waits until every hasher has taken every published chunk.
  void drain();

 private:
  std::uint64_t least_consumed() const;
  void run(std::size_t i);
  void stop();

  std::vector<ContentHasher>& hashers_;
  std::array<std::unique_ptr<char[]>, kRingSize> ring_;
  std::array<std::size_t, kRingSize> sizes_{};
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::uint64_t published_ = 0;
  std::vector<std::uint64_t> consumed_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace quarvel_platform::hash
