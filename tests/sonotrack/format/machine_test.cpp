// The table of machines: names as jobs spell them, codes, and the profile each code selects.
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

}  // namespace
}  // namespace sonotrack
