// From two framed copies to a block: the states and reasons of the copies, the first good copy
// taken, a merge counted only when it matches the checksum, and a copy whose checksum holds by
// chance giving way where the other copy read clearly.
#include "sonotrack/read/block_merge.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonotrack {
namespace {

constexpr auto G = ByteQuality::Good;
constexpr auto D = ByteQuality::Doubtful;
constexpr auto U = ByteQuality::Unread;

// Four data bytes 0x01 0x03 0x07 0x0F (1 + 2 + 3 + 4 one bits), then their checksum 0x000A.
const std::vector<uint8_t> kBlock{0x01, 0x03, 0x07, 0x0F, 0x00, 0x0A};

CopyReading copy(std::vector<uint8_t> bytes, std::vector<ByteQuality> quality, bool ranOut = false) {
  CopyReading c;
  c.Present = true;
  c.Framing.Bytes = std::move(bytes);
  c.Framing.Quality = std::move(quality);
  for (ByteQuality q : c.Framing.Quality) c.Framing.Read += q != U;
  c.Framing.ReadFromStart = c.Framing.Read;
  c.Framing.RanOut = ranOut;
  return c;
}

BlockReport choose(const CopyReading& a, const CopyReading& b) {
  BlockReport r;
  CheckCopy(a, 4, r.Copies[0]);
  CheckCopy(b, 4, r.Copies[1]);
  ChooseBlock(a, b, 4, r);
  return r;
}

std::vector<uint8_t> with(std::vector<uint8_t> v, size_t i, uint8_t b) {
  v[i] = b;
  return v;
}

const std::vector<ByteQuality> kAllGood(6, G);

TEST(BlockMerge, TakesTheFirstGoodCopy) {
  const BlockReport r = choose(copy(kBlock, kAllGood), copy(with(kBlock, 1, 0x00), kAllGood));
  EXPECT_EQ(r.Source, BlockSource::FirstCopy);
  EXPECT_EQ(r.Data, (std::vector<uint8_t>{0x01, 0x03, 0x07, 0x0F}));
  EXPECT_EQ(r.Copies[0].State, CopyState::Ok);
  EXPECT_EQ(r.Copies[0].Reason, "");
  EXPECT_EQ(r.Copies[1].State, CopyState::ChecksumMismatch);
  EXPECT_EQ(r.Copies[1].Reason, "checksum recorded 0x000A, bytes give 0x0008");
}

TEST(BlockMerge, FallsBackOnTheSecondCopy) {
  const BlockReport r = choose(copy(with(kBlock, 2, 0), {G, G, U, G, G, G}), copy(kBlock, kAllGood));
  EXPECT_EQ(r.Source, BlockSource::SecondCopy);
  EXPECT_EQ(r.Copies[0].Reason, "1 of 4 bytes unreadable");
  EXPECT_EQ(r.Copies[0].BytesRead, 3u);
  EXPECT_EQ(r.Copies[0].BadBytes, 1u);
}

TEST(BlockMerge, RepairsFromBothCopiesDamagedApart) {
  const BlockReport r = choose(copy(with(kBlock, 0, 0), {U, G, G, G, G, G}), copy(with(kBlock, 3, 0), {G, G, G, U, G, G}));
  EXPECT_EQ(r.Source, BlockSource::Repaired);
  EXPECT_EQ(r.Data, (std::vector<uint8_t>{0x01, 0x03, 0x07, 0x0F}));
}

TEST(BlockMerge, DoesNotRepairWhatBothCopiesLost) {
  const BlockReport r = choose(copy(with(kBlock, 2, 0), {G, G, U, G, G, G}), copy(with(kBlock, 2, 0), {G, G, U, G, G, G}));
  EXPECT_EQ(r.Source, BlockSource::None);
  EXPECT_FALSE(r.Recovered());
  EXPECT_EQ(r.Data, (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x0F}));  // the bytes there are
}

TEST(BlockMerge, AMergeThatMissesTheChecksumIsNoRepair) {
  // Read well in both, and wrong in both: nothing tells which copy is right.
  const BlockReport r = choose(copy(with(kBlock, 0, 0x03), kAllGood), copy(with(kBlock, 3, 0x1F), kAllGood));
  EXPECT_EQ(r.Source, BlockSource::None);
}

TEST(BlockMerge, AChecksumHeldByChanceGivesWayWhereTheOtherCopyReadClearly) {
  // A pulse timed wrong swaps a bit between two bytes (0x03 0x07 read as 0x02 0x0F): the bit
  // count stays, both bytes are in doubt.
  const CopyReading first = copy({0x01, 0x02, 0x0F, 0x0F, 0x00, 0x0A}, {G, D, D, G, G, G});
  const BlockReport r = choose(first, copy(with(kBlock, 0, 0), {U, G, G, G, G, G}));
  EXPECT_EQ(r.Copies[0].State, CopyState::Ok);
  EXPECT_EQ(r.Source, BlockSource::Repaired);
  EXPECT_EQ(r.Data, (std::vector<uint8_t>{0x01, 0x03, 0x07, 0x0F}));
  // Alone, or against a copy no clearer there, it stands.
  EXPECT_EQ(choose(first, CopyReading{}).Source, BlockSource::FirstCopy);
  EXPECT_EQ(choose(first, copy(kBlock, {G, D, D, G, G, G})).Source, BlockSource::FirstCopy);
}

TEST(BlockMerge, NamesCopiesCutShortAndMissing) {
  const BlockReport r = choose(copy(with(with(kBlock, 4, 0), 5, 0), {G, G, G, G, U, U}, true), CopyReading{});
  EXPECT_EQ(r.Copies[0].State, CopyState::CutShort);
  EXPECT_EQ(r.Copies[0].Reason, "cut short after 4 of 4 bytes");
  EXPECT_EQ(r.Copies[1].State, CopyState::Missing);
  EXPECT_EQ(r.Copies[1].Reason, "not found on the recording");
  EXPECT_EQ(r.Source, BlockSource::None);
}

TEST(BlockMerge, AnUnreadChecksumIsAMismatch) {
  const BlockReport r = choose(copy(with(kBlock, 5, 0), {G, G, G, G, G, U}), CopyReading{});
  EXPECT_EQ(r.Copies[0].State, CopyState::ChecksumMismatch);
  EXPECT_EQ(r.Copies[0].Reason, "checksum unreadable");
}

// A block no copy passes: which of its bytes the best reading holds without a sound frame.
struct UncertainCase {
  const char* what;
  CopyReading first, second;
  std::vector<ByteRange> uncertain;
};

TEST(BlockMerge, NamesTheBytesNoFrameReadSoundly) {
  const std::vector<UncertainCase> cases = {
      {"lost in both copies", copy(with(kBlock, 2, 0), {G, G, U, G, G, G}), copy(with(kBlock, 2, 0), {G, G, U, G, G, G}),
       {{2, 2}}},
      {"in doubt in one, lost in the other", copy(with(kBlock, 1, 0x07), {G, D, G, G, G, G}),
       copy(with(kBlock, 1, 0), {G, U, G, G, G, G}), {{1, 1}}},
      {"in doubt in both, the rest read clearly in one copy", copy({0, 0, 0x07, 0x0E, 0x00, 0x0A}, {U, U, G, D, G, G}),
       copy(with(kBlock, 3, 0x0E), {G, G, G, D, G, G}), {{3, 3}}},
      {"read clearly but differently", copy(with(kBlock, 0, 0x03), kAllGood), copy(with(kBlock, 0, 0x05), kAllGood),
       {{0, 0}}},
      {"one copy cut short", copy({0x01, 0x02, 0, 0, 0, 0}, {G, D, U, U, U, U}, true), CopyReading{}, {{1, 3}}},
      {"every byte clear, the checksum not", copy(with(kBlock, 5, 0x0B), kAllGood), CopyReading{}, {}},
  };
  for (const UncertainCase& c : cases) {
    const BlockReport r = choose(c.first, c.second);
    EXPECT_EQ(r.Source, BlockSource::None) << c.what;
    EXPECT_EQ(r.Uncertain, c.uncertain) << c.what;
  }
  // A block recovered has nothing uncertain.
  EXPECT_TRUE(choose(copy(kBlock, kAllGood), CopyReading{}).Uncertain.empty());
}

}  // namespace
}  // namespace sonotrack
