// The recording keeps references to timed templates and expands them in reads of any size,
// each template placed on the samples of the output rate at the time where it starts.
#include "sonotrack/write/recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace sonotrack {
namespace {

struct Pieces {
  std::vector<size_t> sizes;
  std::vector<uint8_t> bytes;
};

// Reads the whole expansion in reads of `pieceSize` bytes.
Pieces expandAll(const Recording& r, size_t pieceSize, std::span<const uint8_t> prefix = {}) {
  Pieces p;
  Recording::Expansion e = r.Expand(prefix);
  std::vector<uint8_t> piece(pieceSize);
  while (e.Left() > 0) {
    const uint64_t left = e.Left();
    const size_t n = e.Read(piece.data(), piece.size());
    EXPECT_EQ(n, std::min<uint64_t>(left, pieceSize));
    EXPECT_EQ(e.Left(), left - n);
    if (n == 0) break;
    p.sizes.push_back(n);
    p.bytes.insert(p.bytes.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(n));
  }
  EXPECT_EQ(e.Read(piece.data(), piece.size()), 0u) << "nothing behind the end";
  return p;
}

// A template of one tick per value.
Recording::TemplateId add(Recording& r, std::initializer_list<int16_t> values) {
  std::vector<SampleRun> runs;
  for (int16_t v : values) runs.push_back({v, 1});
  return r.AddTemplate(runs);
}

// The 16-bit little-endian bytes of `values`.
std::vector<uint8_t> le16(const std::vector<int>& values) {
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

TEST(Recording, ASuffixFollowsTheLastByteInAnyReadSize) {
  Recording r;
  ASSERT_FALSE(r.Append(add(r, {0x0101, 0x0202}), 2));
  const uint8_t prefix[] = {0xAA, 0xBB, 0xCC};
  const uint8_t suffix[] = {0xEE};
  const std::vector<uint8_t> expected = {0xAA, 0xBB, 0xCC, 1, 1, 2, 2, 1, 1, 2, 2, 0xEE};
  for (size_t readSize : {1u, 2u, 5u, 11u, 12u, 100u}) {
    Recording::Expansion e = r.Expand(prefix, suffix);
    EXPECT_EQ(e.Left(), expected.size());
    std::vector<uint8_t> got, piece(readSize);
    while (e.Left() > 0) {
      const size_t n = e.Read(piece.data(), piece.size());
      ASSERT_GT(n, 0u);
      got.insert(got.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(n));
    }
    EXPECT_EQ(got, expected) << readSize;
  }
}

// The samples of a recording of `runs` (value, ticks) at `rate`, 16-bit, placed by their own
// rule: the edge at tick t lands on the sample nearest t * rate / 44100, halfway going later.
std::vector<uint8_t> placedSamples(const std::vector<SampleRun>& runs, uint64_t rate) {
  auto edge = [rate](uint64_t t) { return (t * rate * 2 + 44100) / 88200; };
  std::vector<int> values;
  uint64_t tick = 0;
  for (const SampleRun& run : runs) {
    for (uint64_t s = edge(tick); s < edge(tick + run.Ticks); ++s) values.push_back(run.Value);
    tick += run.Ticks;
  }
  return le16(values);
}

TEST(Recording, LongRepeatsAndRunsOfBytesArePlacedWhereEachCopyStartsAtEveryRate) {
  // Templates of 3, 5 and 16 ticks repeated thousands of times: at rates with several phases
  // each copy starts at another phase, and the copies come round to the same phase again.
  // With `large`, a template too big for the kept renders at every phase (never appended)
  // makes every copy rendered afresh.
  for (bool large : {false, true}) {
    for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 88200u}) {
      Recording r(rate);
      const std::vector<SampleRun> a = {{1000, 1}, {-1000, 2}};
      const std::vector<SampleRun> b = {{7, 4}, {-7, 1}};
      const std::vector<SampleRun> c = {{300, 9}, {-300, 7}};
      const auto ta = r.AddTemplate(a), tb = r.AddTemplate(b), tc = r.AddTemplate(c);
      const auto bytes0 = r.AddTemplate(a);
      for (int v = 1; v < 256; ++v) {
        const SampleRun run[] = {{static_cast<int16_t>(v), static_cast<uint32_t>(v % 7 + 1)},
                                 {static_cast<int16_t>(-v), 3}};
        r.AddTemplate(run);
      }
      if (large) {
        const SampleRun second{5, 44100 * 100};
        r.AddTemplate({&second, 1});
      }
      std::vector<SampleRun> timeline;
      auto append = [&](Recording::TemplateId id, const std::vector<SampleRun>& runs,
                        uint64_t repeat) {
        ASSERT_FALSE(r.Append(id, repeat));
        for (uint64_t k = 0; k < repeat; ++k) timeline.insert(timeline.end(), runs.begin(), runs.end());
      };
      append(ta, a, 5000);
      append(tb, b, 1);
      append(tc, c, 3001);
      append(ta, a, 2);
      append(tb, b, 7777);
      std::vector<uint8_t> data;
      for (int i = 0; i < 5000; ++i) data.push_back(static_cast<uint8_t>(i * 31 + i / 256));
      ASSERT_FALSE(r.AppendBytes(bytes0, data));
      for (uint8_t v : data) {
        if (v == 0) {
          timeline.insert(timeline.end(), a.begin(), a.end());
        } else {
          timeline.push_back({static_cast<int16_t>(v), static_cast<uint32_t>(v % 7 + 1)});
          timeline.push_back({static_cast<int16_t>(-v), 3});
        }
      }
      append(tc, c, 2);
      const std::vector<uint8_t> expected = placedSamples(timeline, rate);
      ASSERT_EQ(r.ByteCount(), expected.size()) << rate;
      for (size_t pieceSize : {1u, 7u, 4096u, 65536u}) {
        const std::vector<uint8_t> got = expandAll(r, pieceSize).bytes;
        ASSERT_EQ(got.size(), expected.size());
        size_t at = 0;
        while (at < got.size() && got[at] == expected[at]) ++at;
        EXPECT_EQ(at, got.size()) << "first difference at byte " << at << ", rate " << rate
                                  << ", reads of " << pieceSize << (large ? ", rendered afresh" : "");
      }
    }
  }
}

TEST(Recording, AnEmptyRecordingExpandsToNoPiece) {
  Recording r;
  add(r, {1, 2});
  EXPECT_TRUE(expandAll(r, 4).sizes.empty());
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
