#pragma once
// Large payloads hashed beside the work that produces them: every hasher of
// a set gets the same chunks in order, each on a thread of its own, and so
// does an optional sink (a second copy of the payload being written, say).
// A chunk is either copied into a small ring of buffers, or handed over with
// the buffer's owner, which the feed holds until every consumer is done with
// it, so a producer that gives its buffers away copies nothing. Between
// payloads (after drain) the producer may feed the hashers directly.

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
  // Chunks published and not yet taken by every consumer, copied or handed over.
  static constexpr std::size_t kQueueSize = 4;

  // The other consumer of the stream: chunks in order on a thread of its
  // own, runs of zeros as skips. It keeps its own failures.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void write(const char* data, std::size_t n) = 0;
    virtual void skip(std::uint64_t n) = 0;
  };

  // The hashers and the sink stay the caller's and must outlive the feed.
  // Throws std::system_error when a thread cannot start.
  explicit HashFeed(std::vector<ContentHasher>& hashers, Sink* sink = nullptr);
  HashFeed(const HashFeed&) = delete;
  HashFeed& operator=(const HashFeed&) = delete;
  ~HashFeed();

  // The buffer of the next chunk (kChunkBytes), once no consumer reads it any more.
  char* next_buffer();
  // The buffer from next_buffer now holds `n` bytes for the consumers.
  void publish(std::size_t n);
  // Copies `n` bytes in, chunk by chunk.
  void feed(const void* data, std::size_t n);
  // Hands over `n` bytes at `data` without copying them; `owner` keeps them
  // alive and unchanged until every consumer has taken them.
  void feed_shared(std::shared_ptr<const void> owner, const void* data, std::size_t n);
  // `n` zero bytes.
  void feed_zeros(std::uint64_t n);
  // Waits until every consumer has taken every published chunk.
  void drain();

 private:
  struct Entry {
    const char* data = nullptr;
    std::uint64_t size = 0;
    bool zeros = false;
    std::shared_ptr<const void> owner;
  };

  // Both with mutex_ held.
  std::uint64_t least_consumed() const;
  void push(Entry e, std::unique_lock<std::mutex>& lock);
  void run(std::size_t consumer);
  void stop();

  std::vector<ContentHasher>& hashers_;
  Sink* sink_ = nullptr;
  std::array<std::unique_ptr<char[]>, kRingSize> ring_;
  // The entry that last used each ring buffer, plus one (0: never used).
  std::array<std::uint64_t, kRingSize> ring_user_{};
  std::uint64_t copies_ = 0;
  std::array<Entry, kQueueSize> queue_;
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::uint64_t published_ = 0;
  std::vector<std::uint64_t> consumed_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace quarvel_platform::hash
