// A growable buffer of samples or pulse values that are written right after it grows: growing
// leaves the new elements as they are (std::vector would set each one, and on a long recording
// that is a pass over all of it for nothing). Only for trivially copyable values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace sonotrack {

template <class T>
class SampleBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using value_type = T;  // lets std::span deduce its element type from a buffer

  SampleBuffer() = default;
  SampleBuffer(const SampleBuffer& o) { *this = o; }
  SampleBuffer& operator=(const SampleBuffer& o) {
    if (this != &o) {
      resize(o.size_);
      if (size_ > 0) std::memcpy(data_.get(), o.data_.get(), size_ * sizeof(T));
    }
    return *this;
  }
  SampleBuffer(SampleBuffer&& o) noexcept { swap(o); }
  SampleBuffer& operator=(SampleBuffer&& o) noexcept {
    SampleBuffer gone;
    gone.swap(o);
    swap(gone);
    return *this;
  }
  void swap(SampleBuffer& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T* begin() { return data_.get(); }
  T* end() { return data_.get() + size_; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void clear() { size_ = 0; }
  // New elements are left unset.
  void resize(size_t n) {
    reserve(n);
    size_ = n;
  }
  void reserve(size_t n) {
    if (n <= capacity_) return;
    const size_t grown = std::max(n, 2 * capacity_);
    std::unique_ptr<T[]> bigger(new T[grown]);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(bigger);
    capacity_ = grown;
  }
  void push_back(T v) {
    if (size_ == capacity_) reserve(size_ + 1);
    data_[size_++] = v;
  }

 private:
  std::unique_ptr<T[]> data_;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace sonotrack
