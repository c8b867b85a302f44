// Framing a copy's pulses into bytes: faults of every kind (a split or merged pulse, a misread
// stop pulse, a dropout, pulses lost in numbers, a copy cut short) cost the bytes they hit and
// no more, and never leave a byte marked good with a wrong value.
#include "sonotrack/read/block_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tape_recordings.h"

namespace sonotrack {
namespace {

constexpr PulseSymbol S = 0;
constexpr PulseSymbol L = PULSE_LONG;
constexpr PulseSymbol TooLong = PULSE_BAD | PULSE_LONG;
constexpr PulseSymbol TooShort = PULSE_BAD;

// Eight bits, most significant first (a long pulse a 1), then a long stop pulse.
std::vector<PulseSymbol> pulsesOf(const std::vector<uint8_t>& bytes) {
  std::vector<PulseSymbol> p;
  for (uint8_t b : bytes) {
    for (int bit = 7; bit >= 0; --bit) p.push_back((b >> bit) & 1 ? L : S);
    p.push_back(L);
  }
  return p;
}

struct Fault {
  const char* name;
  size_t at;          // pulse index
  size_t removed;     // pulses taken out there
  std::vector<PulseSymbol> inserted;
  bool knowEnd;       // the index of the last stop pulse is given
  size_t maxUnread;   // bytes that may stay unread
};

class FramingFault : public ::testing::TestWithParam<Fault> {};

// Each fault costs only the bytes it hits, and never turns into a wrong good byte.
TEST_P(FramingFault, CostsOnlyTheBytesItHits) {
  const Fault& f = GetParam();
  const std::vector<uint8_t> bytes = testing_support::RandomBytes(200, 9);
  std::vector<PulseSymbol> p = pulsesOf(bytes);
  p.erase(p.begin() + ptrdiff_t(f.at), p.begin() + ptrdiff_t(f.at + f.removed));
  p.insert(p.begin() + ptrdiff_t(f.at), f.inserted.begin(), f.inserted.end());
  const FramedCopy c = FrameCopy(p, 0, bytes.size(), f.knowEnd ? std::optional<size_t>(p.size() - 1) : std::nullopt);
  size_t unread = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (c.Quality[i] == ByteQuality::Unread) {
      ++unread;
      continue;
    }
    if (c.Quality[i] == ByteQuality::Good) {
      EXPECT_EQ(c.Bytes[i], bytes[i]) << "byte " << i;
    }
  }
  EXPECT_LE(unread, f.maxUnread);
  EXPECT_EQ(c.Read, bytes.size() - unread);
}

INSTANTIATE_TEST_SUITE_P(
    Framing, FramingFault,
    ::testing::Values(Fault{"Clean", 0, 0, {}, false, 0},
                      Fault{"SplitPulse", 9 * 50 + 3, 1, {TooShort, S}, false, 1},
                      Fault{"MergedPulses", 9 * 50 + 3, 2, {TooLong}, false, 1},
                      Fault{"MergedIntoALongOne", 9 * 50 + 3, 2, {L}, false, 12},
                      Fault{"StopPulseMisread", 9 * 50 + 8, 1, {S}, false, 0},
                      Fault{"DropoutCountedFromTheEnd", 9 * 60 + 4, 200, {PULSE_BREAK}, true, 24},
                      Fault{"ManyLostCountedFromTheEnd", 9 * 60 + 4, 5, {TooLong}, true, 2},
                      Fault{"SevenPulsesLost", 9 * 60 + 4, 7, {TooLong}, true, 2},
                      Fault{"TwoFaultsApart", 9 * 20 + 2, 1, {TooShort, S}, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockFraming, WithoutTheEndTheBytesBehindADropoutStayUnread) {
  const std::vector<uint8_t> bytes = testing_support::RandomBytes(100, 10);
  std::vector<PulseSymbol> p = pulsesOf(bytes);
  p.erase(p.begin() + 9 * 40, p.begin() + 9 * 45 + 2);
  p.insert(p.begin() + 9 * 40, PULSE_BREAK);
  const FramedCopy c = FrameCopy(p, 0, bytes.size(), std::nullopt);
  EXPECT_TRUE(c.LostAtBreak);
  EXPECT_FALSE(c.RanOut);
  EXPECT_EQ(c.ReadFromStart, 40u);
  EXPECT_EQ(c.Read, 40u);
  EXPECT_FALSE(c.End);
}

TEST(BlockFraming, ACopyCutShortSaysHowFarItGot) {
  const std::vector<uint8_t> bytes = testing_support::RandomBytes(30, 11);
  std::vector<PulseSymbol> p = pulsesOf(bytes);
  p.resize(9 * 17 + 4);
  const FramedCopy c = FrameCopy(p, 0, bytes.size(), std::nullopt);
  EXPECT_TRUE(c.RanOut);
  EXPECT_EQ(c.ReadFromStart, 17u);
  EXPECT_EQ(c.Quality.back(), ByteQuality::Unread);
}

TEST(BlockFraming, ACleanCopyEndsBehindItsLastStopPulse) {
  const std::vector<uint8_t> bytes{0x00, 0xFF, 0xA5};
  std::vector<PulseSymbol> p{S, S};  // framing starts further in
  const std::vector<PulseSymbol> data = pulsesOf(bytes);
  p.insert(p.end(), data.begin(), data.end());
  p.push_back(L);  // a long pulse of its own behind the copy
  const FramedCopy c = FrameCopy(p, 2, bytes.size(), std::nullopt);
  EXPECT_EQ(c.Bytes, bytes);
  ASSERT_TRUE(c.End);
  EXPECT_EQ(*c.End, 2 + 27u);
}

TEST(BlockFraming, TheEndOfACopyIsWhereItsFramesFit) {
  const std::vector<PulseSymbol> p = pulsesOf(testing_support::RandomBytes(40, 12));
  EXPECT_EQ(FramesEndingAt(p, p.size() - 1, 16), 16u);
  EXPECT_EQ(FramesEndingAt(p, p.size() - 1, 100), 40u);
  // One pulse off, the frames fit only by chance, and not for long.
  EXPECT_LT(FramesEndingAt(p, p.size() - 2, 16), 8u);
  EXPECT_EQ(FramesEndingAt(p, 5, 16), 0u);
}

TEST(BlockFraming, DoubtfulPulsesMakeDoubtfulBytes) {
  std::vector<PulseSymbol> p = pulsesOf({0x0F, 0xF0});
  p[2] |= PULSE_DOUBTFUL;
  const FramedCopy c = FrameCopy(p, 0, 2, std::nullopt);
  EXPECT_EQ(c.Quality[0], ByteQuality::Doubtful);
  EXPECT_EQ(c.Quality[1], ByteQuality::Good);
  EXPECT_EQ(c.Bytes, (std::vector<uint8_t>{0x0F, 0xF0}));
}

}  // namespace
}  // namespace sonotrack
