#pragma once
// Buffers of one length that a producer hands on (to a writer, to the
// streamed hash) and gets back once their last holder lets them go: a
// buffer is a shared_ptr whose release returns it to the pool, so a
// pipeline reuses a few buffers instead of copying into its own. Buffers
// are not cleared: whoever takes one writes it whole before reading it. The
// pool lives as long as any of its buffers.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "quarvel_platform/memory/huge_pages.hpp"

namespace quarvel_platform::memory {

template <typename T>
class BufferPool : public std::enable_shared_from_this<BufferPool<T>> {
 public:
  // Make it with std::make_shared. Buffers of 2 MiB or more are asked for
  // huge pages before their first touch.
  explicit BufferPool(std::size_t length) : length_(length) {}

  std::size_t length() const { return length_; }

  // A free buffer, or a new one (std::bad_alloc when there is no room).
  std::shared_ptr<T[]> acquire() {
    std::unique_ptr<T[]> buffer;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        buffer = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!buffer) {
      buffer = std::make_unique_for_overwrite<T[]>(length_);
      advise_huge_pages(buffer.get(), length_ * sizeof(T), Prefault::No);
    }
    return {buffer.release(), [pool = this->shared_from_this()](T* p) { pool->give_back(p); }};
  }

 private:
  void give_back(T* p) noexcept {
    std::unique_ptr<T[]> buffer(p);
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
      free_.push_back(std::move(buffer));
    } catch (...) {
      // freed instead of kept
    }
  }

  std::size_t length_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<T[]>> free_;
};

}  // namespace quarvel_platform::memory
