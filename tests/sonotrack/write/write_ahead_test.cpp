// Writing a stream in whole pieces while the next one is filled: every byte in order, the
// pieces of the given size filled and written from aligned buffers, calls of one kind never
// overlapping, and the first failure ending it.
#include "sonotrack/write/write_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

namespace sonotrack {
namespace {

// The stream's byte at position `at`: a pattern that shows a byte out of place.
uint8_t streamByte(uint64_t at) { return static_cast<uint8_t>((at * 7 + (at >> 13)) & 0xFF); }

// A fill that produces the pattern and checks that no two calls overlap; it throws
// std::bad_alloc at the call whose piece starts at `throwAt` (when set).
struct PatternFill {
  uint64_t next = 0;  // position of the next byte to produce
  int calls = 0;
  std::vector<size_t> sizes;
  std::atomic<int> inside = 0;
  std::atomic<bool> overlapped = false;
  uint64_t throwAt = UINT64_MAX;

  void operator()(uint8_t* buffer, size_t n) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    ++calls;
    sizes.push_back(n);
    if (next == throwAt) {
      inside.fetch_sub(1);
      throw std::bad_alloc();
    }
    for (size_t i = 0; i < n; ++i) buffer[i] = streamByte(next + i);
    next += n;
    inside.fetch_sub(1);
  }
};

// A write that keeps what it gets, notes misaligned buffers and overlapping calls, and fails at
// call `failAt` (1-based; 0: never).
struct Collect {
  std::vector<uint8_t> bytes;
  std::vector<size_t> sizes;
  int calls = 0;
  int failAt = 0;
  bool misaligned = false;
  std::atomic<int> inside = 0;
  std::atomic<bool> overlapped = false;

  common::Error operator()(const uint8_t* data, size_t n) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    common::Error err = take(data, n);
    inside.fetch_sub(1);
    return err;
  }

 private:
  common::Error take(const uint8_t* data, size_t n) {
    ++calls;
    if (reinterpret_cast<uintptr_t>(data) % 4096 != 0) misaligned = true;
    if (calls == failAt) return common::Error("No space left on device");
    bytes.insert(bytes.end(), data, data + n);
    sizes.push_back(n);
    return {};
  }
};

common::Error run(uint64_t total, size_t pieceSize, PatternFill& fill, Collect& write) {
  return WriteAhead(
      total, pieceSize, [&fill](uint8_t* b, size_t n) { fill(b, n); },
      [&write](const uint8_t* d, size_t n) { return write(d, n); });
}

TEST(WriteAhead, WritesEveryByteInOrderInWholePiecesFromAlignedBuffers) {
  const struct {
    uint64_t total;
    size_t pieceSize;
  } cases[] = {
      {1, 4096},          {4096, 4096},           {4097, 4096},      {1000, 7},
      {200000, 100000},   {3 * 65536 + 5, 131072}, {(10u << 20) + 3, 1u << 20},
      {(4u << 20), 1u << 20},
  };
  for (const auto& c : cases) {
    PatternFill fill;
    Collect write;
    ASSERT_FALSE(run(c.total, c.pieceSize, fill, write)) << c.total << " " << c.pieceSize;
    ASSERT_EQ(write.bytes.size(), c.total) << c.total << " " << c.pieceSize;
    for (uint64_t at = 0; at < c.total; ++at) {
      ASSERT_EQ(write.bytes[at], streamByte(at)) << "byte " << at << " of " << c.total;
    }
    const size_t pieces = static_cast<size_t>((c.total + c.pieceSize - 1) / c.pieceSize);
    ASSERT_EQ(write.sizes.size(), pieces) << c.total << " " << c.pieceSize;
    for (size_t i = 0; i + 1 < pieces; ++i) EXPECT_EQ(write.sizes[i], c.pieceSize);
    EXPECT_EQ(write.sizes.back(), c.total - c.pieceSize * (pieces - 1));
    EXPECT_EQ(fill.sizes, write.sizes) << "each piece filled in one call";
    EXPECT_FALSE(write.misaligned) << c.total << " " << c.pieceSize;
    EXPECT_FALSE(fill.overlapped) << "fill is called one call at a time";
    EXPECT_FALSE(write.overlapped) << "write is called one call at a time";
  }
}

TEST(WriteAhead, NothingAtAllWritesNothing) {
  PatternFill fill;
  Collect write;
  EXPECT_FALSE(run(0, 4096, fill, write));
  EXPECT_EQ(fill.calls, 0);
  EXPECT_EQ(write.calls, 0);
  EXPECT_EQ(run(10, 0, fill, write).Message(), "writing in pieces of 0 bytes");
  EXPECT_EQ(write.calls, 0);
}

TEST(WriteAhead, TheFirstFailingWriteEndsItWithNothingWrittenAfterIt) {
  const uint64_t pieceSize = 8192, pieces = 40;
  for (int failing : {1, 2, 3, 17, 40}) {
    PatternFill fill;
    Collect write;
    write.failAt = failing;
    EXPECT_EQ(run(pieces * pieceSize, pieceSize, fill, write).Message(), "No space left on device")
        << failing;
    EXPECT_EQ(write.calls, failing) << "no write after the failing one";
    EXPECT_EQ(write.bytes.size(), (failing - 1) * pieceSize);
    // At most the piece after the failing one was filled ahead.
    EXPECT_LE(fill.next, (failing + 1) * pieceSize) << failing;
    EXPECT_FALSE(write.overlapped);
  }
}

TEST(WriteAhead, AFillOutOfMemoryEndsItBeforeItsPieceIsWritten) {
  const uint64_t pieceSize = 65536, pieces = 12;
  for (uint64_t failingPiece : {0u, 1u, 5u, 11u}) {
    PatternFill fill;
    fill.throwAt = failingPiece * pieceSize;
    Collect write;
    EXPECT_EQ(run(pieces * pieceSize, pieceSize, fill, write).Message(), "out of memory");
    EXPECT_EQ(write.sizes.size(), failingPiece) << "every piece before it, and no other";
    for (size_t at = 0; at < write.bytes.size(); ++at) ASSERT_EQ(write.bytes[at], streamByte(at));
  }
}

}  // namespace
}  // namespace sonotrack
