#pragma once
// A bounded channel between the prefetch thread and the reading thread.
// Either end can close: a sender then fails, a receiver drains what is left
// and then sees the end.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace quarvel_seismic_io::reader::internal {

template <typename T>
class BoundedChannel {
 public:
  explicit BoundedChannel(std::size_t capacity) : capacity_(capacity) {}

  // False when the receiving end is closed (the value is dropped).
  bool send(T value) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return receiver_closed_ || queue_.size() < capacity_; });
    if (receiver_closed_) return false;
    queue_.push_back(std::move(value));
    not_empty_.notify_one();
    return true;
  }

  // Nothing once the sending end is closed and the queue is drained.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return sender_closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    not_full_.notify_one();
    return value;
  }

  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
    not_empty_.notify_all();
  }

  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    queue_.clear();
    not_full_.notify_all();
  }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable not_full_, not_empty_;
  std::deque<T> queue_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

}  // namespace quarvel_seismic_io::reader::internal
