// The turbo part's pulse timing, leader lengths and lowest sample rates, against numbers worked
// out by hand from the machines' own pulses.
#include "sonotrack/format/turbo_format.h"

#include <gtest/gtest.h>

namespace sonotrack {
namespace {

TEST(TurboFormat, EachPartOfAPulseIsDividedByTheSpeedToTheNearestTick) {
  const struct {
    MachineType machine;
    int speed;
    int64_t shortHigh, shortTotal, longHigh, longTotal;
  } cases[] = {
      // MZ-700 family: 10 + 11 and 20 + 22 ticks.
      {MACHINE_MZ_700, 2, 5, 11, 10, 21},   // 5.5 goes to the even 6
      {MACHINE_MZ_700, 3, 3, 7, 7, 14},     // 3.33 + 3.67, 6.67 + 7.33
      {MACHINE_MZ_700, 4, 2, 5, 5, 11},     // 2.5 goes to the even 2, 2.75 to 3, 5.5 to 6
      {MACHINE_MZ_80K, 3, 3, 7, 7, 14},
      // MZ-80B: 7 + 7 and 15 + 15 ticks.
      {MACHINE_MZ_80B, 2, 4, 8, 8, 16},     // 3.5 to the even 4, 7.5 to 8
      {MACHINE_MZ_80B, 3, 2, 4, 5, 10},
      {MACHINE_MZ_80B, 4, 2, 4, 4, 8},      // 1.75 and 3.75
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.machine) << " at " << c.speed);
    const machineRelatedConfig own = getMachineRelatedConfigByType(c.machine);
    const machineRelatedConfig t = TurboProfile(own, c.speed);
    EXPECT_EQ(t.ShortPulseSampleHigh, c.shortHigh);
    EXPECT_EQ(t.ShortPulseSampleTotal, c.shortTotal);
    EXPECT_EQ(t.LongPulseSampleHigh, c.longHigh);
    EXPECT_EQ(t.LongPulseSampleTotal, c.longTotal);
    // The first half of a short pulse is never the longer one: the loader's polarity test.
    EXPECT_LE(2 * t.ShortPulseSampleHigh, t.ShortPulseSampleTotal);
    EXPECT_EQ(t.LongTapemarkSize, 40);
    EXPECT_EQ(t.ShortTapemarkSize, 20);
    EXPECT_EQ(t.TapemarkEndLongPulse, 1);
  }
}

TEST(TurboFormat, LeadersAreWholePulsesLastingAtLeastTheirTime) {
  const machineRelatedConfig t = TurboProfile(getMachineRelatedConfigByType(MACHINE_MZ_700), 3);
  EXPECT_EQ(TurboLeaderPulses(t, 2.0), 12600u);  // 88200 ticks of 7
  EXPECT_EQ(TurboLeaderPulses(t, 1.0), 6300u);
  const machineRelatedConfig b = TurboProfile(getMachineRelatedConfigByType(MACHINE_MZ_80B), 2);
  EXPECT_EQ(TurboLeaderPulses(b, 1.0), 5513u);  // 44100 / 8 = 5512.5, rounded up
}

TEST(TurboFormat, TheLowestRateGivesEveryPartOfAPulseTwoSamples) {
  const struct {
    MachineType machine;
    int speed;
    int rate;
  } cases[] = {
      {MACHINE_MZ_700, 2, 17640},  // 5 ticks
      {MACHINE_MZ_700, 3, 29400},  // 3 ticks
      {MACHINE_MZ_700, 4, 44100},  // 2 ticks
      {MACHINE_MZ_80B, 2, 22050},  // 4 ticks
      {MACHINE_MZ_80B, 3, 44100},
      {MACHINE_MZ_80B, 4, 44100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TurboMinSampleRate(TurboProfile(getMachineRelatedConfigByType(c.machine), c.speed)), c.rate)
        << int(c.machine) << " at " << c.speed;
  }
}

TEST(TurboFormat, OnlyTheOfferedSpeedsAreSpeeds) {
  for (int s : {2, 3, 4}) EXPECT_TRUE(IsTurboSpeed(s));
  for (int s : {-3, 0, 1, 5, 10}) EXPECT_FALSE(IsTurboSpeed(s));
}

}  // namespace
}  // namespace sonotrack
