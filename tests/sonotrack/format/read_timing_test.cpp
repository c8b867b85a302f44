// The reader's nominal timing and the recognition of a machine from measured pulse lengths:
// each machine is told from its pulses at its own speed and a little off it.
#include "sonotrack/format/read_timing.h"

#include <gtest/gtest.h>

namespace sonotrack {
namespace {

TEST(ReadTiming, GivesTheNominalPulsesAndReadPoint) {
  const auto t = ReadTimingOf(MACHINE_MZ_700);
  ASSERT_TRUE(t);
  EXPECT_NEAR(t->ShortUs, 21e6 / 44100, 0.01);  // 21 samples at 44100 Hz
  EXPECT_NEAR(t->LongUs, 42e6 / 44100, 0.01);
  EXPECT_NEAR(t->ShortHighUs, 10e6 / 44100, 0.01);
  EXPECT_EQ(t->ReadPointUs, 368);
  EXPECT_GT(t->ReadPointUs, t->ShortHighUs);
  EXPECT_LT(t->ReadPointUs, t->LongHighUs);
  EXPECT_FALSE(ReadTimingOf(5));
}

TEST(ReadTiming, RecognisesEachMachineAtAndNearItsSpeed) {
  const struct {
    double shortUs, longUs;
    MachineType machine;
  } cases[] = {
      // Nominal: 21/42, 14/30 and 23/43 samples at 44100 Hz.
      {476.2, 952.4, MACHINE_MZ_700}, {317.5, 680.3, MACHINE_MZ_80B}, {521.5, 975.1, MACHINE_MZ_800},
      // 10 % off, either way.
      {476.2 * 1.1, 952.4 * 1.1, MACHINE_MZ_700}, {476.2 * 0.9, 952.4 * 0.9, MACHINE_MZ_700},
      {521.5 * 0.9, 975.1 * 0.9, MACHINE_MZ_800}, {521.5 * 1.1, 975.1 * 1.1, MACHINE_MZ_800},
      {317.5 * 1.1, 680.3 * 1.1, MACHINE_MZ_80B},
      // No long pulse measured: by the short one alone.
      {520, 0, MACHINE_MZ_800}, {320, 0, MACHINE_MZ_80B},
  };
  for (const auto& c : cases) EXPECT_EQ(RecogniseMachine(c.shortUs, c.longUs), c.machine) << c.shortUs;
  EXPECT_EQ(RecogniseMachine(0, 0), MACHINE_MZ_700);
}

TEST(ReadTiming, MachinesThatRecordAlikeComeOutAsTheFirstOfThem) {
  EXPECT_EQ(MachineRecordingLike(MACHINE_MZ_80K), MACHINE_MZ_700);
  EXPECT_EQ(MachineRecordingLike(MACHINE_MZ_80A), MACHINE_MZ_700);
  EXPECT_EQ(MachineRecordingLike(MACHINE_MZ_80B), MACHINE_MZ_80B);
  EXPECT_EQ(MachineRecordingLike(MACHINE_MZ_800), MACHINE_MZ_800);
}

}  // namespace
}  // namespace sonotrack
