// Memory for the large buffers that a recording streams through on its way between threads: one
// block, on Linux in huge pages where the kernel gives them (a file read into it, and the threads
// reading it after, then miss the address translation caches a few times instead of once every
// 4 KiB), else as any other memory. Cut into buffers of a fixed size that never grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sonotrack {

class StreamMemory {
 public:
  // `count` buffers of `size` 16-bit values each.
  StreamMemory(size_t count, size_t size);
  int16_t* Buffer(size_t k) { return base_.get() + k * size_; }

 private:
  struct Free {
    void operator()(int16_t* p) const;
  };
  std::unique_ptr<int16_t, Free> base_;
  size_t size_;
};

// Values in one of StreamMemory's buffers: a size within its fixed capacity.
class StreamBuffer {
 public:
  StreamBuffer() = default;
  StreamBuffer(int16_t* data, size_t capacity) : data_(data), capacity_(capacity) {}
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  int16_t* data() { return data_; }
  const int16_t* data() const { return data_; }
  void clear() { size_ = 0; }
  // At most the capacity.
  void resize(size_t n) { size_ = n < capacity_ ? n : capacity_; }

 private:
  int16_t* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace sonotrack
