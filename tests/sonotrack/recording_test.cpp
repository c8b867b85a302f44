// The recording keeps references to templates and expands them in fixed-size pieces.
#include "sonotrack/recording.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonotrack {
namespace {

struct Pieces {
  std::vector<size_t> sizes;
  std::vector<uint8_t> bytes;
};

Pieces expandAll(const Recording& r, size_t pieceSize) {
  Pieces p;
  const common::Error err = r.Expand(pieceSize, [&](const uint8_t* data, size_t n) {
    p.sizes.push_back(n);
    p.bytes.insert(p.bytes.end(), data, data + n);
    return common::Error();
  });
  EXPECT_FALSE(err) << err.Message();
  return p;
}

TEST(Recording, RepeatingTheLastTemplateOnlyRaisesItsCount) {
  Recording r;
  const auto a = r.AddTemplate({1, 2, 3});
  const auto b = r.AddTemplate({9});
  r.Append(a);
  r.Append(a, 4);
  r.Append(b);
  r.Append(a);
  EXPECT_EQ(r.ReferenceCount(), 3u);
  EXPECT_EQ(r.ByteCount(), 3u * 5 + 1 + 3);
}

TEST(Recording, ExpandsEveryReferenceInOrderInPiecesOfTheGivenSize) {
  Recording r;
  const auto a = r.AddTemplate({1, 2, 3});
  const auto b = r.AddTemplate({4, 5, 6, 7, 8});
  r.Append(a, 3);
  r.Append(b);
  r.Append(a);
  const std::vector<uint8_t> expected = {1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3};
  for (size_t pieceSize : {1u, 2u, 4u, 7u, 17u, 1000u}) {
    const Pieces p = expandAll(r, pieceSize);
    EXPECT_EQ(p.bytes, expected) << pieceSize;
    ASSERT_FALSE(p.sizes.empty());
    for (size_t i = 0; i + 1 < p.sizes.size(); ++i) EXPECT_EQ(p.sizes[i], pieceSize);
    EXPECT_EQ(p.sizes.back(), expected.size() - pieceSize * (p.sizes.size() - 1));
  }
}

TEST(Recording, AnEmptyRecordingExpandsToNoPiece) {
  Recording r;
  r.AddTemplate({1, 2});
  EXPECT_TRUE(expandAll(r, 4).sizes.empty());
}

TEST(Recording, ExpansionStopsAtTheFirstFailingPiece) {
  Recording r;
  r.Append(r.AddTemplate({1, 2, 3, 4}), 10);
  int calls = 0;
  const common::Error err = r.Expand(8, [&](const uint8_t*, size_t) {
    ++calls;
    return calls == 2 ? common::Error("disk full") : common::Error();
  });
  EXPECT_EQ(err.Message(), "disk full");
  EXPECT_EQ(calls, 2);
}

TEST(Recording, LongRecordingsOfManyTemplatesExpandInOrder) {
  // Enough references, with ids and repeats of several sizes, to fill more than one chunk of
  // packed references.
  Recording r;
  std::vector<Recording::TemplateId> ids;
  for (int t = 0; t < 300; ++t) ids.push_back(r.AddTemplate({static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8)}));
  std::vector<uint8_t> expected;
  uint32_t x = 1;
  for (int i = 0; i < 40000; ++i) {
    x = x * 1103515245u + 12345u;
    const Recording::TemplateId id = ids[(x >> 16) % ids.size()];
    const uint64_t repeat = (x & 0xC000) ? 1 : 120 + (x >> 8) % 20;  // counts of one and two bytes
    r.Append(id, repeat);
    for (uint64_t k = 0; k < repeat; ++k) {
      expected.push_back(static_cast<uint8_t>(id));
      expected.push_back(static_cast<uint8_t>(id >> 8));
    }
  }
  EXPECT_EQ(r.ByteCount(), expected.size());
  EXPECT_EQ(expandAll(r, 4096).bytes, expected);
}

TEST(Recording, RepeatCountsBeyondThirtyTwoBitsAreKeptWhole) {
  Recording r;
  r.Append(r.AddTemplate({0, 0}), (1ull << 32) + 5);
  EXPECT_EQ(r.ByteCount(), 2 * ((1ull << 32) + 5));
}

}  // namespace
}  // namespace sonotrack
