// The recording keeps references to timed templates and expands them in fixed-size pieces,
// each template placed on the samples of the output rate at the time where it starts.
#include "sonotrack/recording.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonotrack {
namespace {

struct Pieces {
  std::vector<size_t> sizes;
  std::vector<uint8_t> bytes;
};

Pieces expandAll(const Recording& r, size_t pieceSize, std::span<const uint8_t> prefix = {}) {
  Pieces p;
  const common::Error err = r.Expand(pieceSize, prefix, [&](const uint8_t* data, size_t n) {
    p.sizes.push_back(n);
    p.bytes.insert(p.bytes.end(), data, data + n);
    return common::Error();
  });
  EXPECT_FALSE(err) << err.Message();
  return p;
}

// A template of one tick per value.
Recording::TemplateId add(Recording& r, std::initializer_list<int16_t> values) {
  std::vector<SampleRun> runs;
  for (int16_t v : values) runs.push_back({v, 1});
  return r.AddTemplate(runs);
}

// The 16-bit little-endian bytes of `values`.
std::vector<uint8_t> le16(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(static_cast<unsigned>(v) >> 8));
  }
  return out;
}

TEST(Recording, RepeatingTheLastTemplateOnlyRaisesItsCount) {
  Recording r;
  const auto a = add(r, {1, 2, 3});
  const auto b = add(r, {9});
  ASSERT_FALSE(r.Append(a));
  ASSERT_FALSE(r.Append(a, 4));
  ASSERT_FALSE(r.Append(b));
  ASSERT_FALSE(r.Append(a));
  EXPECT_EQ(r.ReferenceCount(), 3u);
  EXPECT_EQ(r.SampleCount(), 3u * 5 + 1 + 3);
  EXPECT_EQ(r.ByteCount(), 2 * (3u * 5 + 1 + 3));
}

TEST(Recording, ExpandsEveryReferenceInOrderInPiecesOfTheGivenSize) {
  Recording r;
  const auto a = add(r, {1, 2, 3});
  const auto b = add(r, {4, 5, 6, 7, -8});
  ASSERT_FALSE(r.Append(a, 3));
  ASSERT_FALSE(r.Append(b));
  ASSERT_FALSE(r.Append(a));
  const std::vector<uint8_t> expected = le16({1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, -8, 1, 2, 3});
  for (size_t pieceSize : {1u, 2u, 4u, 7u, 17u, 1000u}) {
    const Pieces p = expandAll(r, pieceSize);
    EXPECT_EQ(p.bytes, expected) << pieceSize;
    ASSERT_FALSE(p.sizes.empty());
    for (size_t i = 0; i + 1 < p.sizes.size(); ++i) EXPECT_EQ(p.sizes[i], pieceSize);
    EXPECT_EQ(p.sizes.back(), expected.size() - pieceSize * (p.sizes.size() - 1));
  }
}

TEST(Recording, APrefixFillsTheFrontOfTheFirstPiece) {
  Recording r;
  ASSERT_FALSE(r.Append(add(r, {0x0101, 0x0202}), 3));
  const uint8_t prefix[] = {0xAA, 0xBB, 0xCC};
  const Pieces p = expandAll(r, 4, prefix);
  EXPECT_EQ(p.sizes, (std::vector<size_t>{4, 4, 4, 3}));
  std::vector<uint8_t> expected = {0xAA, 0xBB, 0xCC};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), {1, 1, 2, 2});
  EXPECT_EQ(p.bytes, expected);

  Recording empty;
  const Pieces alone = expandAll(empty, 4, prefix);
  EXPECT_EQ(alone.sizes, (std::vector<size_t>{3}));
}

TEST(Recording, AnEmptyRecordingExpandsToNoPiece) {
  Recording r;
  add(r, {1, 2});
  EXPECT_TRUE(expandAll(r, 4).sizes.empty());
}

TEST(Recording, ExpansionStopsAtTheFirstFailingPiece) {
  Recording r;
  ASSERT_FALSE(r.Append(add(r, {1, 2, 3, 4}), 10));
  int calls = 0;
  const common::Error err = r.Expand(8, {}, [&](const uint8_t*, size_t) {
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
  for (int t = 0; t < 300; ++t) ids.push_back(add(r, {static_cast<int16_t>(t), static_cast<int16_t>(t >> 8)}));
  std::vector<uint8_t> expected;
  uint32_t x = 1;
  for (int i = 0; i < 40000; ++i) {
    x = x * 1103515245u + 12345u;
    const Recording::TemplateId id = ids[(x >> 16) % ids.size()];
    const uint64_t repeat = (x & 0xC000) ? 1 : 120 + (x >> 8) % 20;  // counts of one and two bytes
    ASSERT_FALSE(r.Append(id, repeat));
    for (uint64_t k = 0; k < repeat; ++k) {
      // Two samples: the id, then its high byte.
      expected.insert(expected.end(), {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                                       static_cast<uint8_t>(id >> 8), 0});
    }
  }
  EXPECT_EQ(r.ByteCount(), expected.size());
  EXPECT_EQ(expandAll(r, 4096).bytes, expected);
}

TEST(Recording, RunsOfDataBytesExpandEachByteThroughItsTemplate) {
  // Template 5 + b holds the two samples b and -b; runs long enough to cross chunks of packed
  // references are mixed with single references.
  Recording r;
  const auto other = add(r, {7});
  for (int i = 0; i < 4; ++i) add(r, {9});
  for (int b = 0; b < 256; ++b) add(r, {static_cast<int16_t>(b), static_cast<int16_t>(-b)});
  std::vector<uint8_t> expected;
  auto expectBytes = [&](const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
      const std::vector<uint8_t> s = le16({b, -b});
      expected.insert(expected.end(), s.begin(), s.end());
    }
  };
  uint32_t x = 7;
  for (size_t len : {1u, 3u, 100000u, 0u, 128u, 70000u}) {
    std::vector<uint8_t> bytes(len);
    for (auto& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    ASSERT_FALSE(r.AppendBytes(5, bytes));
    expectBytes(bytes);
    ASSERT_FALSE(r.Append(other, 2));
    for (int k = 0; k < 2; ++k) expected.insert(expected.end(), {7, 0});
  }
  EXPECT_EQ(r.ByteCount(), expected.size());
  EXPECT_EQ(expandAll(r, 65536).bytes, expected);
}

TEST(Recording, ARunOfDataBytesNeeds256Templates) {
  Recording r;
  for (int b = 0; b < 256; ++b) add(r, {1});
  const uint8_t bytes[] = {1, 2};
  EXPECT_FALSE(r.AppendBytes(0, bytes));
  EXPECT_EQ(r.AppendBytes(1, bytes).Message(), "no sample templates 1 to 256");
  EXPECT_EQ(r.AppendBytes(300, bytes).Message(), "no sample templates 300 to 555");
  EXPECT_EQ(r.SampleCount(), 2u);
}

TEST(Recording, RepeatCountsBeyondThirtyTwoBitsAreKeptWhole) {
  Recording r;
  ASSERT_FALSE(r.Append(add(r, {0, 0}), (1ull << 32) + 5));
  EXPECT_EQ(r.ByteCount(), 4 * ((1ull << 32) + 5));
}

TEST(Recording, RefusesATemplateIdItNeverGave) {
  Recording r;
  const auto a = add(r, {1});
  EXPECT_EQ(r.Append(a + 1).Message(), "no sample template 1");
  EXPECT_EQ(r.Append(1000000).Message(), "no sample template 1000000");
  EXPECT_EQ(r.ReferenceCount(), 0u);
  EXPECT_EQ(r.ByteCount(), 0u);
}

TEST(Recording, TemplatesArePlacedWhereTheyStartSoTheFractionCarriesOver) {
  // At 22050 Hz a tick is half a sample, and an edge halfway between two samples goes to the
  // later one. Template a lasts 3 ticks, b 1 tick.
  Recording r(22050);
  const SampleRun aRun{100, 3};
  const SampleRun bRun{-100, 1};
  const auto a = r.AddTemplate({&aRun, 1});
  const auto b = r.AddTemplate({&bRun, 1});
  ASSERT_FALSE(r.Append(a));
  ASSERT_FALSE(r.Append(b));
  ASSERT_FALSE(r.Append(a));
  ASSERT_FALSE(r.Append(b, 3));
  // Ticks a [0,3) -> samples [0,2); b [3,4) -> [2,2), no sample; a [4,7) -> [2,4);
  // b [7,8) -> [4,4), b [8,9) -> [4,5), b [9,10) -> [5,5).
  EXPECT_EQ(r.SampleCount(), 5u);
  EXPECT_EQ(expandAll(r, 64).bytes, le16({100, 100, 100, 100, -100}));
}

}  // namespace
}  // namespace sonotrack
