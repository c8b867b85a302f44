/*
 * Gets one uninitialised block for all the buffers, aligned to huge pages on Linux, with malloc as
 * the fallback.
 */
#include "sonotrack/read/stream_memory.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sonotrack {

#if defined(__linux__)
namespace {

constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace
#endif

StreamMemory::StreamMemory(size_t count, size_t size) : size_(size) {
  const size_t bytes = count * size * sizeof(int16_t);
  void* p = nullptr;
#if defined(__linux__)
  // Whole huge pages, asked for; the kernel may still give small ones.
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  // aligned_alloc wants a multiple of the alignment: 3 MiB becomes 4 MiB.
  if (rounded > 0) p = std::aligned_alloc(kHugePage, rounded);
  if (p) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  // One byte for an empty request, since malloc(0) may return null and so throw below.
  if (!p) p = std::malloc(bytes > 0 ? bytes : 1);
  if (!p) throw std::bad_alloc();
  base_.reset(static_cast<int16_t*>(p));
}

// std::free fits both malloc and aligned_alloc.
void StreamMemory::Free::operator()(int16_t* p) const { std::free(p); }

}  // namespace sonotrack
