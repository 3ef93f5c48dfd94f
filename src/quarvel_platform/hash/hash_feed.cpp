#include "quarvel_platform/hash/hash_feed.hpp"

#include <algorithm>
#include <cstring>

namespace quarvel_platform::hash {

HashFeed::HashFeed(std::vector<ContentHasher>& hashers) : hashers_(hashers), consumed_(hashers.size(), 0) {
  for (auto& b : ring_) b = std::make_unique_for_overwrite<char[]>(kChunkBytes);
  try {
    for (std::size_t i = 0; i < hashers_.size(); ++i) workers_.emplace_back([this, i] { run(i); });
  } catch (...) {
    stop();
    throw;
  }
}

HashFeed::~HashFeed() { stop(); }

char* HashFeed::next_buffer() {
  std::unique_lock lock(mutex_);
  done_cv_.wait(lock, [&] { return published_ - least_consumed() < kRingSize; });
  return ring_[published_ % kRingSize].get();
}

void HashFeed::publish(std::size_t n) {
  {
    std::lock_guard lock(mutex_);
    sizes_[published_ % kRingSize] = n;
    ++published_;
  }
  work_cv_.notify_all();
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

void HashFeed::feed_zeros(std::uint64_t n) {
  while (n > 0) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunkBytes));
    std::memset(next_buffer(), 0, k);
    publish(k);
    n -= k;
  }
}

void HashFeed::drain() {
  std::unique_lock lock(mutex_);
  done_cv_.wait(lock, [&] { return least_consumed() == published_; });
}

std::uint64_t HashFeed::least_consumed() const {
  std::uint64_t least = published_;
  for (std::uint64_t c : consumed_) least = std::min(least, c);
  return least;
}

void HashFeed::run(std::size_t i) {
  for (;;) {
    const char* data = nullptr;
    std::size_t n = 0;
    {
      std::unique_lock lock(mutex_);
      work_cv_.wait(lock, [&] { return stopping_ || consumed_[i] < published_; });
      if (consumed_[i] == published_) return;  // stopping, nothing left
      data = ring_[consumed_[i] % kRingSize].get();
      n = sizes_[consumed_[i] % kRingSize];
    }
    hashers_[i].raw(data, n);
    {
      std::lock_guard lock(mutex_);
      ++consumed_[i];
    }
    done_cv_.notify_all();
  }
}

void HashFeed::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  for (auto& w : workers_) w.join();
  workers_.clear();
}

}  // namespace quarvel_platform::hash
