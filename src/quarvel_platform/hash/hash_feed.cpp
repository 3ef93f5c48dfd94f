/*
 * Spreads one ordered stream of chunks over worker threads, one for each hasher and one for the
 * sink if given. The producer fills a small circular queue, and each worker goes through it at its
 * own pace, counting the entries it has taken. The slowest count decides when slots, ring buffers
 * and owners are released, so a slow consumer holds the producer back. One mutex guards the queue
 * and counts, while hashing and sink calls run outside it.
 */
#include "quarvel_platform/hash/hash_feed.hpp"

#include <algorithm>
#include <cstring>

namespace quarvel_platform::hash {

namespace {

// Zeros are hashed from here, a block at a time, instead of from a cleared
// buffer; never written, so it stays in .bss and reads the zero page.
constexpr std::size_t kZeroBlock = std::size_t{64} << 10;
alignas(64) char zero_block[kZeroBlock];

}  // namespace

HashFeed::HashFeed(std::vector<ContentHasher>& hashers, Sink* sink)
    : hashers_(hashers), sink_(sink), consumed_(hashers.size() + (sink ? 1 : 0), 0) {
  for (auto& b : ring_) b = std::make_unique_for_overwrite<char[]>(kChunkBytes);
  try {
    for (std::size_t i = 0; i < consumed_.size(); ++i) workers_.emplace_back([this, i] { run(i); });
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable thread ends
    // the program, so workers already started are joined here.
    stop();
    throw;
  }
}

HashFeed::~HashFeed() { stop(); }

std::uint64_t HashFeed::least_consumed() const {
  // Starting from published_ makes a feed without consumers count as caught up, so nothing waits.
  std::uint64_t least = published_;
  for (std::uint64_t c : consumed_) least = std::min(least, c);
  return least;
}

void HashFeed::push(Entry e, std::unique_lock<std::mutex>& lock) {
  done_cv_.wait(lock, [&] { return published_ - least_consumed() < kQueueSize; });
  // With 4 slots, entry 4 goes into slot 0, once every consumer is past entry 0.
  queue_[published_ % kQueueSize] = std::move(e);
  ++published_;
  lock.unlock();
  work_cv_.notify_all();
}

char* HashFeed::next_buffer() {
  std::unique_lock lock(mutex_);
  const std::size_t r = copies_ % kRingSize;
  done_cv_.wait(lock, [&] { return published_ - least_consumed() < kQueueSize && least_consumed() >= ring_user_[r]; });
  return ring_[r].get();
}

void HashFeed::publish(std::size_t n) {
  std::unique_lock lock(mutex_);
  const std::size_t r = copies_++ % kRingSize;
  // Entries are numbered from 0, so the first chunk stores 1 and its buffer is free again once
  // every count reaches 1.
  ring_user_[r] = published_ + 1;
  push(Entry{ring_[r].get(), n, false, nullptr}, lock);
}

void HashFeed::feed(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const std::size_t k = std::min(n, kChunkBytes);
    std::memcpy(next_buffer(), p, k);
    publish(k);
    p += k;
    n -= k;
  }
}

void HashFeed::feed_shared(std::shared_ptr<const void> owner, const void* data, std::size_t n) {
  if (n == 0) return;
  std::unique_lock lock(mutex_);
  push(Entry{static_cast<const char*>(data), n, false, std::move(owner)}, lock);
}

void HashFeed::feed_zeros(std::uint64_t n) {
  if (n == 0) return;
  std::unique_lock lock(mutex_);
  push(Entry{nullptr, n, true, nullptr}, lock);
}

void HashFeed::drain() {
  std::unique_lock lock(mutex_);
  done_cv_.wait(lock, [&] { return least_consumed() == published_; });
}

void HashFeed::run(std::size_t consumer) {
  const bool is_sink = consumer == hashers_.size();
  for (;;) {
    Entry e;
    {
      std::unique_lock lock(mutex_);
      work_cv_.wait(lock, [&] { return stopping_ || consumed_[consumer] < published_; });
      if (consumed_[consumer] == published_) return;  // stopping, nothing left
      const Entry& q = queue_[consumed_[consumer] % kQueueSize];
      // The owner stays in the queue: the slot is not reused before this consumer's count moves,
      // so the plain pointer stays valid.
      e.data = q.data;
      e.size = q.size;
      e.zeros = q.zeros;
    }
    if (is_sink) {
      if (e.zeros) {
        sink_->skip(e.size);
      } else {
        sink_->write(e.data, static_cast<std::size_t>(e.size));
      }
    } else if (e.zeros) {
      // A run of 100 KiB is hashed as 64 KiB, then 36 KiB.
      for (std::uint64_t left = e.size; left > 0;) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, kZeroBlock));
        hashers_[consumer].raw(zero_block, k);
        left -= k;
      }
    } else {
      hashers_[consumer].raw(e.data, static_cast<std::size_t>(e.size));
    }
    // The last consumer of an entry lets its owner go (outside the lock: the
    // owner's release may hand the buffer back to its producer).
    std::shared_ptr<const void> released;
    {
      std::lock_guard lock(mutex_);
      const std::uint64_t before = least_consumed();
      ++consumed_[consumer];
      if (least_consumed() > before) released = std::move(queue_[before % kQueueSize].owner);
    }
    released.reset();
    done_cv_.notify_all();
  }
}

void HashFeed::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  // Workers take everything already published before they return, so the joins wait for queued
  // work.
  for (auto& w : workers_) w.join();
  workers_.clear();
  for (Entry& e : queue_) e.owner.reset();
}

}  // namespace quarvel_platform::hash
