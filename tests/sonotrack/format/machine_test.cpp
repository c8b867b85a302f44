// The table of machines: names as jobs spell them, codes, and the profile each code selects;
// the reader's nominal timing and the recognition of a machine from measured pulse lengths:
// each machine is told from its pulses at its own speed and a little off it.
#include "sonotrack/format/machine.h"

#include <gtest/gtest.h>

namespace sonotrack {
namespace {

TEST(FindMachine, FindsEachMachineByItsExactName) {
  const struct {
    const char* name;
    MachineType type;
  } cases[] = {{"mz-700", 0}, {"mz-80k", 1}, {"mz-80a", 2}, {"mz-80b", 3}, {"mz-800", 4}};
  for (const auto& c : cases) {
    const Machine* m = FindMachine(c.name);
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(m->Type, c.type);
    EXPECT_EQ(m->Name, c.name);
  }
  for (const char* name : {"", "MZ-700", "mz700", "mz-700 ", "mz-8", "mz-2000"}) {
    EXPECT_EQ(FindMachine(name), nullptr) << name;
  }
}

TEST(GetMachineRelatedConfigByType, CodesWithoutARowHaveNoProfile) {
  for (int code = 0; code < 256; ++code) {
    const machineRelatedConfig mc = getMachineRelatedConfigByType(static_cast<MachineType>(code));
    EXPECT_EQ(mc.Unsupported, code > 4) << code;
    if (code > 4) {
      EXPECT_EQ(mc.ShortPulseSampleTotal, 0);
      EXPECT_EQ(mc.LongGapSize, 0);
      EXPECT_EQ(mc.TapemarkEndLongPulse, 0);
    }
  }
  // The MZ-80B's row, written out.
  const machineRelatedConfig b = getMachineRelatedConfigByType(MACHINE_MZ_80B);
  EXPECT_EQ(b.ShortPulseSampleHigh, 7);
  EXPECT_EQ(b.ShortPulseSampleTotal, 14);
  EXPECT_EQ(b.LongPulseSampleHigh, 15);
  EXPECT_EQ(b.LongPulseSampleTotal, 30);
  EXPECT_EQ(b.LongGapSize, 10000);
  EXPECT_EQ(b.ShortGapSize, 5000);
  EXPECT_EQ(b.ShortTapemarkSize, 20);
  EXPECT_EQ(b.LongTapemarkSize, 40);
  EXPECT_EQ(b.TapemarkEndLongPulse, 1);
}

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
