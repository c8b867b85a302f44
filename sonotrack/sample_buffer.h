// Buffers of samples and pulse values that are written right after they grow: growing them
// leaves the new elements uninitialised instead of zeroing them first, which on a long
// recording would double the memory traffic.
#pragma once

#include <memory>
#include <vector>

namespace sonotrack {

template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  // Value-initialisation (resize) leaves the element as it is; anything else constructs.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using SampleBuffer = std::vector<T, UninitialisedAllocator<T>>;

}  // namespace sonotrack
