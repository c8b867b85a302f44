// A bounded channel between two threads: values sent on one side come out on the other in the
// order sent. Sending waits while the channel is full, receiving while it is empty; after Close
// receiving drains what is left and then reports the end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace sonotrack {

template <class T>
class WorkChannel {
 public:
  explicit WorkChannel(size_t capacity) : capacity_(capacity) {}

  void Send(T value) {
    std::unique_lock lock(mutex_);
    notFull_.wait(lock, [&] { return queue_.size() < capacity_; });
    queue_.push_back(std::move(value));
    notEmpty_.notify_one();
  }

  // The next value; none once the channel is closed and empty.
  std::optional<T> Receive() {
    std::unique_lock lock(mutex_);
    notEmpty_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    notFull_.notify_one();
    return value;
  }

  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    notEmpty_.notify_all();
  }

 private:
  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable notFull_, notEmpty_;
  std::deque<T> queue_;
  bool closed_ = false;
};

}  // namespace sonotrack
