// The sample clock: where an edge timed in ticks of 1/44100 s lands at other sample rates.
#include "sonotrack/write/sample_clock.h"

#include <gtest/gtest.h>

namespace sonotrack {
namespace {

TEST(SampleClock, At44100EveryTickIsASample) {
  const SampleClock c(44100);
  EXPECT_EQ(c.Period(), 1u);
  for (uint64_t t : {0ull, 1ull, 21ull, 44100ull, 123456789ull, 1ull << 40}) EXPECT_EQ(c.SampleAt(t), t);
}

TEST(SampleClock, EdgesLandOnTheNearestSampleAndHalfwayOnTheLaterOne) {
  const struct {
    uint32_t rate;
    uint64_t tick, sample;
  } cases[] = {
      // 22050: a tick is half a sample; odd ticks are ties.
      {22050, 1, 1}, {22050, 2, 1}, {22050, 3, 2}, {22050, 21, 11}, {22050, 42, 21},
      // 11025: a quarter sample.
      {11025, 1, 0}, {11025, 2, 1}, {11025, 3, 1}, {11025, 5, 1}, {11025, 6, 2}, {11025, 10, 3},
      // 48000: 160/147 samples a tick.
      {48000, 1, 1}, {48000, 10, 11}, {48000, 21, 23}, {48000, 147, 160}, {48000, 441, 480},
      // 96000 and 88200.
      {96000, 10, 22}, {96000, 21, 46}, {88200, 21, 42},
      // One second is exactly `rate` samples, also far into the recording.
      {48000, 44100, 48000}, {11025, 44100 * 1000, 11025 * 1000}, {96000, 44100ull * 86400, 96000ull * 86400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SampleClock(c.rate).SampleAt(c.tick), c.sample) << c.rate << " Hz, tick " << c.tick;
  }
}

TEST(SampleClock, PlacementRepeatsEveryPeriod) {
  for (uint32_t rate : {11025u, 22050u, 48000u, 96000u, 12345u, 192000u}) {
    const SampleClock c(rate);
    EXPECT_EQ(c.Period() * rate, c.PeriodSamples() * 44100) << rate;
    for (uint64_t t = 0; t < 3 * c.Period(); t += 7) {
      EXPECT_EQ(c.SampleAt(t + 5 * c.Period()), c.SampleAt(t) + 5 * c.PeriodSamples()) << rate;
      EXPECT_EQ(c.PhaseOf(t + c.Period()), c.PhaseOf(t));
    }
  }
  EXPECT_EQ(SampleClock(22050).Period(), 2u);
  EXPECT_EQ(SampleClock(11025).Period(), 4u);
  EXPECT_EQ(SampleClock(48000).Period(), 147u);
}

}  // namespace
}  // namespace sonotrack
